// Interface texts for the shared components: looked up in the page's message catalogue once it is
// installed, else the key itself is shown, so a missing text is easy to spot.
import { getCurrentInstance } from 'vue';

export function useText() {
  const instance = getCurrentInstance();
  return (key, values) => {
    const translate = instance?.appContext.config.globalProperties.$t;
    return typeof translate === 'function' ? translate(key, values) : key;
  };
}
