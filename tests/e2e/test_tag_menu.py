"""The Add Tags popup in the real window, opened from a card's menu: a long tag's chip is cut with
an ellipsis and every chip, its remove mark included, stays inside the popup."""

import json
import os
import unittest
import uuid

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from harness import Program, wait_until

# Without a place to break the line, as a pasted address or a joined name is.
LONG_TAG = ("a_very_long_tag_that_somebody_pasted_from_the_description_of_a_clip_" * 4)[:249]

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

def write_library(program, tags, tag_colors=None):
    """The harness's two GIFs, the first carrying tags[0], the second tags[1]."""
    folder = program.library
    items = []
    for n, name in enumerate(sorted(os.listdir(folder))):
        path = os.path.join(folder, name)
        items.append({
            "id": ITEM_IDS[n], "file_path": path, "file_name": name,
            "file_size": os.path.getsize(path), "date_added": "2024-01-01T00:00:0%dZ" % n,
            "title": name, "tags": tags[n], "usage_count": 0, "file_type": "gif",
            "is_sticker": False, "indexed": True,
        })
    snapshot = {
        "version": "V2",
        "indexed_folders": [{"id": str(uuid.uuid4()), "path": folder,
                             "date_added": "2024-01-01T00:00:00Z", "last_scan": None,
                             "error": None}],
        "gifs": items, "sort_preference": "DateAddedDescending", "autoplay_enabled": False,
        "view_mode": "grid", "view_preferences": {}, "query": "", "filter_mode": "All",
        "tag_colors": tag_colors or {}, "settings": {}, "tag_sort_preference": "name",
    }
    os.makedirs(program.app_folder(), exist_ok=True)
    with open(os.path.join(program.app_folder(), "gif-library-snapshot.json"), "w",
              encoding="utf-8") as f:
        json.dump(snapshot, f, ensure_ascii=False)


class TagMenuTest(unittest.TestCase):
    tags = [[], []]
    tag_colors = None

    def setUp(self):
        self.program = Program()
        write_library(self.program, self.tags, self.tag_colors)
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


if __name__ == "__main__":
    unittest.main()
