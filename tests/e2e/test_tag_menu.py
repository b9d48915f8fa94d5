"""The Add Tags popup in the real window, opened from a card's menu, and the details panel's tag
editor: a long tag's chip is cut with an ellipsis and every chip, its remove mark included, stays
inside its panel; and a new tag's decoration keeps an empty place of the picture's size until the
picture sheet is in the page, never the system's glyph (which may be a box), while an emoji the
sheet has no picture for shows the glyph."""

import unittest
import uuid

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from harness import Program, wait_until

# Without a place to break the line, as a pasted address or a joined name is.
LONG_TAG = ("a_very_long_tag_that_somebody_pasted_from_the_description_of_a_clip_" * 4)[:249]
STAR_TAG = "starred"  # decorated with an emoji the picture sheet has no picture for
STAR = "\u2605"
PARTY_TAG = "party"  # its default decoration has a picture
PARTY = "\U0001F973"

ITEM_IDS = [str(uuid.uuid4()), str(uuid.uuid4())]

# The popup's box, whether anything in it runs past its sides, and each chip's text and boxes
# (left, right, top, bottom), with whether its name is cut with an ellipsis.
CHIPS = """
const panel = document.querySelector('.tag-quick-menu');
if (!panel) return null;
const box = (el) => { const r = el.getBoundingClientRect(); return [r.left, r.right, r.top, r.bottom]; };
return {
  panel: box(panel), window: [window.innerWidth, window.innerHeight],
  overflows: panel.scrollWidth > panel.clientWidth,
  chips: [...panel.querySelectorAll('.tag')].map((chip) => {
    const name = chip.querySelector('.ph-mask');
    return { text: name.textContent, current: chip.classList.contains('current'),
             chip: box(chip), mark: box(chip.querySelector('.tag-mark') ?? chip),
             cut: name.scrollWidth > name.clientWidth,
             ellipsis: getComputedStyle(name).textOverflow === 'ellipsis' };
  }),
};
"""

# Every state of the page's emoji icons, sampled at each change of the page: the icon's emoji,
# its text, whether it draws a picture, whether the sheet is in the page, and its size.
RECORD_ICONS = """
window.__icons = [];
const sample = () => {
  const sheet = !!document.getElementById('emoji-symbol-sprite');
  for (const icon of document.querySelectorAll('.simple-emoji-icon')) {
    const r = icon.getBoundingClientRect();
    window.__icons.push([icon.getAttribute('aria-label'), icon.textContent,
                         !!icon.querySelector('svg use'), sheet,
                         Math.round(r.width), Math.round(r.height)]);
  }
};
new MutationObserver(sample).observe(document.body,
  { childList: true, subtree: true, characterData: true });
return true;
"""


class TagMenuTest(unittest.TestCase):
    tags = [[], []]
    tag_colors = None

    def setUp(self):
        self.program = Program()
        self.program.write_snapshot(self.program.fixture_items(ITEM_IDS, self.tags),
                                    autoplay_enabled=False, tag_colors=self.tag_colors or {})
        self.program.start()
        self.addCleanup(self.program.cleanup)
        # The main window shows once the splash has handed over.
        self.assertTrue(wait_until(lambda: self.program.script(
            "return document.visibilityState === 'visible' && window.innerWidth > 0"),
            timeout=120), "the main window never showed")
        self.assertTrue(wait_until(lambda: len(self.cards()) == 2, timeout=120),
                        "the grid never showed the two items")

    def cards(self):
        return self.program.page.find_elements(By.CSS_SELECTOR, ".gif-card[data-gif-id]")

    def open_tag_menu(self, item_id):
        """Opens the card's menu (a context menu at its centre) and clicks "Edit tags" in it."""
        p = self.program
        p.script("const card = document.querySelector(arguments[0]);"
                 "const r = card.getBoundingClientRect();"
                 "card.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true,"
                 " cancelable: true, clientX: r.left + r.width / 2, clientY: r.top + r.height / 2}));",
                 '.gif-card[data-gif-id="%s"]' % item_id)
        entry = wait_until(lambda: p.page.find_elements(
            By.CSS_SELECTOR, '.pelo-more-menu button[title="Edit tags"]'))
        self.assertTrue(entry, "the card's menu did not open")
        entry[0].click()
        field = wait_until(lambda: p.page.find_elements(By.CSS_SELECTOR, ".tag-quick-menu input"))
        self.assertTrue(field, "the Add Tags popup did not open")
        return field[0]

    def close_tag_menu(self):
        p = self.program
        ActionChains(p.page).send_keys(Keys.ESCAPE).perform()
        self.assertTrue(wait_until(lambda: not p.script(
            "return !!document.querySelector('.tag-quick-menu')")))

    def item_tags(self, item_id):
        snapshot = self.program.snapshot() or {}
        return next((g["tags"] for g in snapshot.get("gifs", []) if g["id"] == item_id), None)


class LongTag(TagMenuTest):
    tags = [[LONG_TAG, "cat"], ["dog"]]

    def assert_chips_inside(self, label):
        layout = wait_until(lambda: self.program.script(CHIPS))
        self.assertTrue(layout and layout["chips"], "%s: no chips" % label)
        left, right, top, bottom = layout["panel"]
        width, height = layout["window"]
        self.assertTrue(0 <= left and right <= width and 0 <= top and bottom <= height,
                        "%s: the popup leaves the window: %s" % (label, layout))
        self.assertFalse(layout["overflows"], "%s: something runs past the popup" % label)
        for chip in layout["chips"]:
            for part in ("chip", "mark"):
                l, r, _, _ = chip[part]
                self.assertTrue(left <= l < r <= right,
                                "%s: the %s of %r runs past the popup %s: %s" % (
                                    label, part, chip["text"][:20], layout["panel"], chip[part]))
            self.assertTrue(chip["ellipsis"], "%s: %r" % (label, chip))
            self.assertEqual(chip["cut"], chip["text"] == LONG_TAG, "%s: %r" % (label, chip))
        return layout

    def test_a_long_tag_is_cut_and_its_remove_mark_is_reached(self):
        p = self.program
        # Offered to the other item among the quick adds.
        self.open_tag_menu(ITEM_IDS[1])
        layout = self.assert_chips_inside("quick add")
        self.assertIn(LONG_TAG, [c["text"] for c in layout["chips"] if not c["current"]])
        p.screenshot("e2e-tag-menu-quick-add")
        self.close_tag_menu()

        # Among the current tags of its own item; the pointer removes it by its mark.
        self.open_tag_menu(ITEM_IDS[0])
        layout = self.assert_chips_inside("current tags")
        self.assertEqual([c["text"] for c in layout["chips"] if c["current"]], [LONG_TAG, "cat"])
        p.screenshot("e2e-tag-menu-long-tag")
        # A click where the mark is drawn: it fails when something else is there.
        p.page.find_element(By.CSS_SELECTOR, ".tag-quick-menu .tag.current .tag-mark").click()
        self.assertTrue(wait_until(lambda: self.item_tags(ITEM_IDS[0]) == ["cat"], timeout=60),
                        "the long tag was not removed: %r" % self.item_tags(ITEM_IDS[0]))
        self.assertTrue(wait_until(lambda: [c["text"] for c in (p.script(CHIPS) or {"chips": []})
                                            ["chips"] if c["current"]] == ["cat"]))


    def test_the_details_panel_cuts_a_long_tag_too(self):
        p = self.program
        p.script("document.querySelector('.gif-card[data-gif-id=\"%s\"]').click();"
                 "const b = document.querySelector('.collapse-toggle.collapse-right.visible');"
                 "if (b) b.click();" % ITEM_IDS[0])
        # The panel slides open: its chips are measured and clicked once it stands still, or the
        # click can land where the remove button was a moment before.
        layout = wait_until(lambda: p.script(PANEL_OPEN) and p.script(EDITOR_CHIPS), timeout=60)
        self.assertTrue(layout and layout["chips"], "no tag editor for the selected item")
        left, right = layout["editor"]
        self.assertFalse(layout["overflows"], "something runs past the tag editor: %s" % layout)
        for chip in layout["chips"]:
            for part in ("chip", "mark"):
                l, r = chip[part]
                self.assertTrue(left <= l < r <= right, "the %s of %r runs past the editor: %s" % (
                    part, chip["text"][:20], layout))
            self.assertEqual(chip["cut"], chip["text"] == LONG_TAG, chip)
        p.screenshot("e2e-tag-editor-long-tag")
        p.page.find_element(By.CSS_SELECTOR, ".tag-editor .tag-chip .remove").click()
        self.assertTrue(wait_until(lambda: self.item_tags(ITEM_IDS[0]) == ["cat"], timeout=60),
                        "the long tag was not removed: %r" % self.item_tags(ITEM_IDS[0]))


# Whether the details panel has finished sliding open (the columns' transition has ended).
PANEL_OPEN = """
const content = document.querySelector('.main-content');
return !!content && !content.classList.contains('details-collapsed') &&
  content.getAnimations().length === 0;
"""

# The details panel's tag editor: its box, whether anything in it runs past its sides, and each
# chip's text, its box and its remove button's (left, right), with whether its name is cut.
EDITOR_CHIPS = """
const editor = [...document.querySelectorAll('.tag-editor')].find((e) => e.offsetParent);
if (!editor || !editor.querySelector('.tag-chip')) return null;
const box = (el) => { const r = el.getBoundingClientRect(); return [r.left, r.right]; };
return {
  editor: box(editor), overflows: editor.scrollWidth > editor.clientWidth,
  chips: [...editor.querySelectorAll('.tag-chip')].map((chip) => {
    const name = chip.querySelector('.tag-text');
    return { text: name.textContent, chip: box(chip), mark: box(chip.querySelector('.remove')),
             cut: name.scrollWidth > name.clientWidth };
  }),
};
"""


class NewTagDecoration(TagMenuTest):
    # Decorated ahead, but on no item: nothing on the page draws an emoji at start, so the sheet
    # is loaded only once the first tag shows.
    tag_colors = {STAR_TAG: "emoji:" + STAR}

    def test_a_new_tag_keeps_an_empty_place_until_its_picture_is_drawn(self):
        p = self.program
        self.assertFalse(p.script("return !!document.getElementById('emoji-symbol-sprite') ||"
                                  " !!document.querySelector('.simple-emoji-icon')"),
                         "an emoji is drawn before any tag exists")
        p.script(RECORD_ICONS)
        field = self.open_tag_menu(ITEM_IDS[0])
        field.send_keys(STAR_TAG + Keys.ENTER)
        field.send_keys(PARTY_TAG + Keys.ENTER)
        self.assertTrue(wait_until(lambda: self.item_tags(ITEM_IDS[0]) == [STAR_TAG, PARTY_TAG],
                                   timeout=60), "the tags were not added")

        def party_drawn():
            return p.script(
                "return [...document.querySelectorAll('.simple-emoji-icon')].filter((i) =>"
                " i.getAttribute('aria-label') === arguments[0] && i.querySelector('svg use'))"
                ".length", PARTY)
        self.assertTrue(wait_until(lambda: party_drawn() >= 2, timeout=120),
                        "the new tag's picture was never drawn (chip and sidebar)")
        p.screenshot("e2e-tag-menu-new-tag")

        states = p.script("return window.__icons")
        party = [s for s in states if s[0] == PARTY]
        star = [s for s in states if s[0] == STAR]
        before_sheet = [s for s in party if not s[3]]
        # Seen before the sheet was in the page: an empty place of the picture's size.
        self.assertTrue(before_sheet, "the picture sheet was in the page before the tag showed")
        drawn_size = {(w, h) for _, _, svg, _, w, h in party if svg and w}
        self.assertEqual(drawn_size, {(22, 22)})
        for emoji, text, svg, sheet, w, h in party:
            self.assertNotEqual(text, PARTY, "the system glyph was shown: %r" % party)
            if not svg:
                self.assertEqual(text, "", "before the sheet: %r" % party)
                if w:
                    self.assertEqual((w, h), (22, 22), "the empty place's size: %r" % party)
        # Without a picture, the glyph from the start.
        self.assertTrue(star)
        self.assertTrue(all(text == STAR and not svg for _, text, svg, _, _, _ in star), star)


if __name__ == "__main__":
    unittest.main()
