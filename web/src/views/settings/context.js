// What the settings overlay shares with its sections: the overlay creates one record of each job
// (settings record, GIPHY key, updates, reindex, export and import) when it opens, and every
// section reads the one it shows. The jobs live as long as the overlay, so switching sections keeps
// what a section was doing.
import { inject, provide } from 'vue';

const CONTEXT = Symbol('settings overlay');

export function provideSettingsContext(context) {
  provide(CONTEXT, context);
}

export function useSettingsContext() {
  const context = inject(CONTEXT, null);
  if (!context) throw new Error('A settings section needs the settings overlay around it');
  return context;
}

/** An error object's message, else the step's fixed text (command errors are plain texts). */
export const failureText = (error, fallback) => (error instanceof Error ? error.message : fallback);

/** A toast whose title is a message key. */
export function settingsNotifier(showNotification, t) {
  return (type, titleKey, message, duration, params) =>
    showNotification({ type, title: t(titleKey, params ?? {}), message, duration });
}
