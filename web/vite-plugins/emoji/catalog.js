// The picker's emoji catalogue, made at build time from emojibase-data's English data set
// (CLDR names, Unicode groups and subgroups, keywords, skin-tone variants).
//
// The eight categories are Unicode's emoji groups without "Component", with "Flags" folded into
// Symbols and with these moves, as desktop emoji pickers arrange them: sky and weather beside
// nature, music and sports people with the activities. Each category starts with a few emoji
// people pick most, which appear again at their own place. Left out are the forms a tag
// decoration does not need: one entry stands for each kind of person (no man/woman, hair-style
// or facing-right variants, no family combinations), country flags (the Noto set has no
// pictures of them), emoji newer than Emoji 15.1, and the look-alikes and rarities of LEFT_OUT.

export const CATEGORIES = Object.freeze([
  { name: 'Smileys & Emotion', emoji: '😀' },
  { name: 'People & Body', emoji: '👍' },
  { name: 'Animals & Nature', emoji: '🐱' },
  { name: 'Food & Drink', emoji: '🍎' },
  { name: 'Travel & Places', emoji: '🚗' },
  { name: 'Activities', emoji: '⚽' },
  { name: 'Objects', emoji: '💡' },
  { name: 'Symbols', emoji: '⭐' },
]);

const GROUP_CATEGORY = {
  'smileys-emotion': 'Smileys & Emotion',
  'people-body': 'People & Body',
  'animals-nature': 'Animals & Nature',
  'food-drink': 'Food & Drink',
  'travel-places': 'Travel & Places',
  activities: 'Activities',
  objects: 'Objects',
  symbols: 'Symbols',
  flags: 'Symbols',
};

const SUBGROUP_CATEGORY = {
  'sky-weather': 'Animals & Nature',
  music: 'Activities',
  'musical-instrument': 'Activities',
  'person-sport': 'Activities',
};

// Emoji newer than this have no glyph in the fonts of most systems yet, and the text form is what
// an icon shows until the picture sheet is in the page.
const MAX_EMOJI_VERSION = 15.1;

const LEADS = {
  'Smileys & Emotion': ['😀', '😂', '😍', '🥳', '🔥', '✨'],
  'People & Body': ['👍', '👋', '👏', '🙏', '💪'],
  'Animals & Nature': ['🐶', '🐱', '🦄', '🌈'],
  'Food & Drink': ['🍎', '🍕', '🍔', '☕'],
  'Travel & Places': ['🚗', '✈️', '🚀', '🏠'],
  Activities: ['⚽', '🎉', '🎮', '🏆'],
  Objects: ['📱', '💻', '💡', '📷'],
  Symbols: ['💯', '❤️', '⭐', '✨', '✅', '❌'],
};

// Look-alikes of an entry that stays (noted after each line) and rarely chosen items.
const LEFT_OUT = [
  '😗😚😙☺️', // kissing and smiling variants of 😘 😊
  '😛😝😑😯😦😧🫤', // tongue and mouth variants of 😜 😐 😮 😕
  '😖😣😞😓😫😥😟🙁', // variants of 😩 😢 ☹️
  '🙂‍↔️🙂‍↕️😪🤐🕳️', // head shakes and rarely chosen faces
  '🫥🤥🥸👺☠️👿', // of 😶 😈 💀 👹
  '😼😽😾', // cat faces beyond the best known
  '💟💝💓🗨️🗯️', // heart and bubble variants
  '🤚🫱🫲🫳🫴🫷🫸🖖🤛🤜', // hand variants of ✋ 👊
  '🦾🦿🦻🫀🫁👱🧔', // body-part and hair variants
  '🫅👲🤵👰🫃🫄🤱🧑‍🍼🤶🧑‍🎄', // role variants of 🤴 🤰 🎅
  '💆💇🧍🧎🕴️🧖👭👬👤👥', // activity and symbol variants
  '🐕🐩🦮🐕‍🦺🐅🐆🐎🐂🐃🐄🐖🐗🐽🐏🐐🐪🐁🐀🐇', // whole-body twins of the animal faces
  '🐓🐣🐤🐦‍⬛🐋🐉🦤🪶🪹🪺💮🏵️', // of 🐔 🐥 🐦 🐳 🐲 and plant variants
  '🌒🌓🌔🌖🌗🌘🌚🌛🌜🌝', // moon phases and faces beside 🌑 🌕 🌙 🌞
  '🌡️🌤️🌥️🌦️🌩️🌫️🌂☂️⛱️🌠🌬️', // weather variants
  '🫚🫛🫕🍘🍥🫗🏺', // dishes and kitchenware rarely chosen
  '🗾🏘️🏚️🏣🏩🏬', // map and building variants
  '🌁🌄🌆♨️🛝', // scenes of 🌅 🏙️
  '🚃🚈🚉🚝🚞🚋🚍🚎🚔🚖🚘🚛🛺🦽🦼', // rail and road vehicle variants
  '🚏🛣️🛤️🛢️🛞🚥', // road and rail parts
  '🛩️💺🚟🚠🚡🛥️🛳️⛴️', // air and water variants of ✈️ 🚤 🚢
  '🕛🕧🕐🕜🕑🕝🕒🕞🕓🕟🕔🕠🕕🕡🕖🕢🕗🕣🕘🕤🕙🕥🕚🕦⏲️', // the clock faces
  '🎋🎍🎎🎏🎐🎑🧧🎴', // seasonal and game variants
  '🥻🩱🩲👚👝🩴🥾🥿👡👢🪮⛑️📿', // clothing variants
  '🔈🔉📯📲📟📠🖲️💽📀🔎', // sound, phone, computer and video variants
  '📔📃📑💴💹', // book and money variants
  '📨📩📫📪📬📭🗳️🖋️🖊️🖌️', // mail and pen variants
  '🗂️📆🗒️🗓️📇🖇️📐🗃️🗄️🔏🔐🗝️', // office and lock variants
  '⚒️🛠️🗡️🗜️🪝⚗️🧫🩼🩻🛗🪠🪤🧷🪣⚱️🪧', // tool and household variants
  '🔅🔆⏏️〰️➿', // symbols rarely chosen
];

// CLDR names longer than an option's 36 characters.
const SHORT_NAMES = {
  '🫢': 'Face with Open Eyes, Hand over Mouth',
  '🫰': 'Index Finger and Thumb Crossed',
};

// Keywords chosen by hand where the data's tags lead a search astray ("firetruck" made the
// firefighter a "fire truck").
const KEYWORDS_OF = {
  '🧑‍🚒': ['fire', 'rescue', 'hose'],
};

const MAX_NAME = 36; // characters
const KEYWORDS = 3; // keywords an entry gets when its data has enough
const MIN_KEYWORDS = 2;
const GENERIC_TAG = 60; // a tag on more entries than this says little about one of them

const SMALL_WORDS = new Set(
  'a an and as at but by for from in into of on or over the to with without'.split(' '),
);

const ZWJ = 0x200d;
const VS16 = 0xfe0f;
const KEYCAP = 0x20e3;

const segmenter = new Intl.Segmenter('en', { granularity: 'grapheme' });
const graphemes = (text) => [...segmenter.segment(text)].map((s) => s.segment);

const codePoints = (hexcode) => hexcode.split('-').map((h) => parseInt(h, 16));

/** The emoji's text, fully qualified: a lone text-default character gets U+FE0F. */
export function emojiText(record) {
  const points = codePoints(record.hexcode);
  if (points.length === 1 && record.type === 0) points.push(VS16);
  return String.fromCodePoint(...points);
}

/** "face with tears of joy" -> "Face with Tears of Joy"; capitals in the data stay. */
export function titleCase(label) {
  return label
    .split(' ')
    .map((word, i) =>
      i > 0 && SMALL_WORDS.has(word)
        ? word
        : word.replace(/(^|[-“"(])(\p{Ll})/gu, (_, before, c) => before + c.toUpperCase()),
    )
    .join(' ');
}

const words = (text) => text.toLowerCase().match(/[\p{L}\p{N}]+/gu) ?? [];

function tagFrequencies(records) {
  const counts = new Map();
  for (const r of records)
    for (const t of new Set(r.tags ?? [])) counts.set(t, (counts.get(t) ?? 0) + 1);
  return counts;
}

// Tags that add something to the name: plain words not already in it, the most widely used first
// (they are what people type), the generic ones last; topped up from the name's own words and
// then the subgroup's and group's ("computer", "keycap", "symbols").
function keywordsOf(record, name, topUp, frequency) {
  const nameWords = new Set(words(name));
  const rank = (t) => {
    const n = frequency.get(t) ?? 0;
    return n > GENERIC_TAG ? -n : n * 1000;
  };
  const tags = [...new Set((record.tags ?? []).map((t) => t.toLowerCase()))]
    .filter((t) => /^[\p{Ll}\p{N}'-]*\p{Ll}[\p{Ll}\p{N}'-]*$/u.test(t) && !nameWords.has(t))
    .sort((a, b) => rank(b) - rank(a) || a.localeCompare(b));
  const picked = tags.slice(0, KEYWORDS);
  for (const w of [...nameWords, ...topUp]) {
    if (picked.length >= MIN_KEYWORDS) break;
    if (!SMALL_WORDS.has(w) && !picked.includes(w)) picked.push(w);
  }
  return picked;
}

function isPersonVariant(points, subgroup) {
  const joined = points.includes(ZWJ);
  if (joined && (points.includes(0x2640) || points.includes(0x2642))) return true; // man, woman
  if (joined && (points[0] === 0x1f468 || points[0] === 0x1f469)) return true; // man/woman roles
  if (points.some((p) => p >= 0x1f9b0 && p <= 0x1f9b3)) return true; // hair styles
  if (joined && points.includes(0x27a1)) return true; // facing right
  return joined && (subgroup === 'family' || subgroup === 'person-symbol') && points.length > 3;
}

/**
 * Builds the catalogue from emojibase-data's `en/data.json` records and `meta/groups.json`.
 * Answers the entries ({ emoji, name, keywords, category, supportsTone? }) in picker order.
 */
export function buildCatalog(records, groups) {
  const groupName = (r) => groups.groups[r.group];
  const subgroupName = (r) => groups.subgroups[r.subgroup];
  const frequency = tagFrequencies(records);
  const bare = (emoji) => emoji.replaceAll('\uFE0F', '');
  const leftOut = new Set(LEFT_OUT.flatMap(graphemes).map(bare));
  const unused = new Set(leftOut);
  const byCategory = new Map(CATEGORIES.map((c) => [c.name, []]));
  const byEmoji = new Map();

  for (const r of records) {
    const group = groupName(r);
    if (!GROUP_CATEGORY[group] || !(r.version <= MAX_EMOJI_VERSION)) continue;
    const subgroup = subgroupName(r);
    const points = codePoints(r.hexcode);
    if (group === 'flags' && subgroup !== 'flag') continue;
    if (isPersonVariant(points, subgroup)) continue;
    const emoji = emojiText(r);
    if (leftOut.has(bare(emoji))) {
      unused.delete(bare(emoji));
      continue;
    }
    const name = SHORT_NAMES[emoji] ?? titleCase(r.label);
    if ([...name].length > MAX_NAME) {
      throw new Error(`emoji name longer than ${MAX_NAME} characters: ${emoji} "${name}"`);
    }
    const keywords =
      KEYWORDS_OF[emoji] ?? keywordsOf(r, name, words(`${subgroup} ${group}`), frequency);
    const entry = { emoji, name, keywords };
    entry.category = SUBGROUP_CATEGORY[subgroup] ?? GROUP_CATEGORY[group];
    if (r.skins?.length) entry.supportsTone = true;
    byCategory.get(entry.category).push(entry);
    byEmoji.set(emoji, entry);
  }

  if (unused.size) throw new Error(`left-out emoji not in the data: ${[...unused].join(' ')}`);

  return CATEGORIES.flatMap(({ name }) => {
    const leads = LEADS[name].map((emoji) => {
      const entry = byEmoji.get(emoji);
      if (!entry) throw new Error(`leading emoji ${emoji} of ${name} is not in the catalogue`);
      return { ...entry, category: name };
    });
    return [...leads, ...byCategory.get(name)];
  });
}

export { KEYCAP, VS16, ZWJ };
