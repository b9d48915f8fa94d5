"""Window icons as task bars and window switchers read them: every window of the program (the
splash window, the main window, the help window) carries _NET_WM_ICON in the sizes 16 to 256, and
the light picture a page asks for replaces the dark one in all of them."""

import threading
import unittest

from harness import Program, wait_until, window_icon_sizes, window_icon_values, windows

SIZES = [(16, 16), (24, 24), (32, 32), (48, 48), (64, 64), (128, 128), (256, 256)]


def window_of(role):
    found = [w for w, r in windows() if r == role]
    return found[0] if found else None


class WindowIcons(unittest.TestCase):
    def test_every_window_carries_the_icon_in_every_size(self):
        program = Program()
        splash = []
        try:
            # The splash window is up for a moment only: read it as soon as it is on the screen.
            starter = threading.Thread(target=program.start)
            starter.start()
            splash_id = wait_until(lambda: window_of("splashscreen"), timeout=60, interval=0.05)
            if splash_id:
                splash = window_icon_sizes(splash_id)
            starter.join()
            self.assertTrue(splash_id, "no splash window was seen")
            self.assertEqual(splash, SIZES, "the splash window's icon")

            main = wait_until(lambda: window_of("main"), timeout=30)
            self.assertEqual(window_icon_sizes(main), SIZES, "the main window's icon")
            self.assertEqual(program.invoke("open_help_window"), ("ok", None))
            help_window = wait_until(lambda: window_of("help"), timeout=30)
            self.assertEqual(window_icon_sizes(help_window), SIZES, "the help window's icon")

            self.assertEqual(program.invoke("set_window_icon", {"isDark": True}), ("ok", None))
            dark = window_icon_values(main)
            self.assertEqual(program.invoke("set_window_icon", {"isDark": False}), ("ok", None))
            self.assertTrue(wait_until(lambda: window_icon_values(main) != dark, timeout=10),
                            "the light icon did not replace the dark one")
            self.assertEqual(window_icon_sizes(main), SIZES)
        finally:
            program.cleanup()


if __name__ == "__main__":
    unittest.main()
