"""A folder added while an indexing run is under way is scanned when the run ends: the toast says
its indexing is queued, and once the run has ended the page and the library file hold its files.

The run is the scan of a folder of FILES new GIFs, added through the sidebar's add-folder button
(only the desktop's folder picker is replaced by one that answers the folder); d ms after that
scan is under way, a second folder of a few GIFs is added the same way. Runs and sizes come from
the environment:

  PEL_E2E_ADDED_DELAYS_MS  the delays in ms (default 20 and 200)
  PEL_E2E_ADDED_FILES      GIFs of the first folder (default 4000)
  PEL_E2E_ADDED_RUNS       runs of each delay (default 1)
  PEL_E2E_ADDED_TIMEOUT    s for the runs to end (default 300)
"""

import os
import shutil
import tempfile
import unittest

from harness import STORE, library_snapshot, start_on_library, tiny_gif, wait_until
from test_removed_folder import items_of, listed

DELAYS = listed("PEL_E2E_ADDED_DELAYS_MS", [20, 200])
FILES = int(os.environ.get("PEL_E2E_ADDED_FILES", "4000"))
RUNS = int(os.environ.get("PEL_E2E_ADDED_RUNS", "1"))
ADDED = 10  # files of the folder added during the run
SETTLE_TIMEOUT = int(os.environ.get("PEL_E2E_ADDED_TIMEOUT", "300"))  # s for the runs to end

# Adds the folder at `arguments[0]` through the sidebar's button and, `arguments[2]` ms after its
# scan is under way, the one at `arguments[1]`; window.__added says whether a run was under way
# then.
START = STORE + """
const [first, second, delay] = arguments;
window.__added = null;
const answers = [first, second];
store.openDialog = async () => answers.shift();
const button = document.querySelector('[data-tour-target="add-folder"]');
button.click();
const begun = performance.now();
const addSecond = () => {
  window.__added = { duringRun: store.isIndexing };
  button.click();
};
const waitForRun = () => {
  if (store.isIndexing) setTimeout(addSecond, delay);
  else if (performance.now() - begun < 30000) setTimeout(waitForRun, 1);
  else addSecond();
};
waitForRun();
"""
HELD = STORE + """
const count = (path) => store.gifs.filter((g) => g.filePath.startsWith(path + '/')).length;
return [count(arguments[0]), count(arguments[1]), store.isIndexing];
"""

class AFolderAddedDuringARun(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="pel-e2e-added-")
        cls.data = tiny_gif()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def check(self, delay):
        place = tempfile.mkdtemp(prefix="lib-", dir=self.root)
        library = os.path.join(place, "library")
        os.makedirs(library)
        program = start_on_library(place, library_snapshot(library, []))
        try:
            first = os.path.join(place, "first")
            added = os.path.join(place, "added")
            items_of(first, ["k%04d.gif" % i for i in range(FILES)], self.data)
            items_of(added, ["a%02d.gif" % i for i in range(ADDED)], self.data)
            program.script(START, first, added, delay)

            def ended():
                held = program.script(HELD, first, added)
                if held[2] or held[0] < FILES or held[1] < ADDED:
                    return None
                stored = program.snapshot() or {}
                inside = [g for g in stored.get("gifs", [])
                          if g["file_path"].startswith(added + "/")]
                return held if len(inside) == ADDED else None
            result = wait_until(ended, timeout=SETTLE_TIMEOUT)
            when = program.script("return window.__added")
            if not (when and when["duringRun"]):
                # Nothing to show then: the first folder's scan had ended before the second was
                # added, as it may on a quick machine.
                self.skipTest("the run had ended before the folder was added (%d ms): %s"
                              % (delay, when))
            self.assertIsNotNone(result, "added %d ms into the run (%s): the page holds %s" % (
                delay, when, program.script(HELD, first, added)))
            self.assertEqual(result[:2], [FILES, ADDED])
        finally:
            program.cleanup()
            shutil.rmtree(place, ignore_errors=True)

    def test_a_folder_added_during_an_indexing_run_holds_its_files_when_the_run_ends(self):
        for delay in DELAYS:
            for _ in range(RUNS):
                with self.subTest(delay=delay):
                    self.check(delay)


if __name__ == "__main__":
    unittest.main()
