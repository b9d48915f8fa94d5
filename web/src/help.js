// The help window's page. It shares the component framework, icons, scrollbars and global style
// sheet with the main page and makes no command call; web links open through the shell.
import { createApp } from 'vue';
import { osDirective } from './shared/index.js';
import HelpApp from './help/HelpApp.vue';

createApp(HelpApp).directive('os', osDirective).mount('#app');
