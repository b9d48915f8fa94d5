// Whether the page runs inside the desktop shell (the native bridge is there) or in a plain
// browser, where the views call no commands of their own.
export function inShell() {
  return Boolean(globalThis.__PEL__);
}

/**
 * An element where the user edits text: content-editable, or inside an input, a text area or a
 * `contenteditable="true"` element; inputs and text areas count only while writable.
 */
export function isEditableTextTarget(target) {
  if (!target || typeof target.closest !== 'function') return false;
  if (target.isContentEditable) return true;
  const field = target.closest('input, textarea');
  if (field) return !field.readOnly && !field.disabled;
  return Boolean(target.closest('[contenteditable="true"]'));
}

/** `count` with " GIF" and an "s" unless it is 1: "3 GIFs", "1 GIF". */
export function plural(count, word = 'GIF') {
  return `${count} ${word}${count === 1 ? '' : 's'}`;
}
