// Splits the bundle the way the pages load it:
// - "styles": what the main and help pages share (the component framework, the icon sprite and
//   icon map, the scrollbar directive and the global style sheet);
// - "module": the analytics library, fetched only when analytics starts.
// Everything else stays with the page that imports it.

const SHARED = [
  '/node_modules/vue/',
  '/node_modules/@vue/',
  '/node_modules/overlayscrollbars/',
  '/src/shared/',
  '/src/styles/',
];

export function sharedChunkOf(id) {
  const path = id.replaceAll('\\', '/');
  if (path.includes('/node_modules/posthog-js/') || path.includes('/node_modules/@posthog/')) {
    return 'module';
  }
  if (SHARED.some((part) => path.includes(part))) return 'styles';
  return undefined;
}
