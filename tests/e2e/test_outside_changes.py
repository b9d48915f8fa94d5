"""The user's folders change under the program, in the real window: GIFs renamed in their folder
and moved into a new subfolder keep their items (and every tag) through Refresh and then the
settings' full re-index, and no file is listed twice; a library folder that cannot be read, and
one that vanishes while a re-index runs, keep every item and tag, and the library file names the
folder's error; the folder that cannot be read keeps its scan time, as it was not scanned.

The folder that cannot be read is replaced by a file: the tests run as root, whom no permission
bits stop. PEL_E2E_VANISH_RUNS sets how many re-indexes the vanishing folder is moved away in
(each at another moment of the walk, default 3)."""

import os
import shutil
import time
import unittest
import uuid

from harness import STORE, ask_full_reindex, draw_gif, start_on_library, wait_until

# The page's refresh, as the toolbar's control runs it; it marks the run at once.
REFRESH = STORE + "store.syncIndexIfNewGifs(); return store.isIndexing;"


def item(path, tags):
    return {
        "id": str(uuid.uuid4()), "file_path": path, "file_name": os.path.basename(path),
        "file_size": os.path.getsize(path), "date_added": "2024-01-01T00:00:00Z",
        "title": os.path.basename(path), "tags": tags, "usage_count": 2, "file_type": "gif",
        "is_sticker": False, "indexed": False,
    }


def folder(path):
    return {"id": str(uuid.uuid4()), "path": path, "date_added": "2024-01-01T00:00:00Z",
            "last_scan": None, "error": None}


def document(folders, items):
    return {
        "version": "V2", "indexed_folders": folders, "gifs": items,
        "sort_preference": "DateAddedDescending", "autoplay_enabled": True,
        "view_mode": "grid", "view_preferences": {}, "query": "", "filter_mode": "All",
        "tag_colors": {}, "settings": {}, "tag_sort_preference": "name",
    }


def colour(n):
    return "rgb(%d,%d,%d)" % (n * 37 % 256, n * 91 % 256, n * 53 % 256)


class OutsideChanges(unittest.TestCase):
    def setUp(self):
        self.root = os.path.realpath(
            os.path.join(os.environ.get("TMPDIR", "/tmp"), "pel-e2e-outside-%d" % os.getpid()))
        os.makedirs(self.root)
        self.program = None

    def tearDown(self):
        if self.program:
            self.program.cleanup()
        shutil.rmtree(self.root, ignore_errors=True)

    def start(self, folders, items):
        self.program = start_on_library(self.root, document(folders, items))
        # Start-up indexes the items (metadata, previews) and saves them.
        self.assertTrue(self.settled(lambda items: all(i.get("preview_path") for i in items)),
                        "the library was never indexed: %s" % self.stored())

    def stored(self):
        return (self.program.snapshot() or {}).get("gifs", [])

    def settled(self, check, timeout=120):
        """Whether the library file and the page, once the page is idle, pass `check` on the
        file's items, and stay so for a moment."""
        p = self.program

        def steady():
            if p.script(STORE + "return store.isIndexing") is not False:
                return False
            items = self.stored()
            if not items or not all(i.get("indexed") for i in items) or not check(items):
                return False
            time.sleep(0.5)
            return self.stored() == items
        return wait_until(steady, timeout=timeout)

    def page_items(self):
        return self.program.script(
            STORE + "return store.gifs.map((g) => [g.id, g.filePath, g.tags])") or []

    def refresh(self):
        """Runs Refresh and answers once it has ended."""
        p = self.program
        self.assertTrue(p.script(REFRESH), "Refresh did not start")
        self.assertTrue(wait_until(lambda: p.script(STORE + "return store.isIndexing") is False,
                                   timeout=300), "Refresh never ended")

    def scan_time(self):
        return self.program.snapshot()["indexed_folders"][0].get("last_scan")

    def full_reindex(self, while_walking=None):
        """Runs the settings' full re-index (calling `while_walking` once it is asked for) and
        answers once the native side has saved its result."""
        before = self.scan_time()
        ask_full_reindex(self, self.program)
        if while_walking:
            while_walking()
        self.assertTrue(wait_until(lambda: self.scan_time() != before, timeout=120),
                        "the re-index never saved")

    def close_settings(self):
        self.program.invoke("close_settings_window")

    def assert_once_with_tags(self, expected, where):
        """`expected`: path -> (id, tags). The page and the file list exactly these files, each
        once, as the items they were, with their tags."""
        page = self.page_items()
        paths = [path for _, path, _ in page]
        self.assertEqual(len(paths), len(set(paths)), "%s: a file is listed twice" % where)
        self.assertEqual(sorted(paths), sorted(expected), where)
        for item_id, path, tags in page:
            self.assertEqual((item_id, tags), expected[path], "%s: %s" % (where, path))
        stored = {i["file_path"]: (i["id"], i["tags"]) for i in self.stored()}
        self.assertEqual(stored, expected, "%s: the library file" % where)

    def test_moved_and_renamed_gifs_keep_their_tags_through_refresh_and_full_reindex(self):
        lib = os.path.join(self.root, "gifs")
        items = []
        for n in range(60):
            path = os.path.join(lib, "clip-%02d.gif" % n)
            draw_gif(path, colour(n + 1))
            items.append(item(path, ["tag-%02d" % n, "common"]))
        self.start([folder(lib)], items)

        before = {i["file_path"]: (i["id"], i["tags"]) for i in self.stored()}
        expected = {}
        for n, old in enumerate(sorted(before)):
            if n < 20:  # renamed in its folder
                new = os.path.join(lib, "renamed %02d.gif" % n)
            elif n < 40:  # moved into a new subfolder
                new = os.path.join(lib, "moved", os.path.basename(old))
            else:
                os.remove(old)
                continue
            os.makedirs(os.path.dirname(new), exist_ok=True)
            os.rename(old, new)
            expected[new] = before[old]
        deleted = {path: before[path] for n, path in enumerate(sorted(before)) if n >= 40}

        # Refresh leaves the deleted files' items; the others are their old items, once.
        self.refresh()
        after_refresh = {**expected, **deleted}
        self.assertTrue(self.settled(lambda items: sorted(i["file_path"] for i in items) ==
                                     sorted(after_refresh)),
                        "after Refresh: %d items for %d files" % (len(self.stored()),
                                                                   len(after_refresh)))
        self.assert_once_with_tags(after_refresh, "after Refresh")

        # The full re-index drops the deleted ones and keeps the rest with their tags.
        self.full_reindex()
        self.assertTrue(self.settled(lambda items: len(items) == 40),
                        "after the re-index: %d items" % len(self.stored()))
        self.assert_once_with_tags(expected, "after the full re-index")

    def test_a_folder_that_cannot_be_read_or_vanishes_keeps_every_item_and_tag(self):
        big = os.path.join(self.root, "big")
        unreadable = os.path.join(self.root, "unreadable")
        vanishing = os.path.join(self.root, "vanishing")
        folders, items = [], []
        for n, path in enumerate((big, unreadable, vanishing)):
            folders.append(folder(path))
            for k in range(5):
                gif = os.path.join(path, "clip-%d.gif" % k)
                draw_gif(gif, colour(n * 10 + k + 1))
                items.append(item(gif, ["%s-%d" % (os.path.basename(path), k)]))
        # Enough files ahead of the vanishing folder that the re-index's walk takes a while.
        with open(items[0]["file_path"], "rb") as f:
            data = f.read()
        filler = os.path.join(big, "filler")
        os.makedirs(filler)
        for k in range(1000):
            with open(os.path.join(filler, "f-%04d.gif" % k), "wb") as f:
                f.write(data)
        self.start(folders, items)
        tagged = {i["file_path"]: (i["id"], i["tags"]) for i in self.stored() if i["tags"]}
        self.assertEqual(len(tagged), 15)

        def kept(where):
            stored = {i["file_path"]: (i["id"], i["tags"]) for i in self.stored()}
            page = {path: (item_id, tags) for item_id, path, tags in self.page_items()}
            for path, identity in tagged.items():
                self.assertEqual(stored.get(path), identity, "%s: the file, %s" % (where, path))
                self.assertEqual(page.get(path), identity, "%s: the page, %s" % (where, path))

        def folder_field(path, field):
            return next(f.get(field) for f in self.program.snapshot()["indexed_folders"]
                        if f["path"] == path)

        def folder_error(path):
            return folder_field(path, "error")

        def scanned(where):
            """The folder that could not be read keeps its scan time (it was never scanned), in
            the file and on the page; the folder that was read has one."""
            page = dict(self.program.script(
                STORE + "return store.indexedFolders.map((f) => [f.path, f.lastScan])"))
            self.assertIsNone(folder_field(unreadable, "last_scan"), "%s: the file" % where)
            self.assertIsNone(page[unreadable], "%s: the page" % where)
            self.assertTrue(folder_field(big, "last_scan"), where)

        # The folder replaced by a file: Refresh (which finds a new GIF in another folder, so
        # that it sets the scan times) and the full re-index keep its items and its scan time.
        os.rename(unreadable, unreadable + "-away")
        with open(unreadable, "w") as f:
            f.write("not a folder")
        draw_gif(os.path.join(big, "new.gif"), colour(99))
        self.refresh()
        self.assertTrue(wait_until(lambda: folder_error(unreadable), timeout=60),
                        "Refresh recorded no error for the folder it could not read")
        kept("after Refresh")
        scanned("after Refresh")
        self.full_reindex()
        self.assertTrue(self.settled(lambda items: len(items) == 1016),
                        "after the re-index: %d items" % len(self.stored()))
        kept("after the re-index")
        scanned("after the re-index")
        self.assertTrue(folder_error(unreadable))
        self.assertIsNone(folder_error(big))
        self.close_settings()

        # The vanishing folder goes away while a re-index walks, each run at another moment.
        runs = int(os.environ.get("PEL_E2E_VANISH_RUNS", "3"))
        for run in range(runs):
            def vanish():
                time.sleep(0.05 * run)
                os.rename(vanishing, vanishing + "-away")
            self.full_reindex(vanish)
            self.assertTrue(self.settled(lambda items: len(items) == 1016),
                            "run %d, after the re-index: %d items" % (run, len(self.stored())))
            kept("run %d, after the re-index" % run)
            self.close_settings()
            # A Refresh sees it gone and says so; once it is back, its error goes.
            self.refresh()
            self.assertTrue(wait_until(lambda: folder_error(vanishing), timeout=60),
                            "run %d: no error for the vanished folder" % run)
            kept("run %d, after Refresh" % run)
            os.rename(vanishing + "-away", vanishing)
            self.refresh()
            self.assertTrue(wait_until(lambda: folder_error(vanishing) is None, timeout=60),
                            "run %d: the error stayed once the folder was back" % run)


if __name__ == "__main__":
    unittest.main()
