// The help's topic tree; each topic's article is ./articles/<id>.md.
export const TOPIC_TREE = Object.freeze([
  {
    id: 'overview',
    title: 'Overview',
    children: [
      { id: 'keyboard-shortcuts', title: 'Keyboard shortcuts' },
      { id: 'settings', title: 'Settings' },
    ],
  },
  {
    id: 'manage-gifs',
    title: 'How to manage GIFs',
    children: [
      { id: 'sorting-options', title: 'Sorting options' },
      { id: 'grid-view', title: 'Grid view' },
      { id: 'refresh', title: 'Refresh' },
      { id: 'details-window', title: 'Details window' },
      { id: 'search', title: 'Search' },
      { id: 'external-gifs', title: 'External GIFs' },
      { id: 'manage-duplicates', title: 'Duplicates' },
      { id: 'untagged', title: 'Untagged' },
      { id: 'hidden-gifs', title: 'Hidden GIFs' },
      { id: 'favorites', title: 'Favorites' },
      { id: 'stickers', title: 'Stickers' },
    ],
  },
  {
    id: 'folders',
    title: 'Folders',
    children: [
      { id: 'add-folder', title: 'Add folder' },
      { id: 'remove-folder', title: 'Remove folder' },
      { id: 'rename-folder', title: 'Rename folder' },
    ],
  },
  {
    id: 'tag-management',
    title: 'Tag management',
    children: [
      { id: 'create-tag', title: 'Create tag' },
      { id: 'add-gifs-to-tag', title: 'Add GIFs to tag' },
      { id: 'change-emoji', title: 'Change emoji' },
      { id: 'sort-tags', title: 'Sort tags' },
    ],
  },
  { id: 'terms-and-conditions', title: 'Terms and Conditions', children: [] },
]);

/** Sections and their children, depth first. */
export const FLAT_TOPICS = Object.freeze(
  TOPIC_TREE.flatMap((section) => [{ id: section.id, title: section.title }, ...section.children]),
);

/** The article record of a topic: the first level-1 heading as title, else the tree title. */
export function articleRecord(topic, markdown) {
  const heading = /^#[ \t]+(.+?)[ \t#]*$/m.exec(markdown);
  const title = heading ? heading[1].trim() : '';
  return { id: topic.id, title: title || topic.title, markdown };
}

const SNIPPET_LENGTH = 140; // characters

function snippetOf(markdown, needle) {
  for (const raw of markdown.split('\n')) {
    const line = raw.trim();
    if (line === '' || !line.toLowerCase().includes(needle)) continue;
    const text = line
      .replace(/^#+\s*/, '')
      .replace(/[*_`]/g, '')
      .trim();
    return text.length > SNIPPET_LENGTH ? `${text.slice(0, SNIPPET_LENGTH)}…` : text;
  }
  return null;
}

/** Articles matching the trimmed query, in topic order, with a snippet each; null for no query. */
export function searchArticles(query, articles) {
  const needle = String(query ?? '')
    .trim()
    .toLowerCase();
  if (needle === '') return null;
  const results = [];
  for (const topic of FLAT_TOPICS) {
    const article = articles[topic.id];
    if (!article) continue;
    if (!`${article.title}\n${article.markdown}`.toLowerCase().includes(needle)) continue;
    results.push({
      id: article.id,
      title: article.title,
      snippet: snippetOf(article.markdown, needle),
    });
  }
  return results;
}
