"""A quit never loses the last edit: a tag edit or a bulk tag edit made just before the program is
asked to end reaches the library file, whichever way it ends, and so do a sticker mark and a change
in the settings overlay (which waits for a pause before it is sent):

  second close   the close asked for twice in a row, as impatient users do: Ctrl+Q twice on the
                 keyboard, or the window manager's close (Alt+F4 under openbox) twice
  edit's task    the page's own close request in the same task as the edit, while the edit's tag
                 normalisation is still under way
  SIGTERM        what a session sends at logout, right after the edit (SIGINT and SIGHUP once
                 each as well)

The program must end by itself, and the file must hold the edit. The runs repeat for a library
size and a count taken from the environment, so the same test measures what CI only samples:

  PEL_E2E_QUIT_RUNS=20 PEL_E2E_QUIT_ITEMS=100,6000 PEL_E2E_FILES=test_quit.py \
    PEL_E2E_TIMEOUT=3600 tests/e2e/run.sh build

It prints one line per size, close and edit with the runs that kept the edit and how long the
program took to end, and adds them to <build>/e2e/quit-runs.txt.
"""

import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from harness import (BULK_EDIT, BULK_EDIT_IDS, STORE, TAG_EDIT, TAG_EDIT_IDS, Program, make_library,
                     report_runs, start_window_manager, stop_group, wait_until)

RUNS = int(os.environ.get("PEL_E2E_QUIT_RUNS", "1"))
SIZES = [int(n) for n in os.environ.get("PEL_E2E_QUIT_ITEMS", "100").split(",") if n.strip()]
BULK = 100  # items of a bulk edit
END_TIMEOUT = 60  # seconds for the program to end after the close (the shell's bound is 30)

# Each starts the edit and answers the ids it edits, without waiting for it.
STICKER_MARK = STORE + """
const item = store.gifs[Math.floor(store.gifs.length / 2)];
store.setSticker(item.id, !item.isSticker);
"""
# The settings overlay's hide-stickers switch, turned off again (see open_settings).
SETTINGS_CHANGE = "document.querySelector('.settings-hide-stickers').click();"
# Each edit: its script, what it answers, and whether the saved library kept it.
EDITS = {
    "tag edit": (TAG_EDIT, TAG_EDIT_IDS, "tag"),
    "bulk edit": (BULK_EDIT, BULK_EDIT_IDS, "tag"),
    "sticker mark": (STICKER_MARK, "return [item.id];", "sticker"),
    "settings change": (SETTINGS_CHANGE, "return [];", "settings"),
}
CLOSE_IN_TASK = "window.__PEL__.window.close();"
OPEN_SETTINGS = "window.dispatchEvent(new KeyboardEvent('keydown', { key: ',', ctrlKey: true }));"
SWITCH = "return document.querySelector('.settings-hide-stickers') !== null;"


def kept_edit(kind, snapshot, ids, tag):
    saved = {item["id"]: item for item in snapshot["gifs"]}
    if kind == "tag":
        return all(tag in saved[i]["tags"] for i in ids)
    if kind == "sticker":
        return all(saved[i].get("is_sticker") for i in ids)
    return snapshot["settings"].get("hide_stickers_from_all") is False


def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], check=True, capture_output=True,
                          text=True, timeout=30).stdout


class QuitKeepsTheLastEdit(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="pel-e2e-quit-")
        cls.libraries = {size: make_library(cls.root, size) for size in SIZES}
        # A window manager, for its close (Alt+F4), which asks the window as the close button does.
        cls.wm = start_window_manager()
        if not cls.wm:
            shutil.rmtree(cls.root, ignore_errors=True)
            raise unittest.SkipTest("openbox did not start")
        cls.results = []

    @classmethod
    def tearDownClass(cls):
        stop_group(cls.wm)
        shutil.rmtree(cls.root, ignore_errors=True)
        lines = ["%-6d %-24s %-10s kept %d of %d, ended after %.1f to %.1f s"
                 % (size, close, edit, kept, runs, min(ends), max(ends))
                 for size, close, edit, kept, runs, ends in cls.results]
        report_runs("quit-runs.txt", "quit runs (items, close, edit)", lines)

    # --- one run ----------------------------------------------------------------------------

    def start(self, size):
        home = tempfile.mkdtemp(prefix="pel-e2e-home-", dir=self.root)
        app = os.path.join(home, ".local", "share", "Pel Loma")
        os.makedirs(app)
        with open(os.path.join(app, "gif-library-snapshot.json"), "w") as f:
            json.dump(self.libraries[size], f)
        program = Program(home=home)
        try:
            program.start()
            ready = wait_until(lambda: program.script(
                STORE + "return store.gifs.length === arguments[0] && "
                "document.visibilityState === 'visible'", size) and
                self.roles(program) == ["main"], timeout=120)
            self.assertTrue(ready, "the library never showed")
        except BaseException:
            program.cleanup()
            shutil.rmtree(home, ignore_errors=True)
            raise
        return program

    @staticmethod
    def roles(program):
        return sorted(role for _, role in program.windows())

    def open_settings(self, program):
        """Opens the settings overlay and turns its hide-stickers switch on, until the library
        file holds it: the overlay has read the settings and saves them, so that turning the
        switch off again is an edit that a lost save would show."""
        program.page.execute_script(OPEN_SETTINGS)
        self.assertTrue(wait_until(lambda: program.script(SWITCH), timeout=60),
                        "the settings overlay never showed")
        sent = lambda: program.snapshot()["settings"].get("hide_stickers_from_all") is True
        for _ in range(3):  # a click while the overlay still reads its record counts for nothing
            program.page.execute_script(SETTINGS_CHANGE)
            if wait_until(sent, timeout=20):
                return
        self.fail("the settings overlay never saved its switch")

    def one_run(self, size, close, edit, number):
        """Starts the program on a library of `size` items, makes the edit, closes; answers
        (kept, seconds until the program ended)."""
        program = self.start(size)
        try:
            tag = "kept-%d-%d" % (number, time.monotonic_ns() % 100000)
            start_edit, answer, kind = EDITS[edit]
            if kind == "settings":
                self.open_settings(program)
            pids = program.program_pids()
            window = program.window("main") if close.startswith("second") else None
            if window:
                xdotool("windowactivate", "--sync", window)
                xdotool("windowfocus", "--sync", window)
            script = start_edit + (CLOSE_IN_TASK if close == "edit's task" else "") + answer
            ids = program.page.execute_script(script, tag, BULK)
            asked = time.monotonic()
            if close == "second close, Ctrl+Q":
                xdotool("key", "--delay", 40, "ctrl+q", "ctrl+q")
            elif close == "second close, Alt+F4":
                xdotool("key", "--delay", 40, "alt+F4", "alt+F4")
            elif close.startswith("SIG"):
                for pid in pids:
                    os.kill(pid, getattr(signal, close))
            ended = wait_until(lambda: not program.program_pids(), timeout=END_TIMEOUT)
            took = time.monotonic() - asked
            self.assertTrue(ended, "the program did not end (%s, %s)" % (close, edit))
            return kept_edit(kind, program.snapshot(), ids, tag), took
        finally:
            program.cleanup()
            shutil.rmtree(program.home, ignore_errors=True)

    def measure(self, closes, runs, sizes, edits=("tag edit", "bulk edit")):
        lost = []
        for size in sizes:
            for close in closes:
                for edit in edits:
                    outcomes = []
                    for number in range(runs):
                        # The keyboard's and the window manager's take turns, so that even one
                        # run of each edit meets both.
                        which = close
                        if close == "second close":
                            which = ("second close, Ctrl+Q", "second close, Alt+F4")[
                                (number + list(EDITS).index(edit)) % 2]
                        outcomes.append(self.one_run(size, which, edit, number))
                    kept = sum(1 for k, _ in outcomes if k)
                    self.results.append((size, close, edit, kept, runs,
                                         [t for _, t in outcomes]))
                    if kept < runs:
                        lost.append("%s after a %s at %d items: %d of %d lost"
                                    % (close, edit, size, runs - kept, runs))
        self.assertEqual(lost, [])

    def test_a_second_close_keeps_the_last_edit(self):
        self.measure(["second close"], RUNS, SIZES)

    def test_a_close_in_the_edits_own_task_keeps_it(self):
        self.measure(["edit's task"], RUNS, SIZES)

    def test_sigterm_keeps_the_last_edit(self):
        self.measure(["SIGTERM"], RUNS, SIZES)

    def test_a_sticker_mark_and_a_settings_change_survive_a_close(self):
        self.measure(["edit's task", "second close"], RUNS, SIZES[:1],
                     edits=["sticker mark", "settings change"])

    def test_sigint_and_sighup_quit_as_sigterm_does(self):
        self.measure(["SIGINT", "SIGHUP"], 1, SIZES[:1], edits=["tag edit"])


if __name__ == "__main__":
    unittest.main()
