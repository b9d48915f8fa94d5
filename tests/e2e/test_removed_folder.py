"""A folder removed while a run reads it stays removed: none of its files come back as items, in
the page or in the library file, whether the run is the new folder's own scan, a Refresh or the
settings' full re-index.

Each run starts the program on a fresh library of two folders made here (KEPT, which stays, and
the folder under test, with files the library does not know yet), starts the run in the page as
the view that offers it does, and removes the folder d ms later as the sidebar's remove does (the
folder and its items leave the library, then the library is saved). Once the run has ended and
the page and the file have stayed unchanged a moment, neither may hold an item of that folder.
Runs and sizes come from the environment:

  PEL_E2E_REMOVED_DELAYS_MS  the delays in ms (default 10, 100 and 200)
  PEL_E2E_REMOVED_FILES      files in the removed folder (default 1500)
  PEL_E2E_REMOVED_RUNS       runs of each run kind and delay (default 1)
"""

import os
import shutil
import tempfile
import time
import unittest
import uuid

from harness import STORE, library_snapshot, start_on_library, tiny_gif, wait_until


def listed(name, default):
    text = os.environ.get(name, "")
    return [int(v) for v in text.split(",") if v.strip()] if text.strip() else default


DELAYS = listed("PEL_E2E_REMOVED_DELAYS_MS", [10, 100, 200])
FILES = int(os.environ.get("PEL_E2E_REMOVED_FILES", "1500"))
RUNS = int(os.environ.get("PEL_E2E_REMOVED_RUNS", "1"))
KEPT = 20  # items of the folder that stays
KNOWN = 20  # files of the removed folder the library holds before the run (Refresh, re-index)
SETTLE_TIMEOUT = 300  # s for the run to end
QUIET = 1.5  # s the page and the file must stay unchanged


def items_of(folder, names, data):
    """Indexed library items (native form) for files `names` written into `folder`."""
    os.makedirs(folder, exist_ok=True)
    items = []
    for i, name in enumerate(names):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        items.append({
            "id": str(uuid.uuid4()), "file_path": path, "file_name": name,
            "file_size": len(data), "date_added": "2024-01-01T00:00:%02dZ" % (i % 60),
            "title": name, "tags": [], "usage_count": 0, "file_type": "gif",
            "width": 4, "height": 4, "frame_count": 2, "duration_ms": 200,
            "has_transparency": False, "is_sticker": False, "indexed": True,
        })
    return items


# Starts the run, and removes the folder at `arguments[1]` `arguments[2]` ms later, as the sidebar
# does; answers at once. window.__removal says whether the run was still under way then.
START = STORE + """
const [kind, path, delay] = arguments;
const folderOf = () => store.indexedFolders.find((f) => f.path === path);
window.__removal = null;
const remove = () => {
  const folder = folderOf();
  window.__removal = { duringRun: store.isIndexing, found: !!folder };
  if (!folder) return;
  store.removeFolder(folder.id);
  store.saveSnapshot();
};
if (kind === 'scan') {
  const folder = { id: crypto.randomUUID(), path, dateAdded: new Date().toISOString(),
                   lastScan: null, error: null };
  store.addFolder(folder).then(() => {
    store.scanNewFolders([folder]);
    setTimeout(remove, delay);
  });
} else {
  if (kind === 'refresh') store.syncIndexIfNewGifs();
  else store.reindexAllFolders();
  setTimeout(remove, delay);
}
"""

# What the page holds of the folder: [folders listed at the path, items inside it, all items].
PAGE = STORE + """
const prefix = arguments[0] + '/';
return [store.indexedFolders.filter((f) => f.path === arguments[0]).length,
        store.gifs.filter((g) => g.filePath.startsWith(prefix)).length, store.gifs.length,
        store.isIndexing];
"""


class RemovedFolder(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="pel-e2e-removed-")
        cls.data = tiny_gif()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def start(self, kind):
        """The program on a library of KEPT and (but for the new folder's scan) the folder under
        test with KNOWN of its files; answers (program, the folder's path, its place)."""
        place = tempfile.mkdtemp(prefix="lib-", dir=self.root)
        kept = items_of(os.path.join(place, "kept"), ["k%03d.gif" % i for i in range(KEPT)],
                        self.data)
        folder = os.path.join(place, "removed")
        snapshot = library_snapshot(os.path.join(place, "kept"), kept)
        if kind != "scan":
            known = items_of(folder, ["known%03d.gif" % i for i in range(KNOWN)], self.data)
            snapshot["gifs"] += known
            snapshot["indexed_folders"].append({
                "id": str(uuid.uuid4()), "path": folder, "date_added": "2024-01-01T00:00:00Z",
                "last_scan": None, "error": None})
        program = start_on_library(place, snapshot)
        # The files the run finds: written once the program has started, so that nothing but the
        # run reads them.
        items_of(folder, ["new%04d.gif" % i for i in range(FILES)], self.data)
        return program, folder, place

    def settled(self, program, folder):
        """(page, file) once the run has ended and both stayed unchanged for QUIET s."""
        def steady():
            page = program.script(PAGE, folder)
            stored = program.snapshot() or {}
            if page[3]:
                return None
            time.sleep(QUIET)
            again = program.script(PAGE, folder)
            return (page, stored) if again == page and (program.snapshot() or {}) == stored \
                else None
        return wait_until(steady, timeout=SETTLE_TIMEOUT)

    def check(self, kind, delay):
        program, folder, place = self.start(kind)
        try:
            program.script(START, kind, folder, delay)
            result = self.settled(program, folder)
            self.assertIsNotNone(result, "the %s never settled" % kind)
            page, stored = result
            removal = program.script("return window.__removal")
            self.assertTrue(removal and removal["found"],
                            "%s: the folder was not there to remove: %s" % (kind, removal))
            prefix = folder + "/"
            in_file = [g["file_path"] for g in stored.get("gifs", [])
                       if g["file_path"].startswith(prefix)]
            folders = [f for f in stored.get("indexed_folders", []) if f["path"] == folder]
            what = "%s, removed %d ms in (run under way: %s)" % (kind, delay,
                                                                  removal["duringRun"])
            self.assertEqual(page[:2], [0, 0], "%s: the page holds %d of its items" % (
                what, page[1]))
            self.assertEqual((len(folders), len(in_file)), (0, 0),
                             "%s: the file holds %d of its items" % (what, len(in_file)))
            self.assertEqual(page[2], KEPT, "%s: the kept folder's items" % what)
        finally:
            program.cleanup()
            shutil.rmtree(place, ignore_errors=True)

    def cases(self, kind):
        for delay in DELAYS:
            for _ in range(RUNS):
                with self.subTest(kind=kind, delay=delay):
                    self.check(kind, delay)

    def test_a_new_folder_removed_during_its_own_scan(self):
        self.cases("scan")

    def test_a_folder_removed_during_a_refresh(self):
        self.cases("refresh")

    def test_a_folder_removed_during_a_full_reindex(self):
        self.cases("reindex")


if __name__ == "__main__":
    unittest.main()
