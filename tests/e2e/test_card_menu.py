"""A card's menu and an edit's toast in the real window. The menu opens by the pointer inside the
window with each entry on one line; while it is open the rest of the window is behind its
backdrop, so a click there closes it and reaches no card; once it is closed the pointer reaches
the cards again (the backdrop stays in the page, letting the pointer through). Favorite writes
the tag to the file and shows its toast in the window's top-right corner, as wide as its text
within the toast's limits."""

import unittest
import uuid

from selenium.webdriver.common.action_chains import ActionChains

from harness import Program, wait_until

ITEM_IDS = [str(uuid.uuid4()), str(uuid.uuid4())]  # the fixture folder's two GIFs

OPEN_MENU = """
const card = document.querySelector(arguments[0]);
const r = card.getBoundingClientRect();
card.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true,
  clientX: r.left + r.width / 2, clientY: r.top + r.height / 2}));
"""

# The open menu's box, its entries' heights and whether anything in it runs past its sides.
MENU = """
const menu = document.querySelector('.pelo-more-menu');
if (!menu) return null;
const r = menu.getBoundingClientRect();
return { box: [r.left, r.right, r.top, r.bottom], window: [innerWidth, innerHeight],
         overflows: menu.scrollWidth > menu.clientWidth,
         heights: [...menu.querySelectorAll('.pelo-menu-item')].map(
           (item) => Math.round(item.getBoundingClientRect().height)) };
"""

# What the pointer reaches at a card's centre: "card", "backdrop" or something else.
AT_CARD = """
const r = document.querySelector(arguments[0]).getBoundingClientRect();
const el = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
return el?.closest('.gif-card') ? 'card' : el?.closest('.pelo-menu-backdrop') ? 'backdrop'
  : String(el?.className ?? el);
"""

TOAST = """
const toast = [...document.querySelectorAll('.pelo-toast')].find(
  (t) => t.textContent.includes(arguments[0]));
if (!toast) return null;
const r = toast.getBoundingClientRect();
return { box: [r.left, r.right, r.top, r.bottom], window: [innerWidth, innerHeight] };
"""


class CardMenu(unittest.TestCase):
    def setUp(self):
        self.program = Program()
        self.program.write_snapshot(self.program.fixture_items(ITEM_IDS, [[], []]),
                                    autoplay_enabled=False)
        self.program.start()
        self.addCleanup(self.program.cleanup)
        self.assertTrue(wait_until(lambda: self.program.script(
            "return document.visibilityState === 'visible' && window.innerWidth > 0"),
            timeout=120), "the main window never showed")
        self.assertTrue(wait_until(lambda: self.program.script(
            "return document.querySelectorAll('.gif-card[data-gif-id]').length") == 2,
            timeout=120), "the grid never showed the two items")

    @staticmethod
    def card(item_id):
        return '.gif-card[data-gif-id="%s"]' % item_id

    def open_menu(self, item_id):
        p = self.program
        p.script(OPEN_MENU, self.card(item_id))
        menu = wait_until(lambda: p.script(MENU))
        self.assertTrue(menu, "the card's menu did not open")
        return menu

    def selected(self):
        return self.program.script("return !!document.querySelector('.gif-inspector')")

    def click_card(self, item_id):
        card = self.program.page.find_element("css selector", self.card(item_id))
        ActionChains(self.program.page).move_to_element(card).click().perform()

    def test_the_backdrop_holds_the_pointer_only_while_the_menu_is_open(self):
        p = self.program
        menu = self.open_menu(ITEM_IDS[0])
        left, right, top, bottom = menu["box"]
        width, height = menu["window"]
        self.assertTrue(0 <= left < right <= width and 0 <= top < bottom <= height, menu)
        self.assertFalse(menu["overflows"], menu)
        self.assertEqual(len(set(menu["heights"])), 1, "an entry takes two lines: %s" % menu)

        # Open: the other cards are behind the backdrop, and a click there only closes the menu.
        self.assertEqual(p.script(AT_CARD, self.card(ITEM_IDS[1])), "backdrop")
        self.click_card(ITEM_IDS[1])
        self.assertTrue(wait_until(lambda: not p.script(MENU)), "the menu stayed open")
        self.assertFalse(self.selected(), "the click behind the menu reached a card")

        # Closed: the backdrop is still in the page, and the pointer reaches the cards.
        self.assertTrue(p.script("return !!document.querySelector('.pelo-menu-backdrop')"))
        self.assertEqual(p.script(AT_CARD, self.card(ITEM_IDS[1])), "card")
        self.click_card(ITEM_IDS[1])
        self.assertTrue(wait_until(self.selected), "a click on a card did not select it")

    def test_favorite_writes_the_tag_and_shows_its_toast_in_the_top_right_corner(self):
        p = self.program
        self.open_menu(ITEM_IDS[1])
        p.script("document.querySelector('.pelo-more-menu .pelo-menu-item').click()")

        def tags():
            snapshot = p.snapshot() or {}
            return next((g["tags"] for g in snapshot.get("gifs", [])
                         if g["id"] == ITEM_IDS[1]), None)

        self.assertTrue(wait_until(lambda: "favorite" in (tags() or []), timeout=60),
                        "the favourite never reached the file: %s" % tags())
        toast = wait_until(lambda: p.script(TOAST, "Added to favorites"), timeout=30)
        self.assertTrue(toast, "no toast for the favourite")
        left, right, top, bottom = toast["box"]
        width, height = toast["window"]
        self.assertAlmostEqual(right, width - 20, delta=1.5, msg=toast)
        self.assertTrue(20 <= top < bottom <= height, toast)
        self.assertTrue(320 <= right - left <= 420, toast)
        self.assertFalse(p.script(MENU), "the menu stayed open after its edit")


if __name__ == "__main__":
    unittest.main()
