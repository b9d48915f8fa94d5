// The main window's page.
import './shared/index.js';
import { installGlobalErrorHooks } from './services/analytics.js';
import { startInterface } from './app/startup.js';

installGlobalErrorHooks();
startInterface();
