// Taking the answer of a long native run into a library that may have changed while it ran.
//
// The indexing commands answer the whole item list they were given, with their own changes. The
// user can tag, copy, import and delete in the meantime; taking the answer as it stands would undo
// that.

// What the user changes on an item in the interface; the native run never touches these.
const USER_FIELDS = ['title', 'tags', 'usageCount', 'isSticker'];

const sameTags = (a, b) =>
  a === b ||
  (Array.isArray(a) && Array.isArray(b) && a.length === b.length && a.every((t, i) => t === b[i]));

// The answered item, with the user's fields as they are now. Most items were not touched during
// the run, and keep the answered object as it is.
function withUserFields(answered, current) {
  const changed = USER_FIELDS.some((field) =>
    field === 'tags'
      ? !sameTags(answered.tags, current.tags)
      : current[field] !== undefined && answered[field] !== current[field],
  );
  if (!changed) return answered;
  const item = { ...answered };
  for (const field of USER_FIELDS) {
    if (current[field] !== undefined) item[field] = current[field];
  }
  return item;
}

function byId(items) {
  const map = new Map();
  for (const item of items) if (!map.has(item.id)) map.set(item.id, item);
  return map;
}

/**
 * The library after a run that was sent `sentIds` and answered `answered`, merged by id into the
 * `current` items:
 *   - an answered item that was sent keeps the current item's user fields, and is dropped when the
 *     item was deleted during the run;
 *   - an answered item that was not sent is new from the run and is taken;
 *   - a current item that was not sent arrived during the run (an import) and stays, in front as
 *     imports are placed.
 */
export function mergeRunAnswer(current, sentIds, answered) {
  const currentById = byId(current);
  const arrived = current.filter((item) => !sentIds.has(item.id));
  const merged = [];
  for (const item of answered) {
    if (!sentIds.has(item.id)) {
      merged.push(item);
      continue;
    }
    const now = currentById.get(item.id);
    if (now) merged.push(withUserFields(item, now));
  }
  return arrived.length ? [...arrived, ...merged] : merged;
}

/**
 * Items made afresh by a full rescan (new ids) keep the tags and usage count of the current item at
 * the same file path.
 */
export function carryOverByPath(current, answered) {
  const byPath = new Map();
  for (const item of current) if (!byPath.has(item.filePath)) byPath.set(item.filePath, item);
  return answered.map((item) => {
    const known = byPath.get(item.filePath);
    return known ? { ...item, tags: known.tags, usageCount: known.usageCount } : item;
  });
}
