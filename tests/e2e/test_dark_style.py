"""The desktop's dark style, as GNOME and KDE publish it (the desktop portal's Settings service,
org.freedesktop.appearance color-scheme), reaches the main page: read at start and followed while
the program runs, so "(prefers-color-scheme: dark)", the page's dark class (the theme preference
is "system") and the window icon follow the desktop. Each test runs the program on a private
session bus of its own, with a stand-in portal (pel-stand-in-portal, built with the tests) or with
none; without a portal a dark GTK theme still makes the page dark."""

import os
import subprocess
import unittest

from harness import (PrivateBus, Program, start_own_group, stop_group, wait_until,
                     window_icon_values, windows)

STAND_IN = os.path.join(os.environ.get("PEL_E2E_BUILD", ""), "tests", "e2e", "pel-stand-in-portal")

DARK = ("return matchMedia('(prefers-color-scheme: dark)').matches && "
        "document.documentElement.classList.contains('dark')")
LIGHT = ("return !matchMedia('(prefers-color-scheme: dark)').matches && "
         "!document.documentElement.classList.contains('dark')")

class StandInPortal:
    def __init__(self, bus, scheme, read_only=False):
        args = [STAND_IN, str(scheme)] + (["--read-only"] if read_only else [])
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus.address)
        self.process = start_own_group(args, env=env, stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "ready":
            self.stop()
            raise RuntimeError("the stand-in portal did not take the portal's name")

    def set(self, scheme):
        """A new color-scheme, announced with SettingChanged."""
        self.process.stdin.write("%d\n" % scheme)
        self.process.stdin.flush()
        assert self.process.stdout.readline().strip() == "changed %d" % scheme

    def stop(self):
        try:
            self.process.stdin.close()
            self.process.wait(timeout=10)
        except (OSError, subprocess.TimeoutExpired):
            stop_group(self.process)
        self.process.stdout.close()


class DarkStyle(unittest.TestCase):
    def setUp(self):
        self.bus = PrivateBus()
        self.portal = None
        self.program = None

    def tearDown(self):
        if self.program:
            self.program.cleanup()
        if self.portal:
            self.portal.stop()
        self.bus.stop()

    def start(self, env=None):
        self.program = Program(env=dict(env or {}, DBUS_SESSION_BUS_ADDRESS=self.bus.address))
        self.program.start()
        return self.program

    def page_is(self, state):
        return wait_until(lambda: self.program.script(state), timeout=30)

    def test_the_page_and_the_window_icon_follow_the_portal(self):
        self.portal = StandInPortal(self.bus, 1)  # prefer dark
        p = self.start()
        self.assertTrue(self.page_is(DARK), "the page is not dark with the desktop's dark style")
        main = wait_until(lambda: next((w for w, r in windows() if r == "main"), None), timeout=30)
        self.assertTrue(main, "no main window on the screen")
        dark = window_icon_values(main)

        self.portal.set(0)  # no preference: GTK's own (light) appearance
        self.assertTrue(self.page_is(LIGHT), "the page did not follow the desktop to light")
        self.assertTrue(wait_until(lambda: window_icon_values(main) != dark, timeout=10),
                        "the window icon did not follow the desktop to light")
        light = window_icon_values(main)
        self.portal.set(1)
        self.assertTrue(self.page_is(DARK), "the page did not follow the desktop back to dark")
        self.assertTrue(wait_until(lambda: window_icon_values(main) == dark, timeout=10),
                        "the window icon did not follow the desktop back to dark")
        self.portal.set(2)  # prefer light
        self.assertTrue(self.page_is(LIGHT), "the page did not follow the desktop's light style")

        # The two pictures seen are the page's dark and light icons.
        self.assertEqual(p.invoke("set_window_icon", {"isDark": True}), ("ok", None))
        self.assertTrue(wait_until(lambda: window_icon_values(main) == dark, timeout=10))
        self.assertEqual(p.invoke("set_window_icon", {"isDark": False}), ("ok", None))
        self.assertTrue(wait_until(lambda: window_icon_values(main) == light, timeout=10))

    def test_an_older_portal_is_read_at_start(self):
        # Version 1 has no ReadOne and nests the value in two variants; nothing changes later,
        # so only the read at start can make the page dark.
        self.portal = StandInPortal(self.bus, 1, read_only=True)
        self.start()
        self.assertTrue(self.page_is(DARK), "the older portal's dark style did not reach the page")

    def test_without_a_portal_a_dark_gtk_theme_still_counts(self):
        self.start(env={"GTK_THEME": "Adwaita:dark"})
        self.assertTrue(self.page_is(DARK), "the dark GTK theme did not reach the page")


if __name__ == "__main__":
    unittest.main()
