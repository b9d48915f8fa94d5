"""Library scans as a user starts them in the main window: adding a folder that lies inside a
library folder, or around one, records no file a second time; a re-index with "Preview images"
from the settings ends with every item indexed and with its preview again.

The add-folder step is the sidebar's own button; only the system's folder picker is replaced by
one that answers the folder the test names (the picker is the desktop's, not the program's)."""

import os
import time
import unittest

from harness import STORE, ProgramTest, ask_full_reindex, draw_gif, wait_until


class LibraryScans(ProgramTest):
    def add_folder(self, path):
        """Adds a folder through the sidebar's add-folder button; answers once its scan and the
        indexing after it have ended and the library file holds the result."""
        p = self.program
        clicked = p.script(
            STORE + "store.openDialog = async () => arguments[0];"
            "const button = document.querySelector('[data-tour-target=\"add-folder\"]');"
            "if (!button) return false; button.click(); return true;", path)
        self.assertTrue(clicked, "no add-folder button")
        scanned = wait_until(lambda: p.script(
            STORE + "const f = store.indexedFolders.find((x) => x.path === arguments[0]);"
            "return !!f && !!f.lastScan && !store.isIndexing &&"
            " store.gifs.every((g) => g.indexed !== false);", path), timeout=120)
        self.assertTrue(scanned, "the scan of %s never ended" % path)

    def stored_items(self):
        return (self.program.snapshot() or {}).get("gifs", [])

    def settled_file(self, count):
        """The library file's items once it holds `count` indexed items and stays so."""
        def steady():
            items = self.stored_items()
            if len(items) != count or not all(i.get("indexed") for i in items):
                return None
            time.sleep(0.5)
            return items if self.stored_items() == items else None
        return wait_until(steady, timeout=60) or self.stored_items()

    def test_a_folder_inside_or_around_a_library_folder_adds_no_file_twice(self):
        p = self.program
        wait_until(lambda: p.script(STORE + "return !!store && store.indexedFolders.length === 0"))
        library = os.path.join(p.home, "Pictures", "lib")
        names = ["a.gif", "b.gif", "c.gif", os.path.join("sub", "d.gif"),
                 os.path.join("sub", "e.gif")]
        for i, name in enumerate(names):
            draw_gif(os.path.join(library, name), "rgb(%d,0,0)" % (40 * i + 40))

        self.add_folder(library)
        self.assertEqual(len(self.settled_file(5)), 5)
        first = sorted(p.script(STORE + "return store.gifs.map((g) => g.id)"))

        self.add_folder(os.path.join(library, "sub"))  # inside the library folder
        self.add_folder(os.path.join(p.home, "Pictures"))  # around it, with the fixtures' 2 GIFs
        items = self.settled_file(7)
        paths = [item["file_path"] for item in items]
        self.assertEqual(len(paths), len(set(paths)), "a file is recorded twice: %s" % paths)
        self.assertEqual(sorted(paths), sorted(
            [os.path.join(library, n) for n in names] +
            [os.path.join(p.library, n) for n in ("red dot.gif", "red dot copy.gif")]))
        # The files already known keep their items; the page shows each file once.
        ids = p.script(STORE + "return store.gifs.map((g) => g.id)")
        self.assertTrue(set(first) <= set(ids))
        self.assertEqual(len(ids), 7)
        shown = p.script(STORE + "store.search('d.gif'); return store.filteredGifs.length")
        self.assertEqual(shown, 1)

    def test_a_reindex_with_preview_images_gives_every_item_its_preview_back(self):
        p = self.program
        wait_until(lambda: p.script(STORE + "return !!store && store.indexedFolders.length === 0"))
        self.add_folder(p.library)
        before = self.settled_file(2)
        self.assertTrue(all(i.get("preview_path") for i in before), before)
        for item in before:  # previews gone bad: the re-index is there to make them again
            os.remove(item["preview_path"])

        ask_full_reindex(self, p)

        # Every item filled in once more, its preview made again.
        def reindexed():
            items = self.stored_items()
            return len(items) == 2 and all(
                i.get("indexed") and i.get("width") == 8 and i.get("preview_path") and
                os.path.isfile(i["preview_path"]) for i in items)
        self.assertTrue(wait_until(reindexed, timeout=120),
                        "after the re-index: %s" % self.stored_items())
        # The file is whole a moment before the page hears the save's answer and says so.
        status = "return document.querySelector('.settings-reindex-status')?.textContent.trim()"
        wait_until(lambda: p.script(status) == "Reindex complete.", timeout=60)
        self.assertEqual(p.script(status), "Reindex complete.")
        shown = p.script(STORE + "return store.gifs.map((g) => [g.indexed, !!g.previewPath])")
        self.assertEqual(shown, [[True, True], [True, True]])

if __name__ == "__main__":
    unittest.main()
