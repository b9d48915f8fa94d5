// Columns of the library list: headings, default widths (px), cell texts and sort keys.
import {
  dateMillis,
  dateText,
  dimensionsText,
  displayName,
  folderLabel,
  fpsValue,
  lengthText,
  sizeText,
  typeLabel,
} from './format.js';

const DASH = '—';
const yesNo = (flag) => (flag ? 'Yes' : 'No');
const transparencyText = (v) => (v === true ? 'Yes' : v === false ? 'No' : DASH);
const orDash = (v) => (v ? String(v) : DASH);

export const LIST_COLUMNS = Object.freeze([
  { key: 'preview', heading: 'Preview', width: 70 },
  {
    key: 'name',
    heading: 'Name',
    width: 200,
    text: (i) => displayName(i),
    sort: (i) => displayName(i).toLowerCase(),
  },
  { key: 'type', heading: 'Type', width: 80, text: typeLabel, sort: typeLabel },
  {
    key: 'filesize',
    heading: 'File Size',
    width: 100,
    text: (i) => sizeText(i.fileSize),
    sort: (i) => Number(i.fileSize) || 0,
  },
  { key: 'dimensions', heading: 'Dimensions', width: 120, text: dimensionsText },
  {
    key: 'fps',
    heading: 'FPS',
    width: 80,
    text: (i) => fpsValue(i)?.toString() ?? DASH,
    sort: (i) => fpsValue(i) ?? 0,
  },
  {
    key: 'frames',
    heading: 'Frames',
    width: 80,
    text: (i) => orDash(i.frameCount),
    sort: (i) => Number(i.frameCount) || 0,
  },
  {
    key: 'length',
    heading: 'Length',
    width: 90,
    text: (i) => lengthText(i.durationMs),
    sort: (i) => Number(i.durationMs) || 0,
  },
  {
    key: 'transparent',
    heading: 'Transparent BG',
    width: 120,
    text: (i) => transparencyText(i.hasTransparency),
    sort: (i) => (i.hasTransparency === true ? 1 : i.hasTransparency === false ? 0 : -1),
  },
  {
    key: 'sticker',
    heading: 'Sticker',
    width: 100,
    text: (i) => yesNo(i.isSticker),
    sort: (i) => (i.isSticker ? 1 : 0),
  },
  {
    key: 'folder',
    heading: 'Folder',
    width: 150,
    text: (i, f) => folderLabel(i, f),
    sort: (i, f) => folderLabel(i, f).toLowerCase(),
  },
  { key: 'tags', heading: 'Tags', width: 200 },
  {
    key: 'added',
    heading: 'Added',
    width: 120,
    text: (i) => dateText(i.dateAdded),
    sort: (i) => dateMillis(i.dateAdded) ?? 0,
  },
  {
    key: 'usage',
    heading: 'Usage',
    width: 90,
    text: (i) => String(i.usageCount ?? 0),
    sort: (i) => Number(i.usageCount) || 0,
  },
]);

export const columnByKey = Object.freeze(Object.fromEntries(LIST_COLUMNS.map((c) => [c.key, c])));
