// Texts and order of the duplicate manager: sizes, the details line, where a file lies in the
// library, and the order of the groups.
import { getCloudFolderBadge } from '../main/cloudFolders.js';

const MB = 1024 * 1024; // bytes
const KB = 1024; // bytes

export const RULE_KEYS = Object.freeze([
  ['similar_file_name', 'similarFileName'],
  ['same_frames', 'sameFrames'],
  ['same_fps', 'sameFps'],
  ['same_dimensions', 'sameDimensions'],
  ['same_length', 'sameLength'],
  ['same_file_size', 'sameFileSize'],
  ['same_file_type', 'sameFileType'],
]);

/** 1,048,576 bytes and more in megabytes, less in kilobytes, at most one fraction digit. */
export function sizeText(bytes, locale = 'en') {
  const value = Number(bytes) || 0;
  const [amount, unit] = value >= MB ? [value / MB, 'megabyte'] : [value / KB, 'kilobyte'];
  return new Intl.NumberFormat(locale, { style: 'unit', unit, maximumFractionDigits: 1 }).format(
    amount,
  );
}

export const groupBytes = (group) =>
  group.items.reduce((sum, item) => sum + (Number(item.fileSize) || 0), 0);

/** "W × H · N frames · S s · size", leaving out what the item does not know. */
export function detailsLine(item, t, locale = 'en') {
  const parts = [];
  if (item.width && item.height) parts.push(`${item.width} × ${item.height}`);
  if (item.frameCount != null) parts.push(t('duplicates.framesValue', { count: item.frameCount }));
  if (item.durationMs != null) {
    const value = new Intl.NumberFormat(locale, { maximumFractionDigits: 2 }).format(
      item.durationMs / 1000,
    );
    parts.push(t('duplicates.secondsValue', { value }));
  }
  parts.push(sizeText(item.fileSize, locale));
  return parts.filter((part) => part !== '').join(' · ');
}

const normalise = (path) => String(path ?? '').replace(/\\/g, '/');
const withoutTrailingSlash = (path) => (path.endsWith('/') ? path.slice(0, -1) : path);

/** The library folder's name and the path inside it, or the path itself outside every folder. */
export function locationLabel(filePath, folders) {
  const file = normalise(filePath);
  const sorted = [...(folders ?? [])].sort((a, b) => String(b.path).length - String(a.path).length);
  const folder = sorted.find((f) => {
    const base = withoutTrailingSlash(normalise(f.path));
    return file === base || file.startsWith(`${base}/`);
  });
  if (!folder) return String(filePath ?? '');
  const base = withoutTrailingSlash(normalise(folder.path));
  const segments = base.split('/').filter((s) => s !== '');
  const name =
    folder.displayName ||
    getCloudFolderBadge(folder.path)?.displayName ||
    segments[segments.length - 1] ||
    folder.path;
  const rest = file.slice(base.length).replace(/^\//, '');
  return rest === '' ? name : `${name}/${rest}`;
}

/** A sorted copy: by total size, file count or first name; ties by group id, ascending. */
export function sortGroups(groups, key, ascending, locale = 'en') {
  const collator = new Intl.Collator(locale);
  const keyOf =
    {
      size: groupBytes,
      count: (g) => g.items.length,
      name: (g) => (g.items[0]?.fileName ?? '').toLocaleLowerCase(locale),
    }[key] ?? groupBytes;
  const sign = ascending ? 1 : -1;
  return [...groups].sort((a, b) => {
    const ka = keyOf(a);
    const kb = keyOf(b);
    const order = typeof ka === 'number' ? ka - kb : collator.compare(ka, kb);
    return order !== 0 ? sign * order : collator.compare(a.id, b.id);
  });
}
