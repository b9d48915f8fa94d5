"""Tag decorations in the real window on a machine without a colour emoji font: the sidebar, the
tag editor and the picker draw colour Noto pictures from the picture sheet, and loading the sheet
is timed (it is large: about 25 MB of markup)."""

import json
import os
import time
import unittest
import uuid

from selenium.webdriver.common.by import By

from harness import OUTPUT, Program, wait_until

SHEET_TIMEOUT = 90  # seconds until the sheet is in the page on a loaded machine

# Tags whose decorations exercise the sheet: text-default emoji with U+FE0F, a joiner sequence,
# toned forms, a keycap, the copyright sign and the fallback.
TAGS = ["heart", "peace", "detective", "cook", "pizza", "thumbs", "keycap", "copyright",
        "dark cook", "no such word"]
DECORATIONS = {
    "thumbs": "emoji:\U0001F44D\U0001F3FD",
    "keycap": "emoji:#\ufe0f\u20e3",
    "copyright": "emoji:\u00a9\ufe0f",
    "dark cook": "emoji:\U0001F9D1\U0001F3FF\u200d\U0001F373",
}

ITEM_IDS = [str(uuid.uuid4()), str(uuid.uuid4())]

# Every emoji icon on the page (or those that arguments[0] selects): its emoji and whether it
# draws a symbol that the sheet holds.
ICONS = """
return [...document.querySelectorAll(arguments[0])].map((icon) => {
  const use = icon.querySelector('svg use');
  const href = use && use.getAttribute('href');
  return [icon.getAttribute('aria-label'), !!(href && document.querySelector(href))];
});
"""

# Longest gap between the turns of a watcher that runs from as early as the test can start it:
# the longest task the page ran meanwhile.
WATCH = """
window.__e2eWatch = {since: performance.now(), last: performance.now(), longest: 0, at: 0, gaps: []};
const beat = () => {
  const w = window.__e2eWatch, t = performance.now();
  if (t - w.last > w.longest) { w.longest = t - w.last; w.at = w.last; }
  if (t - w.last > 20) w.gaps.push([w.last, t - w.last]);
  w.last = t;
  if (!w.stop) setTimeout(beat, 0);
};
setTimeout(beat, 0);
"""

TIMINGS = """
const all = (name) => performance.getEntriesByName(name);
const span = (name) => all(name).map((e) => [Math.round(e.startTime), Math.round(e.duration)])[0];
const slices = all('emoji-sprite-slice').map((e) => e.duration);
const w = window.__e2eWatch;
w.stop = true;
return {
  sheetInPageMs: Math.round(all('emoji-sprite-in-page')[0].startTime),
  fetch: span('emoji-sprite-fetch'), parse: span('emoji-sprite-parse'),
  pictures: span('emoji-sprite-pictures'),
  slices: slices.length, longestSliceMs: Math.round(Math.max(...slices)),
  watcherFromMs: Math.round(w.since), watcherLongestGapMs: Math.round(w.longest),
  watcherLongestGapAtMs: Math.round(w.at),
  // From the first slice until the pictures were painted: what the sheet cost the page.
  watcherLongestGapWhileLoadingMs: Math.round(Math.max(0, ...w.gaps
    .filter(([at, gap]) => at + gap > all('emoji-sprite-parse')[0].startTime)
    .map(([, gap]) => gap))),
  firstPaint: performance.getEntriesByType('paint').map((e) => [e.name, Math.round(e.startTime)]),
  symbols: document.querySelectorAll('#emoji-symbol-sprite > symbol').length,
};
"""

# The symbols in the page's picture sheet, and those that the icons on the page draw.
SHEET_AND_USES = """
const ids = (list) => [...new Set(list)].sort();
return [
  ids([...document.querySelectorAll('#emoji-symbol-sprite > symbol')].map((s) => s.id)),
  ids([...document.querySelectorAll('.simple-emoji-icon svg use')]
    .map((u) => u.getAttribute('href').slice(1))),
];
"""


class EmojiPictures(unittest.TestCase):
    def setUp(self):
        self.program = Program()
        # The harness's two GIFs, one carrying TAGS.
        self.program.write_snapshot(self.program.fixture_items(ITEM_IDS, [TAGS, ["pizza"]]),
                                    tag_colors=DECORATIONS)
        self.program.start()
        self.program.script(WATCH)

    def tearDown(self):
        self.program.cleanup()

    def sheet_in_page(self):
        p = self.program
        return wait_until(lambda: p.script("return !!document.getElementById('emoji-symbol-sprite')"),
                          timeout=SHEET_TIMEOUT)

    def icons_drawn(self, minimum, of=".simple-emoji-icon"):
        """Waits until at least `minimum` icons (`of`: those of a part of the page) are on the
        page and all draw a picture."""
        def drawn():
            icons = self.program.script(ICONS, of) or []
            return icons if len(icons) >= minimum and all(ok for _, ok in icons) else None
        icons = wait_until(drawn, timeout=120)
        self.assertIsNotNone(icons, "icons without a picture: %r" % [
            emoji for emoji, ok in (self.program.script(ICONS, of) or []) if not ok])
        return icons

    def test_sidebar_editor_and_picker_draw_noto_pictures(self):
        p = self.program
        self.assertTrue(self.sheet_in_page(), "the picture sheet never reached the page")
        self.assertTrue(wait_until(lambda: p.script(
            "return performance.getEntriesByName('emoji-sprite-pictures').length"), timeout=120))
        timings = p.script(TIMINGS)
        self.record(timings)

        # The sidebar lists every tag with its picture, the unknown word with the fallback.
        sidebar = self.icons_drawn(len(TAGS))
        shown = {emoji for emoji, _ in sidebar}
        self.assert_sheet_holds_what_icons_draw()
        for emoji in ["\u2764\ufe0f", "\u270c\ufe0f", "\U0001F575\ufe0f", "\U0001F9D1\u200d\U0001F373",
                      "\U0001F44D\U0001F3FD", "#\ufe0f\u20e3", "\u00a9\ufe0f", "\U0001F195",
                      "\U0001F9D1\U0001F3FF\u200d\U0001F373"]:
            self.assertIn(emoji, shown)
        time.sleep(0.5)
        p.screenshot("e2e-emoji-sidebar")

        # The tag editor of the first item.
        card = wait_until(lambda: p.page.find_elements(By.CSS_SELECTOR, '.gif-card[data-gif-id="%s"]' % ITEM_IDS[0]))
        self.assertTrue(card, "the library grid shows no item")
        card[0].click()
        # The inspector starts hidden; its edge button shows it.
        p.script("const b = document.querySelector('.collapse-toggle.collapse-right.visible');"
                 "if (b) b.click();")
        chip = wait_until(lambda: [c for c in p.page.find_elements(
            By.CSS_SELECTOR, ".tag-editor .tag-emoji") if c.is_displayed()])
        self.assertTrue(chip, "no tag editor for the selected item")
        self.icons_drawn(len(TAGS) * 2)
        time.sleep(0.5)
        p.screenshot("e2e-emoji-tag-editor")

        # The picker, from the sidebar's decoration of "thumbs". Its first section's options are
        # drawn in the frame that shows it (timed from the click to the page's first task after
        # that frame); every other section's once it comes near the list's visible part.
        opened, first_drawn = p.page.execute_async_script(
            "const done = arguments[arguments.length - 1], t0 = performance.now();"
            "document.querySelector('.sidebar-entry[data-id=\"tag:thumbs\"] .entry-emoji').click();"
            "requestAnimationFrame(() => setTimeout(() => done([performance.now() - t0,"
            "  [...document.querySelectorAll('.emoji-picker section:first-of-type .simple-emoji-icon')]"
            "    .every((i) => i.querySelector('svg use'))]), 0));")
        self.assertTrue(first_drawn, "the picker's first section was not drawn when it showed")
        options = wait_until(lambda: p.script(
            "return document.querySelectorAll('.emoji-picker .option').length"), timeout=120)
        self.assertGreater(options, 1100)
        counts = p.script("return [...document.querySelectorAll('.emoji-picker section')]"
                          ".map((s) => [s.dataset.category, s.querySelectorAll('.option').length])")
        self.icons_drawn(counts[0][1], of=".emoji-picker section:first-of-type .simple-emoji-icon")
        self.record({"pickerOpenMs": round(opened), "pickerCounts": counts})
        time.sleep(0.5)
        p.screenshot("e2e-emoji-picker")

        # The last category's tab scrolls to its section, whose options are then drawn.
        p.script("document.querySelector('.emoji-picker .tab[title=\"Symbols\"]').click()")
        self.assertEqual(counts[-1][0], "Symbols")
        self.icons_drawn(counts[-1][1],
                         of='.emoji-picker section[data-category="Symbols"] .simple-emoji-icon')

        # Choosing the Medium tone and the thumbs up stores the toned form, drawn from the sheet.
        p.script("document.querySelector('.emoji-picker .tone[title=\"Medium\"]').click()")
        self.assertTrue(wait_until(lambda: p.script(
            "return !!document.querySelector('.emoji-picker .tone.active[title=\"Medium\"]')")),
            "the Medium tone was never chosen")
        p.script("document.querySelector('.emoji-picker .option[aria-label=\"Select Thumbs Up\"]')"
                 ".click()")
        self.assertTrue(wait_until(lambda: p.script(
            "return !document.querySelector('.emoji-picker')"), timeout=120))
        # The picker's pictures leave the page with it.
        self.assert_sheet_holds_what_icons_draw()

    def assert_sheet_holds_what_icons_draw(self):
        """The page's picture sheet holds the symbols the icons draw, and no others (those given
        back leave about a second later)."""
        def same():
            sheet, used = self.program.script(SHEET_AND_USES)
            return sheet == used and sheet
        self.assertTrue(wait_until(same, timeout=60),
                        "sheet and icons differ: %r" % self.program.script(SHEET_AND_USES))

    def record(self, values):
        """Adds the figures of this run to OUTPUT/emoji-timings.json."""
        path = os.path.join(OUTPUT, "emoji-timings.json")
        data = {}
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                data = json.load(f)
        data.update(values)
        with open(path, "w", encoding="utf-8") as f:
            json.dump(data, f, indent=1, ensure_ascii=False)
        print("emoji figures:", json.dumps(values, ensure_ascii=False))
