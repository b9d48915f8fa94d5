"""A logout loses no edit and ends the program at once, in both ways a desktop ends a session:

  session manager  the program takes part in the desktop's session: a session manager (a stand-in,
                   pel-stand-in-session, built with the tests, on a private session bus) that asks
                   whether the session may end right after an edit, as gnome-session does, is held
                   back (the program inhibits the logout) while the program saves and ends, and
                   then ends the session.
  whole group      a desktop stops a session by signalling all its processes at once: SIGTERM (or
                   SIGHUP, SIGINT) to the program and its web and network processes together, d ms
                   after an edit. The program must end within 2 s every time, and must keep the
                   edit whenever d is at least the hand-over time, HANDOVER_MS: the time an edit
                   lives only in the page before the native side has it (the page's process ends
                   with the signal and takes what it holds along).

The whole-group runs repeat for sizes, delays and signals from the environment, so the same test
measures what CI only samples (PEL_E2E_HANDOVER_MS set high keeps every delay from asserting the
edit, for a sweep):

  PEL_E2E_GROUP_RUNS=20 PEL_E2E_GROUP_ITEMS=100,6000 PEL_E2E_GROUP_DELAYS_MS=0,50,100,200,300,500 \\
    PEL_E2E_HANDOVER_MS=100000 PEL_E2E_FILES=test_logout.py PEL_E2E_TIMEOUT=36000 \\
    tests/e2e/run.sh build

It prints one line per size, signal, edit and delay with the runs that kept the edit, how long the
program took to end, and, for the kept ones, how long after the edit the native side began to
write the library file that holds it (the hand-over time and the making of the save's text), and
adds them to <build>/e2e/group-runs.txt.
"""

import ctypes
import os
import queue
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import threading
import time
import unittest

from harness import (BULK_EDIT, BULK_EDIT_IDS, TAG_EDIT, TAG_EDIT_IDS, PrivateBus, descendants,
                     make_library, report_runs, start_on_library, start_own_group, stop_group,
                     tagged_items, wait_until)

STAND_IN = os.path.join(os.environ.get("PEL_E2E_BUILD", ""), "tests", "e2e",
                        "pel-stand-in-session")

# The time an edit lives only in the page, in ms. With the page's save as it is, the save that
# carried an edit began at most 300 ms after it at 100 items and 520 ms at 6,000 (tag and bulk
# edits, just after the start; 20 runs each), and every edit older than 400 ms was kept in a sweep
# of 20 runs per delay. Lower it as the page hands edits over sooner.
HANDOVER_MS = int(os.environ.get("PEL_E2E_HANDOVER_MS", "600"))
RUNS = int(os.environ.get("PEL_E2E_GROUP_RUNS", "1"))
SIZES = [int(n) for n in os.environ.get("PEL_E2E_GROUP_ITEMS", "100").split(",") if n.strip()]
DELAYS_MS = [int(n) for n in os.environ.get("PEL_E2E_GROUP_DELAYS_MS",
                                            "0,%d" % HANDOVER_MS).split(",") if n.strip()]
SIGNALS = [s.strip() for s in os.environ.get("PEL_E2E_GROUP_SIGNALS", "SIGTERM").split(",")
           if s.strip()]
BULK = 100  # items of a bulk edit
END_WITHIN = 2.0  # seconds from the signal to the program's end
EDITS = {"tag edit": (TAG_EDIT, TAG_EDIT_IDS), "bulk edit": (BULK_EDIT, BULK_EDIT_IDS)}


class StandInSession:
    """The stand-in session manager on `bus`; its lines (see stand_in_session.cpp) are read as
    they come."""

    def __init__(self, bus):
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus.address)
        self.process = start_own_group([STAND_IN], env=env, stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()
        if self.expect(lambda line: line == "ready", timeout=30) is None:
            self.stop()
            raise RuntimeError("the stand-in session manager did not take its name")

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.strip())

    def expect(self, wanted, timeout):
        """The first line from now on for which `wanted` holds, or None when none comes in time."""
        until = time.monotonic() + timeout
        while True:
            try:
                line = self.lines.get(timeout=max(0.0, until - time.monotonic()))
            except queue.Empty:
                return None
            self.seen.append(line)
            if wanted(line):
                return line

    def logout(self):
        self.process.stdin.write("logout\n")
        self.process.stdin.flush()

    def stop(self):
        try:
            self.process.stdin.close()
            self.process.wait(timeout=10)
        except (OSError, subprocess.TimeoutExpired):
            stop_group(self.process)
        self.process.stdout.close()


class FolderWatch:
    """The moments (in time.monotonic()'s terms) at which files whose names hold `part` are made
    in `folder`, watched with inotify until stop()."""

    IN_CREATE = 0x100

    def __init__(self, folder, part):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0 or self.libc.inotify_add_watch(self.fd, folder.encode(), self.IN_CREATE) < 0:
            raise OSError(ctypes.get_errno(), "inotify")
        self.part = part.encode()
        self.seen = []
        self.stopping = False
        self.thread = threading.Thread(target=self._watch, daemon=True)
        self.thread.start()

    def _watch(self):
        while not self.stopping:
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if not ready:
                continue
            now = time.monotonic()
            data = os.read(self.fd, 65536)
            at = 0
            while at + 16 <= len(data):
                _, _, _, length = struct.unpack_from("iIII", data, at)
                name = data[at + 16:at + 16 + length].rstrip(b"\0")
                at += 16 + length
                if self.part in name:
                    self.seen.append(now)

    def stop(self):
        self.stopping = True
        self.thread.join()
        os.close(self.fd)
        return self.seen


class SessionManagerLogout(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="pel-e2e-logout-")
        self.bus = PrivateBus()
        self.session = None
        self.program = None

    def tearDown(self):
        if self.program:
            self.program.cleanup()
        if self.session:
            self.session.stop()
        self.bus.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def test_a_logout_waits_for_the_save_and_the_program_ends(self):
        self.session = StandInSession(self.bus)
        self.program = start_on_library(self.root, make_library(self.root, 100),
                                        env={"DBUS_SESSION_BUS_ADDRESS": self.bus.address})
        registered = self.session.expect(lambda l: l.startswith("registered "), timeout=30)
        self.assertTrue(registered and registered.split()[1].startswith("com.pelloma.pelloma"),
                        "the program did not register with the session manager: %s"
                        % self.session.seen)
        pids = self.program.program_pids()
        self.assertEqual(len(pids), 1)
        tag = "kept-at-logout"
        ids = self.program.page.execute_script(TAG_EDIT + TAG_EDIT_IDS, tag)

        asked = time.monotonic()
        self.session.logout()
        self.assertEqual(self.session.expect(lambda l: l.startswith("inhibited "), timeout=30),
                         "inhibited 1 Saving the library",
                         "the logout was not held back: %s" % self.session.seen)
        done = self.session.expect(lambda l: l in ("logout done", "end-session"), timeout=60)
        self.assertEqual(done, "end-session", self.session.seen)
        # The session goes on once the program has let it (it has saved), without a time-out.
        self.assertTrue(any(l in ("uninhibited 1", "gone " + registered.split()[1])
                            for l in self.session.seen), self.session.seen)
        self.assertEqual(self.session.expect(lambda l: l == "logout done", timeout=30),
                         "logout done", self.session.seen)
        self.assertFalse([l for l in self.session.seen if l.startswith("timed out")],
                         self.session.seen)
        self.assertTrue(wait_until(lambda: not self.program.program_pids(), timeout=30),
                        "the program did not end")
        took = time.monotonic() - asked
        self.assertLess(took, 10, "the program took %.1f s to end" % took)
        self.assertTrue(tagged_items(self.program.snapshot(), ids, tag),
                        "the edit did not reach the library file")


class WholeGroupSignal(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="pel-e2e-group-")
        cls.libraries = {size: make_library(cls.root, size) for size in SIZES}
        cls.results = []

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)
        lines = []
        for size, sig, edit, delay, outcomes in cls.results:
            kept = sum(1 for k, _, _ in outcomes if k)
            ends = [t for _, t, _ in outcomes]
            writes = sorted(w for _, _, w in outcomes if w is not None)
            line = "%-6d %-8s %-10s d=%-5d kept %2d of %2d, ended after %.2f to %.2f s" % (
                size, sig, edit, delay, kept, len(outcomes), min(ends), max(ends))
            if writes:
                line += ", its save began %d to %d ms after the edit (median %d)" % (
                    writes[0], writes[-1], writes[len(writes) // 2])
            lines.append(line)
        report_runs("group-runs.txt", "whole-group signal runs (items, signal, edit, delay; hand-over "
                    "%d ms)" % HANDOVER_MS, lines)

    def one_run(self, size, sig, edit, delay_ms, number):
        """Answers (kept, seconds from the signal to the end, ms from the edit to the start of the
        save that carried it, or None when it was lost)."""
        program = start_on_library(self.root, self.libraries[size])
        try:
            pids = program.program_pids()
            self.assertEqual(len(pids), 1)
            # The group as a logout finds it: the program and every process below it.
            group = pids + descendants(pids[0])
            watch = FolderWatch(program.app_folder(), ".tmp-")
            script, answer = EDITS[edit]
            tag = "kept-%d-%d" % (number, time.monotonic_ns() % 100000)
            # The edit begins between the call and its answer: the write is timed from the call,
            # the delay from the answer, so that either errs on the long side.
            asked = time.monotonic()
            ids = program.page.execute_script(script + answer, tag, BULK)
            edited = time.monotonic()
            time.sleep(max(0.0, edited + delay_ms / 1000 - time.monotonic()))
            for pid in group:
                try:
                    os.kill(pid, getattr(signal, sig))
                except ProcessLookupError:
                    pass
            signalled = time.monotonic()
            ended = wait_until(lambda: not program.program_pids(), timeout=60, interval=0.02)
            took = time.monotonic() - signalled
            self.assertTrue(ended, "the program did not end (%s, %s)" % (sig, edit))
            # The save that carried a kept edit is the last one begun before the signal (a save
            # the page makes after its start may come first, and the edit's waits for it).
            before = [t for t in watch.stop() if t < signalled]
            kept = tagged_items(program.snapshot(), ids, tag)
            write_ms = round((before[-1] - asked) * 1000) if kept and before else None
            return kept, took, write_ms
        finally:
            program.cleanup()
            shutil.rmtree(program.home, ignore_errors=True)

    def measure(self, signals, runs, sizes, delays, edits=tuple(EDITS)):
        faults = []
        for size in sizes:
            for sig in signals:
                for edit in edits:
                    for delay in delays:
                        outcomes = [self.one_run(size, sig, edit, delay, n) for n in range(runs)]
                        self.results.append((size, sig, edit, delay, outcomes))
                        slow = [t for _, t, _ in outcomes if t > END_WITHIN]
                        if slow:
                            faults.append("%s %d ms after a %s at %d items: %d of %d ended "
                                          "after more than %.0f s (up to %.1f s)"
                                          % (sig, delay, edit, size, len(slow), runs, END_WITHIN,
                                             max(slow)))
                        lost = sum(1 for k, _, _ in outcomes if not k)
                        if delay >= HANDOVER_MS and lost:
                            faults.append("%s %d ms after a %s at %d items: %d of %d lost"
                                          % (sig, delay, edit, size, lost, runs))
        self.assertEqual(faults, [])

    def test_the_program_ends_at_once_and_keeps_the_edits_handed_over(self):
        self.measure(SIGNALS, RUNS, SIZES, DELAYS_MS)

    def test_sighup_and_sigint_to_the_group_as_well(self):
        others = [s for s in ("SIGHUP", "SIGINT") if s not in SIGNALS]
        if others:
            self.measure(others, 1, SIZES[:1], [max(DELAYS_MS)], edits=["tag edit"])


if __name__ == "__main__":
    unittest.main()
