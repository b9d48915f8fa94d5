// The platform the pages run on, and the one rule for what differs between platforms.
//
// The page learns its platform from its web view: the browser's platform text, or the user agent
// when there is none ("Linux x86_64" in the program's WebKitGTK window, "MacIntel", "Win32").
// It is read on every call, never cached, so a page shows what its web view says.
//
//   "mac"      the keys and words as the design gives them: ⌘ symbols, "Finder"
//   "windows"  the Windows behaviours (window keys in the page); key names as given
//   "linux"    every behaviour where Windows and macOS differ is the Windows one; key labels show
//              "Ctrl" for Cmd, ⌘ and CmdOrCtrl (and Alt for Option); words that name the Mac's
//              file manager name the file manager in general
//   "other"    anything else (an empty platform text): the design's forms for a platform that is
//              not a Mac, without the Windows behaviours
//
// Only what is shown changes: stored values (the search shortcut "Cmd+F", snapshot files) stay as
// they are stored, so they move between platforms unchanged. On Linux a stored "Cmd+F" shows as
// "Ctrl+F", the key that the native menu's Find ("CmdOrCtrl+F") has there.

/** "mac", "windows", "linux" or "other". */
export function pagePlatform(nav = globalThis.navigator) {
  const text = String(nav?.platform || nav?.userAgent || '').toLowerCase();
  if (text.includes('mac')) return 'mac';
  if (text.includes('win')) return 'windows';
  if (text.includes('linux')) return 'linux';
  return 'other';
}

/** Where the design gives Windows one behaviour and the Mac another, Linux takes the Windows one. */
export function takesWindowsBehaviour(platform = pagePlatform()) {
  return platform === 'windows' || platform === 'linux';
}

// Linux names of the Mac's modifier keys, in words and as symbols.
const LINUX_MODIFIERS = {
  cmdorctrl: 'Ctrl',
  commandorcontrol: 'Ctrl',
  cmd: 'Ctrl',
  command: 'Ctrl',
  ctrl: 'Ctrl',
  control: 'Ctrl',
  option: 'Alt',
  opt: 'Alt',
  alt: 'Alt',
  shift: 'Shift',
};
const SYMBOLS = { '⌘': 'Cmd', '⌃': 'Ctrl', '⌥': 'Option', '⇧': 'Shift' };

/**
 * A key combination as labelled on the platform. On Linux every Mac modifier becomes the key a
 * Linux keyboard has ("Cmd+F", "⌘F" and "CmdOrCtrl+F" all read "Ctrl+F"; "Ctrl+Cmd+F" reads
 * "Ctrl+F", the one combination it works as), written with "+"; elsewhere the text is unchanged.
 */
export function keyLabel(text, platform = pagePlatform()) {
  const source = String(text ?? '');
  if (platform !== 'linux') return source;
  const spelled = source.replace(/[⌘⌃⌥⇧]/g, (symbol) => `${SYMBOLS[symbol]}+`);
  const labels = [];
  for (const part of spelled.split('+')) {
    const name = part.trim();
    if (name === '') continue;
    const label = LINUX_MODIFIERS[name.toLowerCase()] ?? name;
    if (!labels.includes(label)) labels.push(label);
  }
  return labels.join('+');
}

/** The label of "show the file in the file manager" where the design has no message key. */
export function revealLabel(platform = pagePlatform()) {
  return platform === 'linux' ? 'Show in folder' : 'Show in Finder';
}
