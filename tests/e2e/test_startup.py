"""The program's start-up as a user meets it: splash window, hand-over to the main window, a
command answered, an event delivered, local storage kept across a restart, a clean end."""

import threading
import time
import unittest

from selenium.webdriver.common.by import By

from harness import Program, ProgramTest, wait_until, window_roles


class StartUp(ProgramTest):
    def test_splash_hands_over_to_the_main_window(self):
        p = self.program
        self.assertEqual(p.script("return location.href"), "pel://localhost/index.html")
        self.assertEqual(p.script("return window.__PEL__.window.label"), "main")
        # The splash window is up first; the main page asks for the hand-over when it has started.
        shown = wait_until(lambda: p.script("return document.visibilityState") == "visible",
                           timeout=120)
        self.assertTrue(shown, "the main window was never shown")
        self.assertTrue(wait_until(lambda: "splashscreen" not in window_roles(), timeout=120),
                        "the splash window stayed open")
        self.assertIn("main", window_roles())
        self.assertEqual(p.page.find_element(By.ID, "app").tag_name.lower(), "div")
        time.sleep(0.5)  # let the page paint before the picture
        p.screenshot("e2e-main")

    def test_a_command_is_answered_and_an_event_arrives(self):
        p = self.program
        self.assertEqual(p.invoke("get_current_version"), ("ok", "1.26.22"))
        # The window icon from the resource folder's pictures, decoded and handed to the window.
        self.assertEqual(p.invoke("set_window_icon", {"isDark": True}), ("ok", None))
        kind, text = p.invoke("no_such_command")
        self.assertEqual(kind, "err")
        self.assertIn("no_such_command", text)
        # open_settings_window sends menu-open-settings to every listening page.
        # Sent only once the listener is in place.
        listening = p.page.execute_async_script(
            "const done = arguments[arguments.length - 1]; window.__e2eEvents = [];"
            "window.__PEL__.listen('menu-open-settings', (e) => window.__e2eEvents.push(e))"
            "  .then(() => done(true), (e) => done(String(e)));")
        self.assertIs(listening, True)
        self.assertEqual(p.invoke("open_settings_window", {"focusUpdates": True}), ("ok", None))
        events = wait_until(lambda: p.script("return window.__e2eEvents.length && window.__e2eEvents"))
        self.assertEqual(events, [{"event": "menu-open-settings", "payload": True}])


    def test_closing_the_last_window_ends_the_program(self):
        p = self.program
        wait_until(lambda: "splashscreen" not in window_roles(), timeout=120)
        self.assertTrue(p.program_pids(), "the program is not running under the driver")
        p.script("window.__PEL__.window.close()")
        self.assertTrue(wait_until(lambda: not p.program_pids(), timeout=120),
                        "the program did not end with its last window")


    def test_restart_starts_the_program_again(self):
        p = self.program
        self.assertTrue(wait_until(lambda: "splashscreen" not in window_roles(), timeout=120))
        before = p.program_pids()
        p.script("window.__PEL__.invoke('restart_app')")
        # The same process starts over: its splash window comes back, then hands over again.
        self.assertTrue(wait_until(lambda: "splashscreen" in window_roles(), timeout=120),
                        "no new start after restart_app")
        self.assertEqual(p.program_pids(), before)
        self.assertTrue(wait_until(lambda: window_roles() == ["main"], timeout=120))


class Restart(unittest.TestCase):
    def test_local_storage_is_kept_across_a_restart(self):
        first = Program()
        try:
            first.start()
            first.script("localStorage.setItem('pel-e2e-kept', 'yes');")
            # Local storage is written by the web process a moment later (later under load).
            self.assertTrue(wait_until(lambda: first.stored("pel-e2e-kept")),
                            "local storage was never written")
            first.stop()
            second = Program(home=first.home)
            with second:
                self.assertEqual(second.script("return localStorage.getItem('pel-e2e-kept')"), "yes")
        finally:
            first.cleanup()


class Splash(unittest.TestCase):
    def test_splash_window_comes_first(self):
        program = Program()
        seen = []
        try:
            # The driver starts the program; meanwhile watch the screen for the splash window.
            starter = threading.Thread(target=program.start)
            starter.start()
            roles = wait_until(lambda: window_roles() or None, timeout=120, interval=0.05)
            seen = roles or []
            starter.join()
            self.assertEqual(seen[:1], ["splashscreen"], "the first window on the screen")
            self.assertNotIn("main", seen)  # the main window starts hidden
        finally:
            program.cleanup()


if __name__ == "__main__":
    unittest.main()
