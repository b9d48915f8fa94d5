import { createApp } from 'vue';
import './shared/index.js';
import HelpApp from './help/HelpApp.vue';

createApp(HelpApp).mount('#app');
