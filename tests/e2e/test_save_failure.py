"""A failed save is never forgotten: with the library's folder full (a small tmpfs mounted as the
data folder, filled up) or read-only (a read-only bind mount of it), an edit shows a notice that
stays, with the save's reason; Ctrl+Q then asks before it quits without the edit ("Retry",
"Quit without saving", or "Cancel" and Escape back to the window); a second close while it asks
saves once more; SIGTERM never asks, tries once more, logs and ends. A failed save leaves the library file as it was, byte for byte.

The mounts need root (or the right to mount); without it the tests skip and say why.
"""

import errno
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
import uuid

from harness import (OUTPUT, STORE, Program, make_fixture_library, start_window_manager,
                     stop_group, wait_until)

FULL = "No space left on device (os error 28)"
READ_ONLY = "Read-only file system (os error 30)"
NOTICE = ("const n = document.querySelector('.pelo-save-notice');"
          "return n ? n.textContent.replace(/\\s+/g, ' ').trim() : null;")
QUESTION = ("const q = document.querySelector('.pelo-close-question [role=\"alertdialog\"]');"
            "return q ? document.getElementById(q.getAttribute('aria-labelledby'))"
            ".textContent.trim() : null;")
# Clicked a moment after the script has answered: the click may end the window, and the driver
# would lose the answer.
ANSWER = ("const b = document.querySelector(arguments[0]);"
          "if (!b) return false; setTimeout(() => b.click(), 300); return true;")
TRY_AGAIN = ".pelo-close-question__try"
ANSWERABLE = ("const b = document.querySelector('.pelo-close-question__try');"
              "return b !== null && !b.disabled;")
QUIT = ".pelo-close-question__quit"
CANCEL = ".pelo-close-question__cancel"
# Whether a toast on the screen covers the notice's Retry; null while no toast or notice shows.
RETRY_COVERED = """
const retry = document.querySelector('.pelo-save-notice__retry');
const toasts = [...document.querySelectorAll('.pelo-toast:not(.pelo-toast-unseen)')];
if (!retry || toasts.length === 0) return null;
const a = retry.getBoundingClientRect();
return toasts.some((toast) => {
  const b = toast.getBoundingClientRect();
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
});
"""
# The error toast a failed edit in the views raises (the store's own edit above raises none),
# through the toast layer's API.
ERROR_TOAST = ("document.querySelector('#app')._vnode.component.subTree.component.exposed"
               ".error('Failed to update tags', arguments[0]); return true;")
TAG_EDIT = STORE + """
const item = store.gifs[0];
store.updateGifTags(item.id, [...item.tags, arguments[0]]).catch(() => {});
return item.id;
"""
SAVE_FAILED_LINE = "[StoreAgent] Failed to save snapshot to "
TOAST_LIFE = 6  # seconds: an error toast is gone after 5
END_TIMEOUT = 60  # seconds for the program to end once it may


def run(*argv):
    return subprocess.run(argv, capture_output=True, text=True, timeout=60)


def mount_refusal():
    """Why this machine lets the test mount nothing, or None."""
    probe = tempfile.mkdtemp(prefix="pel-e2e-mount-")
    try:
        done = run("mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", probe)
        if done.returncode != 0:
            return "mounting a tmpfs is not allowed here: " + done.stderr.strip()
        run("umount", probe)
        return None
    except OSError as error:
        return "mount is not available: %s" % error
    finally:
        shutil.rmtree(probe, ignore_errors=True)


def unmount(path):
    if run("umount", path).returncode != 0:
        run("umount", "-l", path)


def fill(folder):
    """Writes a file into `folder` until its file system is full; answers its path."""
    path = os.path.join(folder, "filler")
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    try:
        for chunk in (b"\0" * 65536, b"\0"):
            try:
                while True:
                    os.write(fd, chunk)
            except OSError as error:
                if error.errno != errno.ENOSPC:
                    raise
    finally:
        os.close(fd)
    return path


def log_size():
    try:
        return os.path.getsize(os.path.join(OUTPUT, "webdriver.log"))
    except OSError:
        return 0


def log_since(offset):
    """What the programs wrote on standard error since `offset` (the driver's log holds it)."""
    with open(os.path.join(OUTPUT, "webdriver.log"), "rb") as f:
        f.seek(offset)
        return f.read().decode("utf-8", "replace")


class AFailedSaveIsNeverForgotten(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        reason = mount_refusal()
        if reason:
            raise unittest.SkipTest(reason)
        cls.wm = start_window_manager()  # so that Ctrl+Q reaches the focused window
        if not cls.wm:
            raise unittest.SkipTest("openbox did not start")

    @classmethod
    def tearDownClass(cls):
        stop_group(cls.wm)

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="pel-e2e-home-")
        self.mounts = []
        self.program = Program(home=self.home)
        self.program.library = make_fixture_library(self.home)
        self.data = self.program.app_folder()
        os.makedirs(self.data)

    def tearDown(self):
        self.program.cleanup()
        for path in reversed(self.mounts):
            unmount(path)
        shutil.rmtree(self.home, ignore_errors=True)

    # --- steps --------------------------------------------------------------------------------

    def mount(self, *argv):
        done = run("mount", *argv)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.mounts.append(argv[-1])

    def start(self, tmpfs=False):
        """Starts the program on a library of the two fixture GIFs (on a small tmpfs when
        `tmpfs`), and waits until it shows them."""
        if tmpfs:
            self.mount("-t", "tmpfs", "-o", "size=512k,mode=0700", "tmpfs", self.data)
        ids = [str(uuid.uuid4()), str(uuid.uuid4())]
        self.program.write_snapshot(self.program.fixture_items(ids, [["one"], []]))
        self.program.start()
        shown = wait_until(lambda: self.program.script(
            STORE + "return store.gifs.length === 2 && document.visibilityState === 'visible'"),
            timeout=120)
        self.assertTrue(shown, "the library never showed")

    def make_read_only(self):
        self.mount("--bind", self.data, self.data)
        self.mount("-o", "remount,bind,ro", self.data)

    def library_file(self):
        with open(os.path.join(self.data, "gif-library-snapshot.json"), "rb") as f:
            return f.read()

    def files(self):
        return sorted(name for name in os.listdir(self.data) if name != "filler")

    def edit_and_see_the_notice(self, reason):
        """Makes a tag edit that cannot be saved; answers (item id, tag) once the window says so,
        and checks that it keeps saying so after a toast would have gone."""
        tag = "kept-%d" % (time.monotonic_ns() % 100000)
        item = self.program.page.execute_script(TAG_EDIT, tag)
        wanted = "The library could not be saved: " + reason
        notice = wait_until(lambda: self.program.script(NOTICE), timeout=60)
        self.assertIsNotNone(notice, "no notice of the failed save")
        self.assertIn(wanted, notice)
        self.assertIn("Retry", notice)
        time.sleep(TOAST_LIFE)  # what is looked at: that the notice outlives a toast
        self.assertIn(wanted, self.program.script(NOTICE) or "")
        return item, tag

    def quit_by_keyboard(self):
        window = wait_until(lambda: self.program.window("main"), timeout=30)
        self.assertIsNotNone(window, "the main window is not on the screen")
        run("xdotool", "windowactivate", "--sync", window)
        run("xdotool", "windowfocus", "--sync", window)
        self.assertEqual(run("xdotool", "key", "ctrl+q").returncode, 0)

    def asked(self, reason):
        text = "The library could not be saved: " + reason
        return wait_until(lambda: self.program.script(QUESTION) == text, timeout=60)

    def answer(self, selector):
        self.assertTrue(self.program.page.execute_script(ANSWER, selector))

    def ended(self):
        return wait_until(lambda: not self.program.program_pids(), timeout=END_TIMEOUT)

    def saved_tags(self, item):
        saved = {i["id"]: i for i in self.program.snapshot()["gifs"]}
        return saved[item]["tags"]

    # --- tests --------------------------------------------------------------------------------

    def test_a_full_disk_asks_at_the_quit_and_saves_once_there_is_room(self):
        self.start(tmpfs=True)
        filler = fill(self.data)
        before, names = self.library_file(), self.files()
        item, tag = self.edit_and_see_the_notice(FULL)
        self.assertEqual((self.library_file(), self.files()), (before, names))

        self.quit_by_keyboard()
        self.assertTrue(self.asked(FULL), "Ctrl+Q did not ask")
        offset = log_size()
        self.answer(TRY_AGAIN)  # still full: asked again
        self.assertTrue(wait_until(lambda: SAVE_FAILED_LINE in log_since(offset), timeout=60),
                        "Try again did not save again")
        self.assertTrue(wait_until(lambda: self.program.script(ANSWERABLE), timeout=60))
        self.assertTrue(self.asked(FULL))
        self.assertTrue(self.program.program_pids(), "quit although the save failed")
        self.assertEqual((self.library_file(), self.files()), (before, names))

        os.remove(filler)
        self.answer(TRY_AGAIN)
        self.assertTrue(self.ended(), "the program did not end once saved")
        self.assertIn(tag, self.saved_tags(item))

    def test_a_read_only_folder_asks_and_quits_without_saving_when_told(self):
        self.start()
        self.make_read_only()
        before, names = self.library_file(), self.files()
        item, tag = self.edit_and_see_the_notice(READ_ONLY)
        self.quit_by_keyboard()
        self.assertTrue(self.asked(READ_ONLY), "Ctrl+Q did not ask")
        self.answer(QUIT)
        self.assertTrue(self.ended(), "Quit without saving did not quit")
        self.assertEqual((self.library_file(), self.files()), (before, names))
        self.assertNotIn(tag, self.saved_tags(item))

    def test_a_second_close_while_it_asks_saves_once_more(self):
        self.start(tmpfs=True)
        filler = fill(self.data)
        item, tag = self.edit_and_see_the_notice(FULL)
        self.quit_by_keyboard()
        self.assertTrue(self.asked(FULL), "Ctrl+Q did not ask")
        os.remove(filler)
        self.quit_by_keyboard()  # the window goes at once; the page saves once more
        asked_again = time.monotonic()
        self.assertTrue(self.ended(), "the program did not end")
        self.assertLess(time.monotonic() - asked_again, 25, "it waited for the shell's bound")
        self.assertIn(tag, self.saved_tags(item))

    def test_cancel_and_escape_go_back_to_the_window_and_a_later_quit_asks_again(self):
        self.start(tmpfs=True)
        filler = fill(self.data)
        tag = "kept-%d" % (time.monotonic_ns() % 100000)
        item = self.program.page.execute_script(TAG_EDIT, tag)
        self.assertIsNotNone(wait_until(lambda: self.program.script(NOTICE), timeout=60))
        # An edit's error toast comes with the notice, and leaves its Retry free.
        self.assertTrue(self.program.script(ERROR_TOAST, FULL))
        shown = wait_until(lambda: self.program.script(RETRY_COVERED) is not None, timeout=60)
        self.assertTrue(shown, "no toast beside the notice of the failed save")
        self.assertIs(self.program.script(RETRY_COVERED), False, "a toast covers the Retry")
        for way_back in ("Cancel", "Escape"):
            self.quit_by_keyboard()
            self.assertTrue(self.asked(FULL), "Ctrl+Q did not ask before " + way_back)
            if way_back == "Cancel":
                self.answer(CANCEL)
            else:
                run("xdotool", "key", "Escape")
            self.assertTrue(wait_until(lambda: self.program.script(QUESTION) is None, timeout=30),
                            way_back + " did not dismiss the question")
            time.sleep(3)  # nothing ends it afterwards
            self.assertTrue(self.program.program_pids(), way_back + " ended the program")
            self.assertIsNotNone(self.program.window("main"), way_back + " hid the window")
            self.assertIn(FULL, self.program.script(NOTICE) or "")
        # Each Ctrl+Q above asked anew, so the shell took each close back; once there is room,
        # the next one saves and ends.
        os.remove(filler)
        self.quit_by_keyboard()
        self.assertTrue(self.ended(), "the program did not end once saved")
        self.assertIn(tag, self.saved_tags(item))

    def test_sigterm_does_not_ask_it_tries_once_more_and_logs(self):
        self.start()
        self.make_read_only()
        before = self.library_file()
        self.edit_and_see_the_notice(READ_ONLY)
        offset = log_size()
        signalled = time.monotonic()
        for pid in self.program.program_pids():
            os.kill(pid, signal.SIGTERM)
        self.assertTrue(self.ended(), "the program did not end")
        took = time.monotonic() - signalled
        log = log_since(offset)
        # A question would have kept the window until the shell's bound (30 s).
        self.assertLess(took, 25, "it waited for the shell's bound:\n" + log)
        self.assertNotIn("did not finish closing in time", log)
        # The page's last try; a native command of the start-up that saves may have failed too.
        tries = [line for line in log.splitlines() if SAVE_FAILED_LINE in line]
        self.assertTrue(tries, "no save tried and logged:\n" + log)
        self.assertIn(READ_ONLY, tries[-1])
        self.assertEqual(self.library_file(), before)


if __name__ == "__main__":
    unittest.main()
