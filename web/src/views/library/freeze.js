// The grid's displayed order while copied cards are held in place: frozen items keep their old
// position, the others fill the free positions in the store's new order.
export function arrangeDisplayed(previous, items, frozen) {
  const byId = new Map(items.map((item) => [item.id, item]));
  const kept = new Map();
  previous.forEach((item, index) => {
    if (frozen.has(item.id) && byId.has(item.id)) kept.set(index, byId.get(item.id));
  });
  if (!kept.size) return items; // the store's list, as the grid shows it while nothing is frozen
  const keptIds = new Set([...kept.values()].map((item) => item.id));
  const rest = items.filter((item) => !keptIds.has(item.id));
  const result = [];
  let next = 0;
  for (let index = 0; index < previous.length; index++) {
    if (kept.has(index)) result.push(kept.get(index));
    else if (next < rest.length) result.push(rest[next++]);
  }
  while (next < rest.length) result.push(rest[next++]);
  return result;
}
