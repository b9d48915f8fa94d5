"""A change of the library made by a native command and a tag edit made beside it both stay: in the
page and in the library file once the page has settled, and in the file after a quit with Ctrl+Q.

Each action is started in the page as the view that offers it starts it, and a tag edit on another
item follows it d ms later, timed in the page (so the delay is the page's own, not the driver's
round trip); with a negative d the edit comes first and the action -d ms after it. The actions:

  delete        a GIF moved to the Trash, as confirming the delete dialog does
  duplicates    two copies of a GIF moved to the Trash, as the duplicate manager does
  import        a GIPHY result imported (from a stand-in of the API on 127.0.0.1)
  rename        a folder's display name set
  stickers      "add all indexed stickers": the items known to be transparent marked
  reindex       the settings' full re-index, confirmed in its dialog
  redetect      the settings' re-detection of stickers (previews off), confirmed in its dialog;
                some files are transparent while the library says they are not

Each run starts the program on a fresh library made here (MARKED transparent items, UNSEEN ones
the library does not know are transparent, a GIF with two copies, plain clips), waits until the
action and the edit have ended and the page and the file have stayed unchanged a moment, checks
the page's items and the file, quits with Ctrl+Q and reads the file again. The runs repeat for
sizes, actions and delays taken from the environment, so the same test measures what CI samples:

  PEL_E2E_ORDER_RUNS=20 PEL_E2E_ORDER_ITEMS=2000,6000 PEL_E2E_FILES=test_library_order.py \
    PEL_E2E_TIMEOUT=86400 tests/e2e/run.sh build

  PEL_E2E_ORDER_ITEMS     library sizes (default 300)
  PEL_E2E_ORDER_ACTIONS   the actions (names above, comma-separated; all by default)
  PEL_E2E_ORDER_DELAYS_MS the delays in ms; by default 0, 100, 200, 350 and 400 when
                          PEL_E2E_ORDER_RUNS is set, else one per action, each its own in turn
  PEL_E2E_ORDER_FAULTS    runs of each case of the tests below the measuring one (default 1)

It prints a line per run and a table per size, action and delay: the runs that kept both changes
and, for the others, what was lost where; the table is added to <build>/e2e/order-runs.txt.

The tests after the measuring one each show one way in which the page's saves, the native
commands' own saves and the page's reloads undid one another, with the edit timed to the moment
that shows it (see START's triggers).
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

from harness import (STORE, Program, draw_gif, library_snapshot, report_runs, start_window_manager,
                     stop_group, wait_until)
from local_giphy import LocalGiphy

ACTIONS = ("delete", "duplicates", "import", "rename", "stickers", "reindex", "redetect")
ALL_DELAYS = (0, 100, 200, 350, 400)


def listed(name, default, kind=str):
    text = os.environ.get(name, "")
    return [kind(v.strip()) for v in text.split(",") if v.strip()] if text.strip() else default


RUNS = int(os.environ.get("PEL_E2E_ORDER_RUNS", "1"))
SIZES = listed("PEL_E2E_ORDER_ITEMS", [300], int)
CHOSEN_ACTIONS = listed("PEL_E2E_ORDER_ACTIONS", list(ACTIONS))
DELAYS = listed("PEL_E2E_ORDER_DELAYS_MS",
                list(ALL_DELAYS) if "PEL_E2E_ORDER_RUNS" in os.environ else None, int)
FAULT_RUNS = int(os.environ.get("PEL_E2E_ORDER_FAULTS", "1"))

SETTLE_TIMEOUT = 300  # s for the action and the edit to end (a full re-index of 6,000 items)
QUIET = 1.5  # s the page must stay unchanged before its state counts as settled
END_TIMEOUT = 60  # s for the program to end after Ctrl+Q
MARKED = 5  # transparent items the library says are transparent ("add all stickers" marks them)
UNSEEN = 5  # transparent items the library says are not (the re-detection finds them)
RENAMED = "Renamed by the order test"

# --- the library ------------------------------------------------------------------------------


def gif_bytes(root, colour, transparent=False):
    """A small two-frame GIF's bytes; a transparent one has a transparent first frame."""
    path = os.path.join(root, "pel-draw-%s.gif" % uuid.uuid4().hex)
    try:
        if transparent:
            subprocess.run(["convert", "-size", "4x4", "xc:none", "-delay", "10", "-size", "4x4",
                            "xc:" + colour, "-loop", "0", path], check=True)
        else:
            draw_gif(path, colour=colour, size=4)
        with open(path, "rb") as f:
            return f.read()
    finally:
        if os.path.exists(path):
            os.remove(path)


class Library:
    """The files and the snapshot of one run's library, in its own folder: `count` items, of
    them MARKED and UNSEEN transparent ones, a GIF with two copies, and plain clips."""

    def __init__(self, folder, count, pictures):
        os.makedirs(folder)
        self.folder = folder
        self.items = []
        names = (["sticker-%02d.gif" % i for i in range(MARKED)] +
                 ["unseen-%02d.gif" % i for i in range(UNSEEN)] +
                 ["dup-original.gif", "dup-copy-1.gif", "dup-copy-2.gif"])
        names += ["clip-%05d.gif" % i for i in range(count - len(names))]
        for i, name in enumerate(names):
            kind = name.split("-")[0]
            data = pictures[kind]
            path = os.path.join(folder, name)
            with open(path, "wb") as f:
                f.write(data)
            self.items.append({
                "id": str(uuid.uuid4()), "file_path": path, "file_name": name,
                "file_size": len(data),
                "date_added": "2024-01-01T%02d:%02d:%02dZ" % (i // 3600 % 24, i // 60 % 60, i % 60),
                "title": name, "tags": ["t%d" % (i % 7)], "usage_count": 0, "file_type": "gif",
                "width": 4, "height": 4, "frame_count": 2, "duration_ms": 200,
                "has_transparency": kind == "sticker", "is_sticker": False, "indexed": True,
            })
        self.snapshot = library_snapshot(folder, self.items)
        self.folder_id = self.snapshot["indexed_folders"][0]["id"]
        self.by_name = {item["file_name"]: item for item in self.items}
        # The item the tag edit changes: a plain clip in the middle, which no action touches; the
        # delete takes the one before it (the edit tags the next GIF during the removal).
        clips = [item for item in self.items if item["file_name"].startswith("clip-")]
        self.edited = clips[len(clips) // 2]
        self.deleted = clips[len(clips) // 2 - 1]
        self.copies = [self.by_name["dup-copy-1.gif"], self.by_name["dup-copy-2.gif"]]

    def transparent(self, item):
        return item["file_name"].split("-")[0] in ("sticker", "unseen")

    def write(self, app_folder):
        os.makedirs(app_folder, exist_ok=True)
        with open(os.path.join(app_folder, "gif-library-snapshot.json"), "w") as f:
            json.dump(self.snapshot, f)


# --- what the page and the file hold ----------------------------------------------------------

# The library as the page holds it, in the file's terms.
PAGE_STATE = STORE + """
const shown = new Set(store.filteredGifs.map((g) => g.id));
return {
  items: store.gifs.map((g) => ({ id: g.id, file_path: g.filePath, tags: [...g.tags],
    is_sticker: !!g.isSticker, has_transparency: g.hasTransparency ?? null,
    preview_path: g.previewPath ?? null, shown: shown.has(g.id) })),
  folders: store.indexedFolders.map((f) => ({ id: f.id, display_name: f.displayName ?? null,
    last_scan: f.lastScan ?? null })),
};
"""


def file_state(snapshot):
    return {
        "items": [{"id": g["id"], "file_path": g["file_path"], "tags": g.get("tags", []),
                   "is_sticker": bool(g.get("is_sticker")),
                   "has_transparency": g.get("has_transparency"),
                   "preview_path": g.get("preview_path"), "shown": True}
                  for g in snapshot.get("gifs", [])],
        "folders": [{"id": f["id"], "display_name": f.get("display_name"),
                     "last_scan": f.get("last_scan")}
                    for f in snapshot.get("indexed_folders", [])],
    }


def action_kept(action, library, state, answer):
    """Whether `state` (page or file) holds the action's change; `answer` is what the action's
    promise answered in the page."""
    items = state["items"]
    by_path = {}
    for item in items:
        by_path.setdefault(item["file_path"], []).append(item)
    if action == "delete":
        gone = library.deleted
        return (gone["file_path"] not in by_path and
                all(i["id"] != gone["id"] for i in items))
    if action == "duplicates":
        return (all(c["file_path"] not in by_path for c in library.copies) and
                library.by_name["dup-original.gif"]["file_path"] in by_path)
    if action == "import":
        return bool(answer) and answer in by_path and len(items) == len(library.items) + 1
    if action == "rename":
        return any(f["id"] == library.folder_id and f["display_name"] == RENAMED
                   for f in state["folders"])
    if action == "stickers":
        return all(by_path.get(item["file_path"], [{}])[0].get("is_sticker") is True
                   for item in library.items if item["file_name"].startswith("sticker-"))
    if action == "reindex":
        # Every file once, with the tags it had (the edited one's checked with the edit), a
        # preview made (the library had none) and the folder's scan time set (it had none).
        if len(items) != len(library.items) or len(by_path) != len(library.items):
            return False
        return all(item["file_path"] in by_path and
                   set(item["tags"]) <= set(by_path[item["file_path"]][0]["tags"]) and
                   by_path[item["file_path"]][0]["preview_path"]
                   for item in library.items) and all(
            f["last_scan"] for f in state["folders"])
    if action == "redetect":
        return all(item["file_path"] in by_path and
                   by_path[item["file_path"]][0]["has_transparency"] is library.transparent(item)
                   for item in library.items)
    raise ValueError(action)


def edit_kept(library, state, tag):
    found = [i for i in state["items"] if i["file_path"] == library.edited["file_path"]]
    return len(found) == 1 and tag in found[0]["tags"]


# --- the page's scripts -----------------------------------------------------------------------

# Starts the action and the edit `delay` ms apart, in the page; their ends are kept in
# window.__pelOrder. The action (window.__pelActions, ACTION_SCRIPTS) reads `args` and answers a
# promise. Without a trigger the action comes first, or the edit when the delay is negative. With
# one, the other starts `delay` ms after the page first shows the trigger's condition, or with a
# negative delay at once, in the task that met it (as an event handled just before the rest of
# that task would be: the edit's commands are then asked for before the ones that task asks for):
#   removed   the deleted item has left the library (the delete's removal has ended)
#   edited    the edit is in the library (its save not asked for yet); the edit comes first
#   indexing  an indexing run is under way
#   running   the native side has reported the run's first progress
# Should the condition never show, the other starts once the first has ended, and the run counts
# as failed.
START = STORE + """
const [action, args, editPath, tag, delay, trigger] = arguments;
const order = window.__pelOrder = { a: null, e: null, ta: null, te: null, tt: null };
const settle = (key) => [(v) => { order[key] = ['ok', v ?? null]; },
                         (e) => { order[key] = ['err', String(e?.message ?? e)]; }];
const startAction = () => {
  order.ta = performance.now();
  let started;
  try { started = Promise.resolve(window.__pelActions[action](store, args)); }
  catch (e) { started = Promise.reject(e); }
  started.then(...settle('a'));
};
const startEdit = () => {
  order.te = performance.now();
  const item = store.gifs.find((g) => g.filePath === editPath);
  if (!item) { order.e = ['err', 'the item to edit is gone']; return; }
  store.updateGifTags(item.id, [...item.tags, tag]).then(...settle('e'));
};
const conditions = {
  removed: () => !store.gifs.some((g) => g.id === args.id),
  edited: () => store.gifs.some((g) => g.filePath === editPath && g.tags.includes(tag)),
  indexing: () => store.isIndexing,
  running: () => store.isIndexing && store.indexingProgress.totalCount > 0,
};
if (trigger) {
  const editFirst = trigger === 'edited';
  const [first, second] = editFirst ? [startEdit, startAction] : [startAction, startEdit];
  let stop = null;
  let fired = false;
  stop = store.$subscribe(() => {
    if (fired || !conditions[trigger]()) return;
    fired = true;
    order.tt = performance.now();
    if (stop) stop();
    if (delay < 0) second();  // in the task that met the condition, before what follows in it
    else setTimeout(second, delay);
  }, { flush: 'sync', detached: true });
  first();
  const firstEnd = editFirst ? 'e' : 'a';
  const missed = setInterval(() => {
    if (fired) { clearInterval(missed); return; }
    if (!order[firstEnd]) return;
    clearInterval(missed);
    fired = true;
    order.missed = true;
    if (stop) stop();
    second();
  }, 50);
} else if (delay >= 0) {
  startAction();
  setTimeout(startEdit, delay);
} else {
  startEdit();
  setTimeout(startAction, -delay);
}
"""

# The actions as their views start them. The two re-index runs are the settings' own: their
# dialog is open (see prepare), and confirming it runs what the view runs; they end when the
# settings say so.
ACTION_SCRIPTS = """
const reindexEnd = (store) => new Promise((resolve, reject) => {
  const timer = setInterval(() => {
    const error = document.querySelector('.settings-reindex-error')?.textContent.trim();
    const status = document.querySelector('.settings-reindex-status')?.textContent.trim();
    if (error) { clearInterval(timer); reject(error); }
    else if (status === 'Reindex complete.' && !store.isIndexing) {
      clearInterval(timer); resolve(status);
    }
  }, 20);
});
const confirmReindex = (store) => {
  document.querySelector('.reindex-dialog__confirm').click();
  return reindexEnd(store);
};
window.__pelActions = {
  delete: (store, args) => store.deleteGif(store.gifs.find((g) => g.id === args.id))
    .then(() => null),
  duplicates: (store, args) => store.deleteDuplicateGifs(args.ids).then((r) =>
    (r?.failures ?? []).length ? Promise.reject(JSON.stringify(r.failures)) : r.deleted_ids),
  import: (store, args) => store.importExternal(args.result).then((item) => item.filePath),
  rename: (store, args) => store.renameFolderDisplayName(args.folder, args.name).then(() => null),
  stickers: (store) => store.addAllIndexedStickers(),
  reindex: confirmReindex,
  redetect: confirmReindex,
};
return true;
"""

ORDER = "return window.__pelOrder;"
# What must stay unchanged for the page to count as settled: the items and folders as the
# checks read them, and whether a run is under way.
DIGEST = STORE + """
let text = String(store.isIndexing) + store.gifs.length;
for (const g of store.gifs) {
  text += g.id + g.tags.join() + g.isSticker + g.hasTransparency + g.previewPath;
}
for (const f of store.indexedFolders) text += f.id + f.displayName + f.lastScan;
let h = 0;
for (let i = 0; i < text.length; i += 1) h = (h * 31 + text.charCodeAt(i)) | 0;
return [store.isIndexing, h];
"""

OPEN_SETTINGS = "window.dispatchEvent(new KeyboardEvent('keydown', { key: ',', ctrlKey: true }));"
# Sets the re-index options (previews, stickers) and opens the dialog; true once it shows.
ASK_REINDEX = """
const [previews, stickers] = arguments;
const box = (cls) => document.querySelector(cls);
const b = box('.settings-reindex');
const options = [[box('.settings-reindex-previews'), previews],
                 [box('.settings-reindex-stickers'), stickers]];
if (!b || b.disabled || options.some(([o]) => !o)) return false;
for (const [o, on] of options) if (o.checked !== on) o.click();
if (options.some(([o, on]) => o.checked !== on)) return false;
if (!box('.reindex-dialog__confirm')) b.click();
return !!box('.reindex-dialog__confirm');
"""


def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], check=True, capture_output=True,
                          text=True, timeout=30).stdout


def file_mark(path):
    try:
        info = os.stat(path)
        return (info.st_mtime_ns, info.st_size)
    except OSError:
        return None


class Case:
    """One case of the runs: the library's size, the action, and when the edit comes (see
    START)."""

    def __init__(self, size, action, delay, trigger=None):
        self.size, self.action, self.delay, self.trigger = size, action, delay, trigger

    def when(self):
        if not self.trigger:
            return "%d ms" % self.delay if self.delay >= 0 else "edit, then %d ms" % -self.delay
        if self.delay < 0:
            return "at %s" % self.trigger
        return "%d ms after %s" % (self.delay, self.trigger)


class Outcome:
    """What one run kept: the action's change and the edit, in the page and in the file once the
    page had settled, and in the file after the quit."""

    PLACES = ("action in page", "edit in page", "action in file", "edit in file",
              "action after quit", "edit after quit")

    def __init__(self):
        self.kept = dict.fromkeys(self.PLACES, False)
        self.notes = []  # failures of the action or the edit, as the page reported them
        self.delay = None  # from the action's start to the edit's as the page measured them, ms

    @property
    def both(self):
        return all(self.kept.values()) and not self.notes

    def lost(self):
        return [p for p in self.PLACES if not self.kept[p]] + self.notes

    def record(self, where, action, edit):
        self.kept["action " + where] = action
        self.kept["edit " + where] = edit


class LibraryOrder(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="pel-e2e-order-")
        cls.pictures = {
            "clip": gif_bytes(cls.root, "red"),
            "dup": gif_bytes(cls.root, "magenta"),
            "sticker": gif_bytes(cls.root, "green", transparent=True),
            "unseen": gif_bytes(cls.root, "yellow", transparent=True),
        }
        wave = os.path.join(cls.root, "wave.gif")
        draw_gif(wave, colour="orange", size=6)
        cls.giphy = LocalGiphy([("order1", "Friendly wave", wave, 6, 6)], plain_media=True).start()
        # A window manager, so that Ctrl+Q goes to the window that has the focus.
        cls.wm = start_window_manager()
        if not cls.wm:
            cls.giphy.stop()
            shutil.rmtree(cls.root, ignore_errors=True)
            raise unittest.SkipTest("openbox did not start")
        cls.results = []

    @classmethod
    def tearDownClass(cls):
        stop_group(cls.wm)
        cls.giphy.stop()
        shutil.rmtree(cls.root, ignore_errors=True)
        lines = []
        for case, outcomes in cls.results:
            kept = sum(1 for o in outcomes if o.both)
            lost = {}
            for o in outcomes:
                for what in o.lost():
                    lost[what] = lost.get(what, 0) + 1
            measured = [o.delay for o in outcomes if o.delay is not None]
            lines.append("%-6d %-10s %-18s (page %s ms) kept both %d of %d%s" % (
                case.size, case.action, case.when(),
                "%.0f to %.0f" % (min(measured), max(measured)) if measured else "-",
                kept, len(outcomes),
                "; lost: " + ", ".join("%s %d" % kv for kv in sorted(lost.items()))
                if lost else ""))
        report_runs("order-runs.txt", "order runs (items, action, edit)", lines)

    # --- one run --------------------------------------------------------------------------------

    def start(self, size):
        home = tempfile.mkdtemp(prefix="pel-e2e-home-", dir=self.root)
        library = Library(os.path.join(home, "Pictures", "library"), size, self.pictures)
        program = Program(home=home, args=[
            "--automation", "--set", "giphy_api_base=" + self.giphy.api_base,
            "--set", "giphy_default_key=e2e-key"])
        library.write(program.app_folder())
        try:
            program.start()
            ready = wait_until(lambda: program.script(
                STORE + "return store.gifs.length === arguments[0] && !store.isIndexing && "
                "document.visibilityState === 'visible'", size) and
                [role for _, role in program.windows()] == ["main"], timeout=120)
            self.assertTrue(ready, "the library never showed")
            self.assertTrue(program.script(ACTION_SCRIPTS), "the page took no scripts")
        except BaseException:
            program.cleanup()
            shutil.rmtree(home, ignore_errors=True)
            raise
        return program, library

    def prepare(self, program, library, action):
        """What the action needs before it starts: its arguments for the page."""
        p = program
        if action == "delete":
            return {"id": library.deleted["id"]}
        if action == "duplicates":
            return {"ids": [c["id"] for c in library.copies]}
        if action == "rename":
            return {"folder": library.folder_id, "name": RENAMED}
        if action == "import":
            found = p.page.execute_async_script(
                STORE + "const done = arguments[arguments.length - 1];"
                "store.searchExternal('wave').then(() => done(store.externalResults[0] ?? null),"
                " () => done(null));")
            self.assertTrue(found, "the stand-in GIPHY answered no result")
            return {"result": found}
        if action in ("reindex", "redetect"):
            p.page.execute_script(OPEN_SETTINGS)
            previews = action == "reindex"
            asked = wait_until(lambda: p.script(ASK_REINDEX, previews, not previews), timeout=60)
            self.assertTrue(asked, "the settings' re-index dialog never showed")
            return {}
        return {}

    def settle(self, program):
        """Waits until the action and the edit have ended and both the page and the library file
        have stayed unchanged, no run under way, for QUIET seconds; answers the page's record of
        the two."""
        p = program
        path = os.path.join(p.app_folder(), "gif-library-snapshot.json")
        ended = wait_until(lambda: (lambda o: o and o["a"] and o["e"])(p.script(ORDER)),
                           timeout=SETTLE_TIMEOUT, interval=0.05)
        self.assertTrue(ended, "the action or the edit never ended: %s" % p.script(ORDER))

        def quiet():
            first = (p.script(DIGEST), file_mark(path))
            if not first[0] or first[0][0]:
                return False
            time.sleep(QUIET)
            return (p.script(DIGEST), file_mark(path)) == first
        self.assertTrue(wait_until(quiet, timeout=SETTLE_TIMEOUT), "the page never settled")
        return p.script(ORDER)

    def quit(self, program):
        window = program.window("main")
        self.assertTrue(window, "no main window on the screen")
        xdotool("windowactivate", "--sync", window)
        xdotool("windowfocus", "--sync", window)
        xdotool("key", "ctrl+q")
        ended = wait_until(lambda: not program.program_pids(), timeout=END_TIMEOUT)
        self.assertTrue(ended, "the program did not end after Ctrl+Q")

    def one_run(self, case, number):
        program, library = self.start(case.size)
        outcome = Outcome()
        action = case.action
        try:
            args = self.prepare(program, library, action)
            tag = "order-edit-%d-%d" % (number, time.monotonic_ns() % 100000)
            program.page.execute_script(START, action, args, library.edited["file_path"], tag,
                                        case.delay, case.trigger)
            order = self.settle(program)
            outcome.delay = order["te"] - order["ta"]
            answer = order["a"][1] if order["a"][0] == "ok" else None
            if order.get("missed"):
                outcome.notes.append("the page never showed the trigger (%s)" % case.trigger)
            for key, what in (("a", "action"), ("e", "edit")):
                if order[key][0] != "ok":
                    outcome.notes.append("%s failed (%s)" % (what, order[key][1]))

            def kept(state):
                return (action_kept(action, library, state, answer),
                        edit_kept(library, state, tag))
            page = program.script(PAGE_STATE)
            shown_again = action == "delete" and any(
                i["shown"] and i["file_path"] == library.deleted["file_path"]
                for i in page["items"])
            in_page = kept(page)
            outcome.record("in page", in_page[0] and not shown_again, in_page[1])
            outcome.record("in file", *kept(file_state(program.snapshot() or {})))
            self.quit(program)
            outcome.record("after quit", *kept(file_state(program.snapshot() or {})))
        finally:
            program.cleanup()
            shutil.rmtree(program.home, ignore_errors=True)
        return outcome

    def measure(self, cases, runs):
        """Runs each case `runs` times; fails naming the cases that lost a change."""
        failed = []
        for case in cases:
            outcomes = []
            for n in range(runs):
                o = self.one_run(case, n)
                outcomes.append(o)
                # A line per run, for long runs; the table comes at the end.
                print("\norder: %d items, %s, edit %s (page %.0f ms), run %d of %d: %s" % (
                    case.size, case.action, case.when(), o.delay or 0, n + 1, runs,
                    "kept both" if o.both else "lost " + ", ".join(o.lost())),
                    file=sys.stderr, flush=True)
            self.results.append((case, outcomes))
            bad = [o for o in outcomes if not o.both]
            if bad:
                failed.append("%s, edit %s, %d items: %d of %d lost %s" % (
                    case.action, case.when(), case.size, len(bad), runs,
                    sorted({w for o in bad for w in o.lost()})))
        self.assertEqual(failed, [])

    # --- the measuring runs ---------------------------------------------------------------------

    def test_each_action_keeps_a_tag_edit_made_beside_it(self):
        cases = []
        for size in SIZES:
            for n, action in enumerate(CHOSEN_ACTIONS):
                # CI samples one delay per action, each action its own, in turn.
                delays = DELAYS if DELAYS is not None else [ALL_DELAYS[n % len(ALL_DELAYS)]]
                cases += [Case(size, action, d) for d in delays]
        self.measure(cases, RUNS)

    # --- one way each that the two writers undid each other ---------------------------------------

    def test_a_deleted_gif_stays_deleted_when_the_next_one_is_tagged_during_its_removal(self):
        # The page's save of the edit carried the library from before the delete's answer.
        self.measure([Case(300, "delete", 100), Case(300, "delete", 200)], FAULT_RUNS)

    def test_copies_deleted_as_a_tag_edit_lands_stay_deleted_in_the_file(self):
        # The edit's save carried the library from before the command's answer, and the page,
        # which takes that answer without a save of its own, does not write the file again.
        self.measure([Case(300, "duplicates", -1, "edited")], FAULT_RUNS)

    def test_a_tag_edit_made_as_a_deletes_reload_starts_is_kept(self):
        # Asked for just before the reload: the reload read the library before the edit's save
        # had reached it, and took the edit back out of the page. The size gives the save and the
        # reload the time to cross.
        self.measure([Case(6000, "delete", -1, "removed")], FAULT_RUNS)

    def test_a_tag_edit_whose_save_is_on_its_way_survives_a_full_reindex(self):
        # Confirmed as the edit is taken, before its save is written: the reload the settings make
        # before the run took the library without the edit.
        self.measure([Case(300, "reindex", -1, "edited")], FAULT_RUNS)

    def test_a_tag_edit_as_the_sticker_redetection_runs_keeps_both(self):
        # Once the run holds the library its save and the edit's go in either order, and the
        # page's reload after it takes whichever came last.
        self.measure([Case(2000, "redetect", -1, "running")], FAULT_RUNS)

    def test_add_all_stickers_asked_as_a_tag_edit_lands_keeps_both(self):
        # The command's own save, the reload its event asks for, the page's save of the marks and
        # the edit's save: the last one written lacks one of the two changes.
        self.measure([Case(300, "stickers", -1, "edited")], FAULT_RUNS)


if __name__ == "__main__":
    unittest.main()
