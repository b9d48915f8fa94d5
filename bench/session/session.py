"""A long scripted session in the real program's window: does its memory stay flat?

It writes a library of real files (bench/ui's generator: a small GIF and a PNG preview per
item), starts a local stand-in for GIPHY's API (tests/e2e/local_giphy.py), starts the program
through the end-to-end harness and then plays scenes in turn, as a user browsing would, until
the session's time is up:

  search     words typed into the search field, one character at a time, then cleared
  grid       the grid scrolled from its top to its end and back
  list       the list view, scrolled from its top to its end and back, then the grid again
  sidebar    the library's views (recent, favourites, stickers, untagged, hidden), three tags
             and three folders, then All again
  settings   the settings opened, each of their sections shown, closed with Escape
  duplicates the duplicate manager: its rules, Find duplicates, until the groups show
  giphy      GIPHY's trending page, its pictures loaded, scrolled, then All again

Every second it reads the resident memory of the program's process and of its web processes;
each minute it prints a row with both (and the web processes' peak within the minute) and the
longest frame of the minute's scrolling. At the end: the program's growth after its third minute
and the web processes' peak, beside their goals (at most 40 MB; under 1.2 GB).

The environment sets the session: PEL_SESSION_MINUTES (default 12), PEL_SESSION_ITEMS (default
10000) and PEL_SESSION_SCENES (a comma-separated choice of the scenes above, default all: a
shorter list finds which scene grows what). Run through bench/session/run.sh.
"""

import json
import os
import shutil
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "ui"))
import harness  # noqa: E402
import bench_ui  # noqa: E402
from local_giphy import LocalGiphy  # noqa: E402

GROWTH_GOAL_MB = 40.0   # the program's growth after its third minute
WEB_PEAK_GOAL_MB = 1200.0
SETTLED_MINUTE = 3

DONE = "const done = ((finish) => (value) => finish(JSON.stringify(value === undefined ? null : value)))(arguments[arguments.length - 1]);"

# The longest frame while a scrolling box goes from its top to its end, a screen a frame, and
# back; null when there is no such box.
SCROLL_THROUGH = DONE + r"""
const box = document.querySelector(arguments[0]);
if (!box) return done(null);
// A screen a frame, or more in a long list: end to end in at most 100 frames.
const step = Math.max(200, Math.round(box.clientHeight * 0.9), Math.ceil(box.scrollHeight / 100));
box.scrollTop = 0;
let longest = 0;
let last = null;
let down = true;
let frames = 0;
const frame = (now) => {
  if (++frames > 400) return done(longest);
  if (last !== null) longest = Math.max(longest, now - last);
  last = now;
  if (down) {
    const before = box.scrollTop;
    box.scrollTop += step;
    if (Math.abs(box.scrollTop - before) < 1) down = false;
  } else {
    box.scrollTop -= step * 2;
    if (box.scrollTop < 1) return done(longest);
  }
  requestAnimationFrame(frame);
};
requestAnimationFrame(frame);
"""

# Waits until a selector's element exists (the answer true) or the time is up (false).
WAIT_FOR = DONE + r"""
const until = performance.now() + arguments[1];
const tick = () => {
  if (document.querySelector(arguments[0])) return done(true);
  if (performance.now() > until) return done(false);
  setTimeout(tick, 50);
};
tick();
"""

# A click on an element, then two frames; false when there is none.
CLICK = DONE + r"""
const target = document.querySelector(arguments[0]);
if (!target) return done(false);
target.scrollIntoView({ block: 'center', behavior: 'instant' });
target.click();
requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
"""

ESCAPE = DONE + r"""
for (const target of [document.activeElement || document.body, document]) {
  target.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
}
requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
"""

# Whether the GIPHY results show with every picture loaded.
GIPHY_LOADED = ("const imgs = [...document.querySelectorAll('.external-grid img')];"
                "return imgs.length > 3 && imgs.every((i) => i.complete && i.naturalWidth > 0);")

SIDEBAR_PATHS = ("return [...document.querySelectorAll('.sidebar-entry[data-id]')]"
                 ".map((e) => e.dataset.id)")

WORDS = ["cat", "dance", "funny re", "tag:pix", "happy", "ocean", "zzz", "love"]


def rss_mb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return 0.0


def web_pids(program):
    pids = []
    for root in program.program_pids():
        for pid in harness.descendants(root):
            try:
                with open("/proc/%d/comm" % pid) as f:
                    if f.read().startswith("WebKitWebProc"):
                        pids.append(pid)
            except OSError:
                continue
    return pids


class Sampler(threading.Thread):
    """Both processes' resident memory, read every second."""

    def __init__(self, program):
        super().__init__(daemon=True)
        self.program = program
        self.samples = []  # (seconds since start, program MB, web MB)
        self.start_time = time.monotonic()
        self.stopped = threading.Event()

    def read(self):
        native = sum(rss_mb(pid) for pid in self.program.program_pids())
        web = sum(rss_mb(pid) for pid in web_pids(self.program))
        return native, web

    def run(self):
        while not self.stopped.is_set():
            native, web = self.read()
            self.samples.append((time.monotonic() - self.start_time, native, web))
            self.stopped.wait(1.0)


class Session:
    def __init__(self, program, giphy_ready, sampler):
        self.program = program
        self.sampler = sampler
        self.growth = {}  # scene -> the program's growth over its plays, in MB
        self.page = program.page
        self.giphy_ready = giphy_ready
        self.frames = []  # (seconds since start, longest frame of a scroll in ms)
        self.start_time = time.monotonic()
        self.counts = {}

    def js(self, script, *args):
        return bench_ui.run(self.page, script, *args)

    def click(self, css, wait=None, timeout=30000):
        if not self.js(CLICK, css):
            return False
        return self.js(WAIT_FOR, wait, timeout) if wait else True

    def scroll(self, css):
        longest = self.js(SCROLL_THROUGH, css)
        if longest is not None:
            self.frames.append((time.monotonic() - self.start_time, longest))

    def all_items(self):
        self.click('.sidebar-entry[data-id="all"]', ".gif-grid")

    # --- scenes -----------------------------------------------------------------------------

    def search(self):
        self.js(bench_ui.TYPE, WORDS)

    def grid(self):
        self.scroll(".gif-grid [data-overlayscrollbars-viewport]")

    def list(self):
        if self.click('.view-switch-segment[data-mode="list"]', ".list-scroll"):
            self.scroll(".list-scroll")
        self.click('.view-switch-segment[data-mode="grid"]', ".gif-grid")

    def sidebar(self):
        ids = self.program.script(SIDEBAR_PATHS) or []
        chosen = [i for i in ("recent-added", "favorites", "stickers", "untagged", "hidden")
                  if i in ids]
        chosen += [i for i in ids if i.startswith("tag:")][:3]
        chosen += [i for i in ids if i.startswith("folder:")][:3]
        for entry in chosen:
            self.click('.sidebar-entry[data-id="%s"]' % entry.replace('"', '\\"'))
            time.sleep(0.4)
        self.all_items()

    def settings(self):
        if self.click(".menu-button", '[data-entry="settings"]', 5000):
            self.click('[data-entry="settings"]', ".settings-overlay-panel", 10000)
            tabs = self.program.script(
                "return document.querySelectorAll('.settings-overlay-panel [role=tab]').length")
            for k in range(tabs or 0):
                self.program.script(
                    "document.querySelectorAll('.settings-overlay-panel [role=tab]')"
                    "[arguments[0]].click()", k)
                time.sleep(0.3)
        self.js(ESCAPE)
        if self.program.script("return !!document.querySelector('.settings-overlay-panel')"):
            self.click(".settings-overlay-backdrop")

    def duplicates(self):
        if self.click('.sidebar-entry[data-id="duplicates"]', ".dup__rules-button", 10000):
            self.click(".dup__rules-button", ".dup__find", 5000)
            self.click(".dup__find")
            self.js(WAIT_FOR, "[data-group]", 120000)
            if self.program.script("return !!document.querySelector('.dup__rules')"):
                self.click(".dup__rules-button")
            time.sleep(1)
        self.all_items()

    def giphy(self):
        if self.giphy_ready and self.click('.sidebar-entry[data-id="external:trending"]',
                                           ".external-grid", 10000):
            harness.wait_until(lambda: self.program.script(GIPHY_LOADED), timeout=60)
            self.scroll(".external-grid [data-overlayscrollbars-viewport]")
        self.all_items()

    SCENES = ("search", "grid", "list", "sidebar", "settings", "duplicates", "giphy")

    def play(self, name):
        before = self.sampler.read()[0]
        if os.environ.get("PEL_SESSION_VERBOSE"):
            print("  %5.0f s: %s" % (time.monotonic() - self.start_time, name), flush=True)
        getattr(self, name)()
        self.counts[name] = self.counts.get(name, 0) + 1
        self.growth[name] = self.growth.get(name, 0.0) + self.sampler.read()[0] - before


def giphy_entries(home, count=24):
    """Trending results served from the library's own GIF files (drawing new ones takes seconds
    each on a loaded machine), claimed at the sizes GIPHY's still pictures have."""
    entries = []
    for k in range(count):
        path = os.path.join(home, "Pictures", "library-%02d" % (k % bench_ui.FOLDERS),
                            "clip-%06d.gif" % k)
        entries.append(("trend%02d" % k, "Trending picture %d" % k, path, 200, 150 + 10 * (k % 6)))
    return entries


def library_home(items):
    """A home folder with a library of `items` items, made once per size and kept beside the
    figures (writing 20,000 files takes minutes on a loaded machine); every run starts from the
    library as it was made, without the pages' local storage of an earlier run."""
    home = os.path.join(harness.OUTPUT, "library-%d" % items)
    snapshot = os.path.join(home, ".local", "share", "Pel Loma", "gif-library-snapshot.json")
    made = os.path.join(home, "made.json")
    if not os.path.exists(made):
        shutil.rmtree(home, ignore_errors=True)
        os.makedirs(home)
        t = time.time()
        bench_ui.make_library(home, items)
        few_copies(snapshot)
        shutil.copy(snapshot, made)
        print("library of %d items written in %.0f s" % (items, time.time() - t), flush=True)
    shutil.copy(made, snapshot)
    for folder in (".local/share/com.pelloma.pelloma", ".cache", ".config"):
        shutil.rmtree(os.path.join(home, folder), ignore_errors=True)
    return home


def few_copies(snapshot):
    """Makes the generated files (16 pictures in turn) differ but one in 50, which is a copy of
    the one before, as in a user's library: a comment in each file, its size in the snapshot."""
    with open(snapshot, encoding="utf-8") as f:
        library = json.load(f)
    for n, item in enumerate(sorted(library["gifs"], key=lambda i: i["file_name"])):
        with open(item["file_path"], "rb") as f:
            data = f.read()
        assert data.endswith(b"\x3b")
        # A comment as long as the file's number, so that no two files but the copies have one
        # size (a rule of the duplicate manager compares sizes).
        mark = b"." * (1 + (n - 1 if n % 50 == 1 else n))
        blocks = b"".join(bytes([len(mark[k:k + 255])]) + mark[k:k + 255]
                          for k in range(0, len(mark), 255))
        data = data[:-1] + b"\x21\xfe" + blocks + b"\x00\x3b"
        with open(item["file_path"], "wb") as f:
            f.write(data)
        item["file_size"] = len(data)
    with open(snapshot, "w", encoding="utf-8") as f:
        json.dump(library, f, ensure_ascii=False)


def show_minutes(samples, frames, shown):
    """Prints the rows of the minutes completed since `shown` were; answers how many are."""
    rows = minute_rows(list(samples), frames)
    for r in rows[shown:]:
        print_row(r)
    return max(shown, len(rows))


def print_row(r):
    frame = "%.0f ms" % r["longest_frame_ms"] if r["longest_frame_ms"] is not None else "-"
    print("%6d %12.0f %10.0f %14.0f %16s" % (r["minute"], r["program_mb"], r["web_mb"],
                                              r["web_peak_mb"], frame), flush=True)


HEADING = "%6s %12s %10s %14s %16s" % ("minute", "program MB", "web MB", "web peak MB",
                                       "longest frame")


def minute_rows(samples, frames):
    """One row per whole minute: its last sample of both processes, the web processes' peak
    within it and the longest scrolling frame within it."""
    rows = []
    minute = 1
    while True:
        within = [s for s in samples if minute - 1 <= s[0] / 60.0 < minute]
        if not within or samples[-1][0] < minute * 60.0 - 2:
            break
        scroll = [f[1] for f in frames if minute - 1 <= f[0] / 60.0 < minute]
        rows.append({"minute": minute, "program_mb": within[-1][1], "web_mb": within[-1][2],
                     "web_peak_mb": max(s[2] for s in within),
                     "longest_frame_ms": max(scroll) if scroll else None})
        minute += 1
    return rows


def main():
    minutes = float(os.environ.get("PEL_SESSION_MINUTES", "12"))
    items = int(os.environ.get("PEL_SESSION_ITEMS", "10000"))
    scenes = [s for s in os.environ.get("PEL_SESSION_SCENES", ",".join(Session.SCENES)).split(",")
              if s]
    unknown = [s for s in scenes if s not in Session.SCENES]
    if unknown:
        print("bench-session: unknown scenes %s (there are %s)" % (
            ",".join(unknown), ",".join(Session.SCENES)), file=sys.stderr)
        return 2
    print("session: %g minutes at %d items; scenes %s" % (minutes, items, ",".join(scenes)))
    print("machine load (1, 5, 15 min): %.1f %.1f %.1f; %d cores" % (
        *os.getloadavg(), os.cpu_count()), flush=True)
    home = library_home(items)
    rows, counts, samples = [], {}, []
    with LocalGiphy(giphy_entries(home)) as server:
        program = harness.Program(
            home=home, args=("--automation", "--set", "giphy_api_base=" + server.api_base,
                             "--set", "giphy_default_key=local-bench-key"),
            capabilities={"acceptInsecureCerts": True})
        program.start()
        try:
            program.page.set_script_timeout(600)
            if not harness.wait_until(lambda: program.script(
                    "return document.querySelectorAll('.gif-card').length"), timeout=300):
                raise RuntimeError("the grid never showed the library")
            program.script(bench_ui.INSTALL)
            bench_ui.pointer_away(program)
            sampler = Sampler(program)
            session = Session(program, giphy_ready=True, sampler=sampler)
            sampler.start_time = session.start_time = time.monotonic()
            sampler.start()
            print(HEADING, flush=True)
            end = session.start_time + minutes * 60.0
            k = 0
            shown = 0
            while time.monotonic() < end:
                session.play(scenes[k % len(scenes)])
                k += 1
                shown = show_minutes(sampler.samples, session.frames, shown)
            # The last minute's row needs a sample at its end.
            while time.monotonic() - session.start_time < minutes * 60.0 + 1:
                time.sleep(0.5)
            sampler.stopped.set()
            sampler.join()
            samples = sampler.samples
            rows = minute_rows(samples, session.frames)
            counts = {name: (n, session.growth[name]) for name, n in session.counts.items()}
            program.screenshot("bench-session")
        finally:
            program.stop()
    report(rows, counts, samples, minutes, items, scenes)
    return 0


def report(rows, counts, samples, minutes, items, scenes):
    # Which scene the program's memory grows with: the growth over each scene's plays.
    print("\nscenes played, and the program's growth over them: %s" % ", ".join(
        "%s %d (%+.1f MB)" % (k, n, grown) for k, (n, grown) in counts.items()))
    print("start: program %.0f MB, web processes %.0f MB" % samples[0][1:] if samples else "")
    print(HEADING)
    for r in rows:
        print_row(r)
    figures = {"minutes": minutes, "items": items, "scenes": scenes, "counts": counts,
               "rows": rows, "samples": samples}
    if rows:
        peak = max(s[2] for s in samples)
        print("web processes' peak: %.0f MB (goal: under %.0f MB)" % (peak, WEB_PEAK_GOAL_MB))
        figures["web_peak_mb"] = peak
        if len(rows) > SETTLED_MINUTE:
            settled = rows[SETTLED_MINUTE - 1]["program_mb"]
            growth = rows[-1]["program_mb"] - settled
            print("program after minute %d: %+.0f MB over %d minutes (goal: at most %.0f MB)" % (
                SETTLED_MINUTE, growth, len(rows) - SETTLED_MINUTE, GROWTH_GOAL_MB))
            figures["program_growth_mb"] = growth
    print("machine load (1, 5, 15 min): %.1f %.1f %.1f" % os.getloadavg())
    with open(os.path.join(harness.OUTPUT, "bench-session.json"), "w") as f:
        json.dump(figures, f, indent=1)


if __name__ == "__main__":
    sys.exit(main())
