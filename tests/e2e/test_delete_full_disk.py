"""A GIF deleted while the disk is full stays deleted, one at a time or as a duplicate: its file goes
to the Trash, the save of the library fails, and the window no longer lists it while it shows the
failed save; once there is room, the next save writes the library without it.

The library's data folder is a small tmpfs, filled up (as test_save_failure.py does); the mount
needs root (or the right to mount), and without it the test skips and says why.
"""

import os
import unittest

import test_save_failure as failing
from harness import STORE, wait_until
from test_save_failure import FULL, NOTICE, fill, mount_refusal

# Deletes the first item as confirming the delete dialog does; answers its id and file.
DELETE = STORE + """
const item = store.gifs[0];
window.__deleted = null;
store.deleteGif(item).then(() => (window.__deleted = 'ok'), (e) => (window.__deleted = String(e)));
return [item.id, item.filePath];
"""
# Deletes the first item as the duplicate manager does; answers its id and file.
DELETE_DUPLICATE = STORE + """
const item = store.gifs[0];
window.__deleted = null;
store.deleteDuplicateGifs([item.id]).then(
  (r) => (window.__deleted = JSON.stringify(r)), (e) => (window.__deleted = String(e)));
return [item.id, item.filePath];
"""
LISTED = STORE + "return store.gifs.map((g) => g.id)"


class ADeletionOnAFullDiskStaysDeleted(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        reason = mount_refusal()
        if reason:
            raise unittest.SkipTest(reason)

    # The failed-save test's own steps: a home with the fixture library, its data folder a small
    # tmpfs, the program started on the two fixture GIFs.
    setUp = failing.AFailedSaveIsNeverForgotten.setUp
    tearDown = failing.AFailedSaveIsNeverForgotten.tearDown
    mount = failing.AFailedSaveIsNeverForgotten.mount
    start = failing.AFailedSaveIsNeverForgotten.start

    def stored_ids(self):
        return [item["id"] for item in (self.program.snapshot() or {}).get("gifs", [])]

    def check_deleted_on_a_full_disk_is_not_listed_once_there_is_room(self, delete):
        p = self.program
        self.start(tmpfs=True)
        filler = fill(self.data)

        gone, path = p.script(delete)
        self.assertTrue(wait_until(lambda: p.script("return window.__deleted"), timeout=60),
                        "the deletion never ended")
        self.assertFalse(os.path.exists(path), "the file did not go to the Trash")
        notice = wait_until(lambda: p.script(NOTICE), timeout=60)
        self.assertIn("The library could not be saved: " + FULL, notice or "")
        listed = p.script(LISTED)
        self.assertNotIn(gone, listed, "the deleted GIF is listed again")
        self.assertEqual(len(listed), 1)
        self.assertIn(gone, self.stored_ids(), "the failed save changed the file")

        # Room again: the next save (the notice's Retry) writes the library without it.
        os.remove(filler)
        p.script(STORE + "store.saveSnapshot().catch(() => {});")
        self.assertTrue(wait_until(lambda: p.script(NOTICE) is None, timeout=60),
                        "the notice outlived a good save")
        self.assertTrue(wait_until(lambda: gone not in self.stored_ids(), timeout=60),
                        "the file lists the deleted GIF: %s" % self.stored_ids())
        self.assertEqual(self.stored_ids(), listed)
        self.assertNotIn(gone, p.script(LISTED))

    def test_a_gif_deleted_on_a_full_disk_is_not_listed_once_there_is_room(self):
        self.check_deleted_on_a_full_disk_is_not_listed_once_there_is_room(DELETE)

    def test_a_duplicate_deleted_on_a_full_disk_is_not_listed_once_there_is_room(self):
        self.check_deleted_on_a_full_disk_is_not_listed_once_there_is_room(DELETE_DUPLICATE)

if __name__ == "__main__":
    unittest.main()
