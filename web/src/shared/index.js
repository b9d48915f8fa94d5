// What the main and help pages share: the global style sheet, the icon sprite and icon map, and the
// scrolling directive. Both pages import this module, so the build keeps it in one shared chunk.
import '../styles/index.css';

export { default as Icon } from './Icon.vue';
export { default as IconSprite } from './IconSprite.vue';
export { ICON_ALIASES, DRAWN_ICONS, materialIcon, isDrawnIcon } from './iconMap.js';
export {
  osDirective,
  scrollbarOptions,
  mutationsInside,
  remeasureScrollbars,
  warmScrollbars,
  DEFAULT_SCROLLBAR_OPTIONS,
} from './os.js';
