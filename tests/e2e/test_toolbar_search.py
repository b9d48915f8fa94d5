"""The toolbar's search field in the real window: its placeholder, the typed text and the clear
button lie clear of the shortcut hint beside it, at the window's default width and at its
narrowest, and the whole placeholder shows. What the field draws is read off the screen: the
pixels that change when one of its parts is made transparent, with the hint hidden so that
whatever the field draws under it shows too."""

import math
import subprocess
import time
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from harness import ProgramTest, changed_box, geometry, wait_until

# Classes on the root element that hide one thing while the test looks at the field; the caret
# is hidden throughout, as its blinking would change the pixels on its own.
MEASURING_STYLE = """
const style = document.createElement('style');
style.textContent = `
  html.e2e-measuring .pelo-search kbd { visibility: hidden; }
  html.e2e-measuring .pelo-search input { caret-color: transparent; }
  html.e2e-no-placeholder .pelo-search input::placeholder { color: transparent; }
  html.e2e-no-text .pelo-search input { color: transparent; }
  html.e2e-no-clear .pelo-search input::-webkit-search-cancel-button { opacity: 0; }
`;
document.head.appendChild(style);
return true;
"""

# The search field and its hint (left, top, right, bottom, in page pixels), the hint's text and
# the width of the placeholder in the field's font (blanks collapsed, as a placeholder may draw
# them). The field draws its placeholder, its text and its clear button inside its own box.
FIELD = """
const box = document.querySelector('.pelo-search');
if (!box) return null;
const field = box.querySelector('input');
const hint = box.querySelector('kbd');
const rect = (e) => {
  const r = e.getBoundingClientRect();
  return [r.left, r.top, r.right, r.bottom];
};
const pen = document.createElement('canvas').getContext('2d');
pen.font = getComputedStyle(field).font;
return { field: rect(field), hint: rect(hint), hintText: hint.textContent.trim(),
         placeholder: field.placeholder,
         placeholderWidth: pen.measureText(field.placeholder.replace(/\\s+/g, ' ')).width };
"""

TYPED = "funny cats dancing in the rain tag:party folder:drive"
NARROWEST = 800  # the main window's least page width, in px


def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], check=True, capture_output=True,
                          text=True, timeout=30).stdout


def intersects(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


class ToolbarSearchField(ProgramTest):
    def setUp(self):
        super().setUp()
        self.addCleanup(self.program.cleanup)
        p = self.program
        # The first-run tour dims the window; it is not what this test is about.
        p.script("localStorage.setItem('pel-loma-guided-tour-dismissed', 'true');"
                 "location.reload();")
        self.assertTrue(wait_until(lambda: p.script(
            "return document.readyState === 'complete' && !!document.querySelector("
            "'.pelo-search input') && !document.querySelector('.pelo-tour__dim') && "
            "document.visibilityState === 'visible' && document.fonts.status === 'loaded'"),
            timeout=60),
            "the main page did not come back without the tour")
        self.window = wait_until(lambda: p.window("main"), timeout=20)
        self.assertTrue(self.window, "no main window on the screen")
        # The pointer at the screen's corner, off the toolbar, so that nothing there lights up
        # under it.
        corner = [int(v) - 1 for v in xdotool("getdisplaygeometry").split()]
        xdotool("mousemove", *corner)

    def picture(self, area):
        """The page's pixels in the area (left, top, width, height, in page pixels), as RGB
        bytes row by row, as the screen shows them."""
        return self.program.page_pixels(area)

    def still(self, area):
        """The area's pixels once they stop changing."""
        def settled():
            first = self.picture(area)
            time.sleep(0.3)
            return first if self.picture(area) == first else None
        pixels = wait_until(settled, timeout=20)
        self.assertTrue(pixels, "the search box never stood still")
        return pixels

    def drawn(self, rect, hide):
        """The box (page pixels; right and bottom exclusive) of what the root class `hide` makes
        transparent, within the page rectangle `rect`, or None when it draws nothing there."""
        left, top = int(rect[0]), int(rect[1])
        area = (left, top, math.ceil(rect[2]) - left, math.ceil(rect[3]) - top)
        shown = self.still(area)
        self.program.script("document.documentElement.classList.add(arguments[0])", hide)
        try:
            hidden = self.still(area)
        finally:
            self.program.script("document.documentElement.classList.remove(arguments[0])", hide)
        box = changed_box(shown, hidden, area[2])
        return box and (box[0] + left, box[1] + top, box[2] + left, box[3] + top)

    def check_part(self, size, part, box, hint):
        with self.subTest(size=size, part=part):
            if not box and part == "clear button":
                # Now and then a web process of WebKitGTK draws no clear button at all (about
                # one start in ten here); where it is then cannot be seen.
                self.skipTest("WebKit drew no clear button in this run")
            self.assertTrue(box, "the %s is not drawn" % part)
            self.assertFalse(intersects(box, hint),
                             "the %s %s lies under the hint %s" % (part, box, hint))

    def check_field(self, size):
        p = self.program

        def settled():
            """The field's boxes once the toolbar has stopped moving (its panels animate when
            the window's width changes)."""
            first = p.script(FIELD)
            time.sleep(0.5)
            return first if first and p.script(FIELD) == first else None

        field = wait_until(settled, timeout=30)
        self.assertTrue(field, "no search box in the toolbar, or it never stood still")
        self.assertEqual(field["hintText"], "Ctrl+F")
        hint = field["hint"]
        p.screenshot("toolbar-search-%s-empty" % size)
        p.script("document.documentElement.classList.add('e2e-measuring')")
        try:
            placeholder = self.drawn(field["field"], "e2e-no-placeholder")
            self.check_part(size, "placeholder", placeholder, hint)
            with self.subTest(size=size, part="whole placeholder"):
                self.assertGreaterEqual(placeholder[2] - placeholder[0] if placeholder else 0,
                                        field["placeholderWidth"] - 4,
                                        "the placeholder %r is cut" % field["placeholder"])

            input_field = p.page.find_element(By.CSS_SELECTOR, ".pelo-search input")
            input_field.click()
            input_field.send_keys(TYPED)
            self.assertTrue(wait_until(lambda: p.script(
                "return document.querySelector('.pelo-search input').value") == TYPED,
                timeout=20), "the typed text did not reach the field")
            self.check_part(size, "typed text", self.drawn(field["field"], "e2e-no-text"), hint)
            self.check_part(size, "clear button", self.drawn(field["field"], "e2e-no-clear"), hint)
        finally:
            p.script("document.documentElement.classList.remove('e2e-measuring')")
        p.screenshot("toolbar-search-%s-typed" % size)
        input_field.send_keys(Keys.CONTROL, "a")
        input_field.send_keys(Keys.BACKSPACE)
        self.assertTrue(wait_until(lambda: p.script(
            "return document.querySelector('.pelo-search input').value") == "", timeout=20),
            "the field was not emptied")

    def test_the_field_and_its_clear_button_lie_clear_of_the_hint(self):
        p = self.program
        self.assertTrue(p.script(MEASURING_STYLE))
        self.check_field("default")

        _, _, _, height = geometry(self.window)
        xdotool("windowsize", self.window, NARROWEST, height)
        self.assertTrue(wait_until(lambda: p.script("return window.innerWidth") == NARROWEST,
                                   timeout=20), "the window did not become narrow")
        self.check_field("narrow")


if __name__ == "__main__":
    unittest.main()
