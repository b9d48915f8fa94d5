"""One program at a time: a second start on the same library hands over to the running program,
which comes to the front, and ends without a window and without touching the library's file; an
edit made in the first program before and after it is kept. A start while the program is closing
is not lost: it waits for the closing program to end and then shows the library, with the edit the
closing program saved last. Without a session bus the lock file stops the second copy, and so does
a lock file that cannot be taken. A start whose HOME alone points elsewhere is another library, and
opens it beside the first.

The closing program's library has PEL_E2E_CLOSING_ITEMS items (100 by default)."""

import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

from harness import (BINARY, STORE, Program, make_library, start_on_library, start_own_group,
                     wait_until, window_roles)

SNAPSHOT = "gif-library-snapshot.json"
NO_BUS = "unix:path=/nonexistent/pel-e2e-no-session-bus"
CLOSING_ITEMS = int(os.environ.get("PEL_E2E_CLOSING_ITEMS", "100"))
HOLD_MS = 8000  # how long the closing program's page takes to close, in ms
# Seconds for a start while closing to show its window: the close, then a start.
SECOND_START_TIMEOUT = HOLD_MS // 1000 + 90

# Holds the main window's close back for arguments[1] ms, as a page with a long last save does,
# and then makes an edit (tag arguments[0] on the middle item) before it lets the window close;
# until then every close request is held back. Answers the item's id.
HOLD_THE_CLOSE = STORE + """
const [tag, ms, done] = arguments;
const item = store.gifs[Math.floor(store.gifs.length / 2)];
let holding = true;
let unlisten = null;
unlisten = await window.__PEL__.window.onCloseRequested((event) => {
  if (!holding) return;
  event.preventDefault();
  if (window.closeHeld) return;
  window.closeHeld = true;
  setTimeout(async () => {
    await store.updateGifTags(item.id, [...item.tags, tag]);
    holding = false;
    unlisten();
    await window.__PEL__.window.close();
  }, ms);
});
done(item.id);
"""


def add_folder_and_tag(program, tag):
    """Adds the fixture folder and tags one GIF through the page's own store, as the add-folder
    step and the tag editor do; answers when the library file holds the tag."""
    done = program.page.execute_async_script(
        "const finish = arguments[arguments.length - 1];" + STORE +
        "(async () => {"
        "  const folder = {id: crypto.randomUUID(), path: arguments[0],"
        "                  dateAdded: new Date().toISOString(), lastScan: null, error: null};"
        "  store.indexedFolders.push(folder);"
        "  await store.saveSnapshot();"
        "  await store.scanNewFolders([folder]);"
        "  while (store.gifs.length < 2) await new Promise((r) => setTimeout(r, 100));"
        "  await store.updateGifTags(store.gifs[0].id, [arguments[1]]);"
        "  return true;"
        "})().then(finish, (e) => finish(String(e)));", program.library, tag)
    return done is True and wait_until(lambda: tagged(program.snapshot(), tag), timeout=30)


def tagged(snapshot, tag):
    return bool(snapshot) and any(tag in item.get("tags", []) for item in snapshot["gifs"])


def file_state(path):
    if not os.path.exists(path):
        return None
    stat = os.stat(path)
    with open(path, "rb") as f:
        return f.read(), stat.st_mtime_ns, stat.st_ino


def settled_file_state(path, quiet=2.0):
    """The file's state once the first program has stopped writing it (its page saves again a
    moment after an edit, e.g. the new tag's decoration) for `quiet` seconds."""
    last, since = file_state(path), time.monotonic()
    until = since + 60
    while time.monotonic() < until:
        time.sleep(0.2)
        now = file_state(path)
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= quiet:
            return now
    raise AssertionError("the library file kept changing")


def second_start(program):
    """The program started again as a user would, on the first one's library. A second start
    that does not end is stopped with everything it started, and fails the test."""
    process = subprocess.Popen([BINARY], env=program.environment(), stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, start_new_session=True)
    if os.environ.get("PEL_E2E_PIDFILE"):
        with open(os.environ["PEL_E2E_PIDFILE"], "a") as f:
            f.write("%d\n" % process.pid)
    try:
        stdout, stderr = process.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        stdout, stderr = process.communicate()
        raise AssertionError("the second start kept running: " + stderr)
    return subprocess.CompletedProcess(process.args, process.returncode, stdout, stderr)


def page_has_focus(program):
    return program.script("return document.hasFocus()")


def running_programs():
    """The pids of every process of the program under test on this machine."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.path.realpath("/proc/%s/exe" % entry) == os.path.realpath(BINARY):
                    found.append(int(entry))
            except OSError:
                continue
    return found


class SingleInstance(unittest.TestCase):
    def test_a_second_start_raises_the_first_and_loses_nothing(self):
        first = Program()
        try:
            first.start()
            self.assertTrue(wait_until(lambda: window_roles() == ["main"], timeout=30))
            self.assertTrue(add_folder_and_tag(first, "kept-by-the-first"))
            # Another window takes the focus, so the hand-over has something to do.
            self.assertEqual(first.invoke("open_help_window"), ("ok", None))
            self.assertTrue(wait_until(lambda: "help" in window_roles(), timeout=30))
            self.assertTrue(wait_until(lambda: page_has_focus(first) is False, timeout=30))
            path = os.path.join(first.app_folder(), SNAPSHOT)
            before = settled_file_state(path)

            second = second_start(first)
            self.assertEqual(second.returncode, 0, second.stderr)
            # The first program's main window has the focus again; no window was added.
            self.assertTrue(wait_until(lambda: page_has_focus(first) is True, timeout=30),
                            "the running program was not brought to the front")
            self.assertEqual(sorted(window_roles()), ["help", "main"])
            self.assertEqual(file_state(path), before)
            self.assertEqual(len(first.program_pids()), 1)

            # The first program goes on; its next save keeps what it had.
            first.page.execute_async_script(
                "const finish = arguments[arguments.length - 1];" + STORE +
                "store.setSortOption('NameAscending').then(() => finish(true));")
            self.assertTrue(wait_until(
                lambda: (first.snapshot() or {}).get("sort_preference") == "NameAscending",
                timeout=30))
            self.assertTrue(tagged(first.snapshot(), "kept-by-the-first"))
        finally:
            first.cleanup()

    def test_without_a_session_bus_the_lock_file_stops_a_second_copy(self):
        first = Program(env={"DBUS_SESSION_BUS_ADDRESS": NO_BUS})
        try:
            first.start()
            self.assertTrue(wait_until(lambda: window_roles() == ["main"], timeout=30))
            self.assertTrue(add_folder_and_tag(first, "kept-without-a-bus"))
            path = os.path.join(first.app_folder(), SNAPSHOT)
            before = settled_file_state(path)

            second = second_start(first)
            self.assertEqual(second.returncode, 0, second.stderr)
            lines = second.stderr.splitlines()
            self.assertEqual(len(lines), 1, second.stderr)
            self.assertIn("already running", lines[0])
            self.assertEqual(window_roles(), ["main"])
            self.assertEqual(file_state(path), before)
            self.assertTrue(tagged(first.snapshot(), "kept-without-a-bus"))
        finally:
            first.cleanup()

    def test_without_a_session_bus_a_lock_that_cannot_be_taken_stops_a_second_copy(self):
        first = Program(env={"DBUS_SESSION_BUS_ADDRESS": NO_BUS})
        try:
            first.start()
            self.assertTrue(wait_until(lambda: window_roles() == ["main"], timeout=30))
            # A sync tool puts a folder where the running copy's lock file was.
            lock = os.path.join(first.app_folder(), "pel-loma.lock")
            os.remove(lock)
            os.mkdir(lock)

            second = second_start(first)
            self.assertEqual(second.returncode, 0, second.stderr)
            lines = second.stderr.splitlines()
            self.assertEqual(len(lines), 1, second.stderr)
            self.assertIn("does not start: the lock file " + lock +
                          " cannot be taken (a folder is in its place)", lines[0])
            self.assertEqual(window_roles(), ["main"])
            self.assertEqual(len(first.program_pids()), 1)
        finally:
            first.cleanup()

    def test_a_start_with_only_home_changed_opens_the_other_library(self):
        # Neither program is given XDG_DATA_HOME: each library's folder follows its HOME alone,
        # as with `HOME=/other pel-loma`, and neither HOME is the account's home.
        first = Program(env={"XDG_DATA_HOME": None})
        other_home = tempfile.mkdtemp(prefix="pel-e2e-home-")
        log = tempfile.TemporaryFile(mode="w+")
        second = None
        try:
            first.start()
            self.assertTrue(wait_until(lambda: window_roles() == ["main"], timeout=30))
            env = first.environment()
            env["HOME"] = other_home
            second = start_own_group([BINARY], env=env, stdout=subprocess.DEVNULL,
                                     stderr=log)
            self.assertTrue(
                wait_until(lambda: window_roles() == ["main", "main"] or second.poll() is not None,
                           timeout=120))
            log.seek(0)
            self.assertIsNone(second.poll(), "the second start ended: " + log.read())
            self.assertEqual(window_roles(), ["main", "main"])
            other_folder = os.path.join(other_home, ".local", "share", "Pel Loma")
            self.assertTrue(os.path.exists(os.path.join(other_folder, "pel-loma.lock")))
            self.assertEqual(len(first.program_pids()), 1)

            # The second program quits on its own, as a logout asks it to; the first goes on.
            os.kill(second.pid, signal.SIGTERM)
            self.assertEqual(second.wait(timeout=60), 0)
            self.assertTrue(wait_until(lambda: window_roles() == ["main"], timeout=30))
            self.assertEqual(len(first.program_pids()), 1)
        finally:
            if second is not None:
                try:
                    os.killpg(second.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                second.wait()
            log.close()
            first.cleanup()
            shutil.rmtree(other_home, ignore_errors=True)


class StartWhileClosing(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="pel-e2e-closing-")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def test_a_start_while_the_program_closes_waits_for_it_and_shows_the_library(self):
        first = start_on_library(self.root, make_library(self.root, CLOSING_ITEMS))
        second = None
        try:
            tag = "saved-while-closing"
            item = first.page.execute_async_script(
                "(async () => {" + HOLD_THE_CLOSE + "})();", tag, HOLD_MS)
            first.page.execute_script("window.__PEL__.window.close();")
            self.assertTrue(wait_until(lambda: first.script("return window.closeHeld"),
                                       timeout=30), "the close was not held back")
            self.assertEqual(len(first.program_pids()), 1)

            # Started as the desktop's launcher would, with a driver of its own. A start that
            # hands over and ends leaves the driver waiting for it, so the wait is bounded here.
            second = Program(home=first.home)
            started = {}

            def start():
                try:
                    started["ok"] = second.start()
                except Exception as error:
                    started["error"] = error

            starting = threading.Thread(target=start, daemon=True)
            starting.start()
            starting.join(timeout=SECOND_START_TIMEOUT)
            self.assertIn("ok", started, "the start while closing never showed a window: %s"
                          % started.get("error", "no answer in %d s" % SECOND_START_TIMEOUT))
            self.assertEqual(first.program_pids(), [], "the closing program still runs")
            self.assertTrue(wait_until(lambda: second.script(
                STORE + "return store.gifs.length === arguments[0] && "
                "document.visibilityState === 'visible'", CLOSING_ITEMS) and
                [role for _, role in second.windows()] == ["main"], timeout=120),
                "the second start did not show the library")
            # It read the library once the closing program had saved its last edit.
            self.assertTrue(second.script(
                STORE + "return store.gifs.find((g) => g.id === arguments[0])"
                ".tags.includes(arguments[1])", item, tag))
            self.assertTrue(tagged(first.snapshot(), tag))
            self.assertEqual(running_programs(), second.program_pids())
            self.assertEqual(len(second.program_pids()), 1)
        finally:
            if second:
                second.cleanup()
            first.cleanup()


if __name__ == "__main__":
    unittest.main()
