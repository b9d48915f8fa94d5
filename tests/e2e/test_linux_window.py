"""The main window as a Linux user works it, with the real keyboard and pointer (xdotool's XTest
events, which pass through X, GTK and WebKit as a person's do): Ctrl+comma opens the settings,
Escape closes them, and the toolbar's drag region moves the window; under a window manager
(openbox) a double-click there maximizes the window and a second one restores it. Without a
window manager GTK moves the window itself, so the move is seen on the bare X server too. Under
the window manager, with no compositor keeping the window's picture, the page comes back where a
closed menu of the menu bar covered it, and the help window opens centred on the main window
rather than at the screen's corner."""

import subprocess
import time
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from harness import (ProgramTest, changed_box, geometry, screen_area, start_window_manager,
                     stop_group, wait_until)

SETTINGS_OPEN = "return !!document.querySelector('.settings-overlay-backdrop')"

# A point of the drag region that no control covers, in page coordinates.
FREE_DRAG_POINT = """
const region = document.querySelector('[data-drag-region]');
if (!region) return null;
const r = region.getBoundingClientRect();
const y = Math.round(r.top + r.height / 2);
for (let x = Math.round(r.left) + 4; x < r.right - 4; x += 4) {
  const hit = document.elementFromPoint(x, y);
  if (hit && region.contains(hit) &&
      !hit.closest('button, input, textarea, select, a[href], label, [role], [data-no-drag]'))
    return [x, y];
}
return null;
"""

# The center of the toolbar's search field, in page coordinates.
SEARCH_FIELD_POINT = """
const field = document.querySelector('[data-drag-region] input');
if (!field) return null;
const r = field.getBoundingClientRect();
return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
"""


def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], check=True, capture_output=True,
                          text=True, timeout=30).stdout


def still_geometry(window):
    """The window's geometry once it has stayed the same for a moment, or None."""
    first = geometry(window)
    time.sleep(0.5)
    return first if geometry(window) == first else None


def wm_state(window):
    return subprocess.run(["xprop", "-id", window, "_NET_WM_STATE"], capture_output=True,
                          text=True, timeout=10).stdout


class LinuxWindowTest(ProgramTest):
    def setUp(self):
        super().setUp()
        try:
            self.prepare()
        except BaseException:
            self.program.cleanup()
            raise

    def prepare(self):
        p = self.program
        # The first-run tour dims the window; it is not what these tests are about.
        p.script("localStorage.setItem('pel-loma-guided-tour-dismissed', 'true'); location.reload();")
        self.assertTrue(wait_until(lambda: p.script(
            "return document.readyState === 'complete' && !!document.querySelector("
            "'[data-drag-region]') && !document.querySelector('.pelo-tour__dim')"), timeout=30),
            "the main page did not come back without the tour")
        self.assertTrue(wait_until(
            lambda: p.script("return document.visibilityState") == "visible", timeout=30))
        self.window = wait_until(self.main_window, timeout=20)
        self.assertTrue(self.window, "no main window on the screen")

    def main_window(self):
        """The X window of the program's main window (its role is the window label)."""
        return self.program.window("main")

    def on_screen(self, point):
        """A page point as a screen point: the page lies at the bottom of the window, below the
        menu bar."""
        x, y, _, height = geometry(self.window)
        inner = self.program.script("return window.innerHeight")
        return x + point[0], y + (height - inner) + point[1]

    def press_and_move(self, point, dx, dy):
        """Presses the primary button at the page point, moves the pointer by (dx, dy) and
        releases it; the motion is repeated for a while, as the move starts once the page has
        answered the press."""
        x, y = self.on_screen(point)
        xdotool("mousemove", x, y)
        time.sleep(0.3)
        xdotool("mousedown", 1)
        try:
            for step in range(10):
                time.sleep(0.3)
                xdotool("mousemove", x + dx + step % 2, y + dy)
            xdotool("mousemove", x + dx, y + dy)
            time.sleep(0.3)
        finally:
            xdotool("mouseup", 1)
        time.sleep(0.5)


class WindowKeys(LinuxWindowTest):
    def test_ctrl_comma_opens_the_settings_and_escape_closes_them(self):
        p = self.program
        # Keys from the driver reach the page's own handler.
        ActionChains(p.page).key_down(Keys.CONTROL).send_keys(",").key_up(Keys.CONTROL).perform()
        self.assertTrue(wait_until(lambda: p.script(SETTINGS_OPEN), timeout=60),
                        "Ctrl+comma did not open the settings")
        ActionChains(p.page).send_keys(Keys.ESCAPE).perform()
        self.assertTrue(wait_until(lambda: not p.script(SETTINGS_OPEN), timeout=60),
                        "Escape did not close the settings")

        # The real keyboard: the menu's accelerator (Ctrl+comma) or the page, whichever takes
        # the key first, opens them; Escape reaches the page through GTK and closes them.
        x, y, width, height = geometry(self.window)
        xdotool("mousemove", x + width // 2, y + height // 2)
        xdotool("windowfocus", "--sync", self.window)
        xdotool("key", "ctrl+comma")
        self.assertTrue(wait_until(lambda: p.script(SETTINGS_OPEN), timeout=60),
                        "Ctrl+comma on the keyboard did not open the settings")
        xdotool("key", "Escape")
        self.assertTrue(wait_until(lambda: not p.script(SETTINGS_OPEN), timeout=60),
                        "Escape on the keyboard did not close the settings")


class DragRegion(LinuxWindowTest):
    def test_the_toolbar_moves_the_window_and_its_field_does_not(self):
        p = self.program
        free = p.script(FREE_DRAG_POINT)
        self.assertTrue(free, "no free point in the toolbar's drag region")
        before = geometry(self.window)
        self.press_and_move(free, 100, 60)
        after = geometry(self.window)
        self.assertEqual((after[0] - before[0], after[1] - before[1]), (100, 60),
                         "the window did not follow the pointer")

        field = p.script(SEARCH_FIELD_POINT)
        self.assertTrue(field, "no search field in the toolbar")
        self.press_and_move(field, 80, 40)
        self.assertEqual(geometry(self.window), after, "a press in the field moved the window")


class UnderAWindowManager(LinuxWindowTest):
    """The program under openbox, which draws no shadows and keeps no pictures of windows."""

    def setUp(self):
        # The window manager first, so that it manages the program's windows from their start.
        self.wm = start_window_manager()
        if not self.wm:
            self.fail("openbox did not start")
        try:
            super().setUp()
        except BaseException:
            stop_group(self.wm)
            raise

    def tearDown(self):
        try:
            super().tearDown()
        finally:
            stop_group(self.wm)


class DragRegionUnderAWindowManager(UnderAWindowManager):
    def double_click(self, point):
        x, y = self.on_screen(point)
        xdotool("mousemove", x, y)
        time.sleep(0.3)
        xdotool("click", "--repeat", 2, "--delay", 120, 1)

    def test_a_double_click_on_the_toolbar_maximizes_and_restores_the_window(self):
        p = self.program
        free = p.script(FREE_DRAG_POINT)
        self.assertTrue(free, "no free point in the toolbar's drag region")
        before = geometry(self.window)
        self.press_and_move(free, 100, 60)
        moved = geometry(self.window)
        self.assertEqual((moved[0] - before[0], moved[1] - before[1]), (100, 60),
                         "the window manager did not move the window")

        self.double_click(p.script(FREE_DRAG_POINT))
        self.assertTrue(wait_until(lambda: "MAXIMIZED_VERT" in wm_state(self.window), timeout=10),
                        "a double-click did not maximize the window")
        wait_until(lambda: geometry(self.window)[2] > moved[2], timeout=10)
        # Past the double-click time, so that the next two clicks count as a double-click of
        # their own rather than as the third and fourth click of this one.
        time.sleep(1.5)
        self.double_click(p.script(FREE_DRAG_POINT))
        self.assertTrue(wait_until(lambda: "MAXIMIZED" not in wm_state(self.window), timeout=10),
                        "a second double-click did not restore the window")
        self.assertTrue(wait_until(lambda: geometry(self.window)[2:] == moved[2:], timeout=10),
                        "the restored window has another size")


class MenuBarUnderAWindowManager(UnderAWindowManager):
    def test_the_page_comes_back_where_a_closed_menu_covered_it(self):
        p = self.program
        x, y, width, height = geometry(self.window)
        bar = height - p.script("return window.innerHeight")  # the menu bar, above the page
        self.assertGreater(bar, 0, "no menu bar above the page")
        # The screen's corner, off the window, so that nothing there lights up under the pointer.
        away = [int(v) - 1 for v in xdotool("getdisplaygeometry").split()]
        xdotool("mousemove", *away)

        def shown_and_still():
            """The window's pixels once the page is on the screen (a blank view is one colour)
            and nothing moves."""
            first = screen_area(x, y, width, height)
            page = first[3 * width * bar:]
            if len({page[i:i + 3] for i in range(0, len(page), 3 * 7)}) < 8:
                return None
            time.sleep(0.5)
            return first if screen_area(x, y, width, height) == first else None

        before = wait_until(shown_and_still, timeout=30)
        self.assertTrue(before, "the page never stood still on the screen")
        # The application menu, by a click on its title at the bar's left end.
        xdotool("mousemove", x + 20, y + bar // 2)
        xdotool("click", 1)
        self.assertTrue(wait_until(lambda: changed_box(
            before, screen_area(x, y, width, height), width), timeout=10), "no menu opened")
        time.sleep(0.5)  # until the menu is drawn whole
        left, top, right, bottom = changed_box(before, screen_area(x, y, width, height), width)
        # The page's part of what the menu covered (the rest is the menu bar's).
        top = max(top, bar)
        self.assertGreater(bottom, top + 20, "the menu covered no part of the page")
        xdotool("key", "Escape")
        xdotool("mousemove", *away)
        expected = b"".join(before[3 * (width * row + left):3 * (width * row + right)]
                            for row in range(top, bottom))
        self.assertTrue(wait_until(lambda: screen_area(x + left, y + top, right - left,
                                                       bottom - top) == expected, timeout=10),
                        "the page did not come back where the menu covered it")


class HelpWindowUnderAWindowManager(UnderAWindowManager):
    def open_help_over(self, x, y):
        """Moves the main window to (x, y) and opens the help window from the toolbar's menu, as
        a user does; answers both windows' geometries (without their frames, which are alike)."""
        p = self.program
        before = geometry(self.window)
        xdotool("windowmove", self.window, x, y)
        self.assertTrue(wait_until(lambda: geometry(self.window) != before, timeout=10),
                        "the window manager did not move the main window")
        main = wait_until(lambda: still_geometry(self.window), timeout=10)
        self.assertTrue(main, "the main window did not stay in place")

        p.page.find_element(By.CSS_SELECTOR, ".menu-button").click()
        entry = wait_until(lambda: p.page.find_elements(By.CSS_SELECTOR, '[data-entry="help"]'),
                           timeout=10)
        self.assertTrue(entry, "the menu has no Help entry")
        entry[0].click()
        window = wait_until(lambda: p.window("help"), timeout=60)
        self.assertTrue(window, "no help window on the screen")
        help_box = wait_until(lambda: still_geometry(window), timeout=10)
        self.assertTrue(help_box, "the help window did not stay in place")
        menu_bar = main[3] - p.script("return window.innerHeight")
        self.assertEqual(help_box[2:4], (980, 720 + menu_bar), "the help window has another size")
        return main, help_box

    @staticmethod
    def centre(box):
        return box[0] + box[2] // 2, box[1] + box[3] // 2

    def test_the_help_window_opens_centred_on_the_main_window(self):
        # Off the screen's middle, so that a help window centred on the screen is told apart.
        main, help_box = self.open_help_over(300, 100)
        (mx, my), (hx, hy) = self.centre(main), self.centre(help_box)
        # Both windows have the same frame, so their centres meet but for rounding.
        self.assertLessEqual(abs(hx - mx), 2, "help %s, main %s" % (help_box, main))
        self.assertLessEqual(abs(hy - my), 2, "help %s, main %s" % (help_box, main))

    def test_a_main_window_partly_off_the_screen_opens_it_on_the_screen(self):
        main, help_box = self.open_help_over(-700, 100)
        self.assertLess(main[0], 0, "the main window did not go past the screen's left edge")
        # At the screen's left edge (the frame's border left of it), centred as high as main.
        self.assertTrue(0 <= help_box[0] <= 8, "help %s, main %s" % (help_box, main))
        self.assertLessEqual(abs(self.centre(help_box)[1] - self.centre(main)[1]), 2)


if __name__ == "__main__":
    unittest.main()
