// A library item as the store holds it, for tests of what a save writes.

/** An item with the given id; `fields` replace or add to the defaults. */
export function libraryItem(id, fields = {}) {
  return {
    id,
    filePath: `/lib/${id}.gif`,
    fileName: `${id}.gif`,
    fileSize: 10,
    dateAdded: '2024-01-01T00:00:00Z',
    title: `Title "${id}" é`,
    tags: ['a'],
    usageCount: 0,
    fileType: 'gif',
    previewPath: undefined,
    isSticker: false,
    indexed: true,
    ...fields,
  };
}
