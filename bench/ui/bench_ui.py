"""Interface timings of the real program in its own WebKitGTK window, on generated libraries.

For each library size it writes a library of real files (a small GIF and a PNG preview per item,
in 20 folders) and its snapshot into a scratch HOME, starts the program through the end-to-end
harness (WebKitWebDriver, `--automation`), and measures in the page what the user waits for:

  reload     `load_snapshot` answered (its whole text in the page) -> the next frame, for the
             reload that `snapshot_updated` causes (the whole library converted, derived data,
             the grid rendered)
  edit       "Favorite" from a card's menu, once the menu is drawn: the page's main-thread time
             in tasks of 8 ms and more until the snapshot file is written, the longest of them,
             and the time until the file is written; beside the same probe over as long a
             window with nothing done (the page's own frames and timers, which the edit's figure
             includes)
  bulk       "Add to favorites" on 100 selected items -> its toast
  scroll     grid scrolled by 97 px a frame for 240 frames: frame interval p50/p95 and the share
             of frames over 50 ms, beside the same window scrolling a plain 10,000-row page
  search     a typed character -> the next frame, p95 over 24 keys
  list       the list view switch -> the next frame, the first after start and two later ones;
             in each of those lists, a click on its Name heading -> the next frame (checked to
             show the rows sorted)
  sort       sort by Name from the grid's sort menu -> the next frame
  memory     the web process's resident memory after start and after N saves
  hover      a card playing its animation under the pointer: the edit's probe over 3 s with nothing
             else done, per second
  toast      the toast an edit shows (its bar shrinks over 3 s): the same probe over 1 s while it
             shows, after the edit's file is written, per second

The pointer is moved out of the window before the figures are taken: under it, a card plays its
animation (autoplay on hover), and each frame of it is a rendering pass of the page's own that
would be counted in every figure. The hover figure gives that cost by itself.

Each figure is printed beside the anchors of the same run (the 16.7 ms frame budget and the
plain page's frame intervals). Run through bench/ui/run.sh.
"""

import argparse
import json
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import uuid
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "e2e"))
import harness  # noqa: E402

WORDS = ("cat dog funny reaction happy sad dance party wow yes no love hate cool fire "
         "meme retro pixel space ocean rain snow sun moon star hello bye thanks lol").split()
BATCH_WORD = "benchbatch"  # the title word of the 100 items of the bulk action
FOLDERS = 20
READING_STEP = 8  # px a frame: reading pace, beside the flung scroll's 97


# --- the generated library ---------------------------------------------------------------------

def gif_bytes(folder, shade):
    """A 2-frame 8x8 looping GIF in two shades, made by ImageMagick."""
    path = os.path.join(folder, "shade-%d.gif" % shade)
    colour = "rgb(%d,96,%d)" % (shade, 255 - shade)
    # One thread: ImageMagick's threads spin for minutes on a loaded machine.
    subprocess.run(["convert", "-size", "8x8", "xc:" + colour, "-delay", "10", "-size", "8x8",
                    "xc:gray", "-loop", "0", path], check=True,
                   env=dict(os.environ, MAGICK_THREAD_LIMIT="1", OMP_NUM_THREADS="1"))
    with open(path, "rb") as f:
        data = f.read()
    os.remove(path)
    return data


def png_bytes(shade, size=64):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    row = b"\x00" + bytes([shade, 96, 255 - shade]) * size
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(row * size, 6)) + chunk(b"IEND", b""))


def make_library(home, count, seed=7):
    rng = random.Random(seed)
    app = os.path.join(home, ".local", "share", "Pel Loma")
    previews = os.path.join(app, "previews")
    os.makedirs(previews, exist_ok=True)
    gifs = [gif_bytes(home, s * 16) for s in range(16)]
    pngs = [png_bytes(s * 16) for s in range(16)]
    folders = []
    for f in range(FOLDERS):
        path = os.path.join(home, "Pictures", "library-%02d" % f)
        os.makedirs(path, exist_ok=True)
        folders.append({"id": str(uuid.UUID(int=rng.getrandbits(128), version=4)), "path": path,
                        "date_added": "2024-01-01T00:00:00Z", "last_scan": None, "error": None})
    batch = set(rng.sample(range(count), 100))
    items = []
    start = 1_600_000_000
    for i in range(count):
        item_id = str(uuid.UUID(int=rng.getrandbits(128), version=4))
        folder = folders[i % FOLDERS]["path"]
        name = "clip-%06d.gif" % i
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(gifs[i % 16])
        preview = os.path.join(previews, item_id + ".png")
        with open(preview, "wb") as f:
            f.write(pngs[i % 16])
        words = rng.sample(WORDS, 3)
        title = " ".join(words) + (" " + BATCH_WORD if i in batch else "")
        tags = [w for w in rng.sample(WORDS, rng.randint(0, 3)) if w != "hidden"]
        items.append({
            "id": item_id, "file_path": path, "file_name": name, "file_size": len(gifs[i % 16]),
            "date_added": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(start + i * 37)),
            "title": title, "tags": tags, "usage_count": rng.randint(0, 20), "file_type": "gif",
            "width": 8, "height": 8, "frame_count": 2, "duration_ms": 200,
            "preview_path": preview, "has_transparency": False, "is_sticker": False,
            "indexed": True,
        })
    rng.shuffle(items)
    snapshot = {
        "version": "V2", "gifs": items, "indexed_folders": folders,
        "sort_preference": "DateAddedDescending", "autoplay_enabled": True, "view_mode": "grid",
        "view_preferences": {}, "query": "", "filter_mode": "All",
        # Every tag decorated, so that the sidebar stores no decoration at start.
        "tag_colors": {w: "emoji:🙂" for w in WORDS},
        "settings": {}, "tag_sort_preference": "name",
    }
    with open(os.path.join(app, "gif-library-snapshot.json"), "w", encoding="utf-8") as f:
        json.dump(snapshot, f, ensure_ascii=False)
    return os.path.join(app, "gif-library-snapshot.json")


# --- in-page scripts -----------------------------------------------------------------------------

# Helpers installed once: the time a command's whole answer has arrived at the page (the shell's
# message handler is wrapped; the bridge looks it up on every call), for a long answer the time
# its last part came, the frame after now, and a probe of the main thread's long tasks.
INSTALL = r"""
if (window.__bench) return true;
const handler = window.webkit.messageHandlers.pel;
const post = handler.postMessage.bind(handler);
const answered = {};
const inParts = {};  // ticket -> { cmd, left }
handler.postMessage = (message) => post(message).then((answer) => {
  const now = performance.now();
  if (message && message.kind === 'invoke') {
    const text = String(answer);
    if (text[0] === '2') {
      const held = JSON.parse(text.slice(1));
      inParts[held.ticket] = { cmd: message.cmd, left: held.parts };
    } else {
      (answered[message.cmd] ||= []).push(now);
    }
  } else if (message && message.kind === 'answer-part') {
    const held = inParts[message.ticket];
    if (held && --held.left === 0) {
      delete inParts[message.ticket];
      (answered[held.cmd] ||= []).push(now);
    }
  }
  return answer;
});
const afterFrame = () => new Promise((resolve) =>
  requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0)));
let probe = null;
function startProbe() {
  const channel = new MessageChannel();
  probe = { gaps: [], last: performance.now(), on: true, channel };
  channel.port1.onmessage = () => {
    const now = performance.now();
    if (now - probe.last >= 8) probe.gaps.push(now - probe.last);
    probe.last = now;
    if (probe.on) setTimeout(() => channel.port2.postMessage(0), 0);
  };
  channel.port2.postMessage(0);
}
function stopProbe() {
  probe.on = false;
  const gaps = probe.gaps;
  return { busy: gaps.reduce((a, b) => a + b, 0), longest: Math.max(0, ...gaps) };
}
function waitFor(test, timeout) {
  return new Promise((resolve) => {
    const until = performance.now() + timeout;
    const tick = () => {
      const value = test();
      if (value || performance.now() > until) resolve(value || null);
      else setTimeout(tick, 20);
    };
    tick();
  });
}
function toastAdded(title) {
  return new Promise((resolve) => {
    const observer = new MutationObserver((records) => {
      for (const r of records) for (const n of r.addedNodes) {
        if (n.nodeType === 1 && n.textContent.includes(title) && n.closest('.pelo-toast, [class*=toast]')) {
          observer.disconnect();
          resolve(performance.now());
          return;
        }
      }
    });
    observer.observe(document.body, { childList: true, subtree: true });
  });
}
window.__bench = { answered, afterFrame, startProbe, stopProbe, waitFor, toastAdded };
return true;
"""

FRAMES = r"""
const [count, step, plain] = [arguments[0], arguments[1], arguments[2]];
const done = ((finish) => (value) => finish(JSON.stringify(value === undefined ? null : value)))(arguments[arguments.length - 1]);
let el;
let overlay = null;
if (plain) {
  overlay = document.createElement('div');
  overlay.style.cssText = 'position:fixed;inset:0;z-index:99999;overflow-y:scroll;background:#fff';
  const rows = [];
  for (let i = 0; i < 10000; i += 1) rows.push('<div style="height:24px;border-bottom:1px solid #ddd;padding:2px 8px">Row ' + i + ' of a plain page</div>');
  overlay.innerHTML = rows.join('');
  document.body.appendChild(overlay);
  el = overlay;
} else {
  const grid = document.querySelector('.gif-grid');
  el = grid.querySelector('[data-overlayscrollbars-viewport]') || grid;
}
el.scrollTop = 0;
// Layout reads from the page's script while the frames run (the bench's own left out), and where
// they come from; the page's script per frame: from the frame's first scroll event to this
// frame callback (its scroll listeners, their microtasks, Vue's patch, earlier frame callbacks).
let own = false;
let reads = 0;
const callers = new Map();
const restore = [];
const count_read = () => {
  if (own) return;
  reads += 1;
  const line = (new Error().stack || '').split('\n')[2] || '?';
  const where = line.replace(/^.*?@/, '').replace(/\?[^:]*/, '').replace(/^.*\/assets\//, '');
  callers.set(where, (callers.get(where) || 0) + 1);
};
const wrap_getter = (proto, name) => {
  const d = Object.getOwnPropertyDescriptor(proto, name);
  if (!d || !d.get) return;
  Object.defineProperty(proto, name, { ...d, get() { count_read(); return d.get.call(this); } });
  restore.push(() => Object.defineProperty(proto, name, d));
};
const wrap_call = (owner, name) => {
  const f = owner[name];
  owner[name] = function (...a) { count_read(); return f.apply(this, a); };
  restore.push(() => { owner[name] = f; });
};
for (const n of ['clientTop', 'clientLeft', 'clientWidth', 'clientHeight', 'scrollTop', 'scrollLeft', 'scrollWidth', 'scrollHeight']) wrap_getter(Element.prototype, n);
for (const n of ['offsetTop', 'offsetLeft', 'offsetWidth', 'offsetHeight', 'offsetParent']) wrap_getter(HTMLElement.prototype, n);
wrap_call(Element.prototype, 'getBoundingClientRect');
wrap_call(Element.prototype, 'getClientRects');
wrap_call(window, 'getComputedStyle');
let frameStart = null;
const onScroll = () => { if (frameStart === null) frameStart = performance.now(); };
document.addEventListener('scroll', onScroll, { capture: true, passive: true });
const times = [];
const script = [];
let n = 0;
let pos = 0;
const frame = (now) => {
  if (frameStart !== null) script.push(performance.now() - frameStart);
  frameStart = null;
  times.push(now);
  if (n++ >= count) {
    document.removeEventListener('scroll', onScroll, { capture: true });
    restore.forEach((r) => r());
    if (overlay) overlay.remove();
    const gaps = times.slice(1).map((t, i) => t - times[i]);
    const top = [...callers.entries()].sort((a, b) => b[1] - a[1]).slice(0, 8);
    done({ gaps, reads, frames: count, script, callers: top });
    return;
  }
  own = true;
  pos += step;
  el.scrollTop = pos;
  own = false;
  requestAnimationFrame(frame);
};
requestAnimationFrame(() => requestAnimationFrame(frame));
"""

# One look at the start, answered when the page's thread is free: the page's clock, whether the
# window shows, the cards in the page and how many of those on screen have their picture decoded,
# and the first frame the shown window drew with cards in it (an animation frame callback runs
# only in a frame that is drawn, and the first look installs the watch, long before the window
# shows).
START_LOOK = r"""
if (!window.__benchPaint) {
  window.__benchPaint = { at: null };
  const watch = (now) => {
    if (document.visibilityState === 'visible' && document.querySelector('.gif-card')) window.__benchPaint.at = now;
    else requestAnimationFrame(watch);
  };
  requestAnimationFrame(watch);
}
const cards = [...document.querySelectorAll('.gif-card')];
const height = window.innerHeight;
const onScreen = cards.filter((c) => { const r = c.getBoundingClientRect(); return r.bottom > 0 && r.top < height; });
const pictured = onScreen.filter((c) => { const img = c.querySelector('img'); return img && img.complete && img.naturalWidth > 0; });
const emoji = performance.getEntriesByName('emoji-sprite-in-page')[0];
const answer = performance.getEntriesByName('pel-answer:load_snapshot')[0];
return JSON.stringify({ now: performance.now(), shown: document.visibilityState === 'visible',
  cards: cards.length, onScreen: onScreen.length, pictured: pictured.length,
  emoji: emoji ? emoji.startTime : null, answer: answer ? answer.startTime : null,
  painted: window.__benchPaint.at });
"""

RELOAD = r"""
const done = ((finish) => (value) => finish(JSON.stringify(value === undefined ? null : value)))(arguments[arguments.length - 1]);
const b = window.__bench;
const before = (b.answered.load_snapshot || []).length;
window.__PEL__.invoke('add_all_indexed_stickers', {}).catch(() => {});
b.waitFor(() => (b.answered.load_snapshot || []).length > before, 120000).then(async (ok) => {
  if (!ok) return done(null);
  const answer = b.answered.load_snapshot[before];
  const painted = await b.afterFrame();
  done(painted - answer);
});
"""

EDIT_START = r"""
const done = ((finish) => (value) => finish(JSON.stringify(value === undefined ? null : value)))(arguments[arguments.length - 1]);
const b = window.__bench;
const card = document.querySelectorAll('.gif-card')[arguments[0]];
const box = card.getBoundingClientRect();
card.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true,
  clientX: box.left + 20, clientY: box.top + 20 }));
// The menu is drawn before it is clicked, as a user sees it first: its opening is not the edit's.
b.waitFor(() => document.querySelector('.pelo-more-menu .pelo-menu-item'), 5000).then(async (button) => {
  await b.afterFrame();
  await b.afterFrame();
  if (arguments[1]) b.startProbe();
  const start = Date.now();
  button.click();
  done(start);
});
"""

EDIT_STOP = "return JSON.stringify(window.__bench.stopProbe());"

# Whether a card's animation is shown (the hovered card plays the file itself).
PLAYING = ("return [...document.querySelectorAll('.gif-card img.animation')]"
           ".some((img) => img.offsetParent !== null)")

BULK = r"""
const done = ((finish) => (value) => finish(JSON.stringify(value === undefined ? null : value)))(arguments[arguments.length - 1]);
const b = window.__bench;
(async () => {
  const input = document.querySelector('.search-input');
  input.value = arguments[0];
  input.dispatchEvent(new Event('input', { bubbles: true }));
  await b.afterFrame();
  document.querySelector('.select-mode').click();
  await b.afterFrame();
  document.querySelector('.select-all').click();
  const bar = await b.waitFor(() => document.querySelector('.bulk-bar'), 10000);
  if (!bar) return done(null);
  const button = bar.querySelector('button[title="Add to favorites"]');
  const toast = b.toastAdded('Added to favorites');
  const start = performance.now();
  button.click();
  const timeout = new Promise((r) => setTimeout(() => r(null), arguments[1]));
  const end = await Promise.race([toast, timeout]);
  done(end === null ? null : end - start);
})();
"""

BULK_END = r"""
const done = ((finish) => (value) => finish(JSON.stringify(value === undefined ? null : value)))(arguments[arguments.length - 1]);
const b = window.__bench;
(async () => {
  const mode = document.querySelector('.select-mode');
  if (mode && mode.classList.contains('btn-primary')) mode.click();
  const input = document.querySelector('.search-input');
  input.value = '';
  input.dispatchEvent(new Event('input', { bubbles: true }));
  await b.afterFrame();
  done(true);
})();
"""

TYPE = r"""
const done = ((finish) => (value) => finish(JSON.stringify(value === undefined ? null : value)))(arguments[arguments.length - 1]);
const b = window.__bench;
const words = arguments[0];
(async () => {
  const input = document.querySelector('.search-input');
  const times = [];
  for (const word of words) {
    input.value = '';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    await b.afterFrame();
    await new Promise((r) => setTimeout(r, 150));
    for (const ch of word) {
      const start = performance.now();
      input.value += ch;
      input.dispatchEvent(new Event('input', { bubbles: true }));
      times.push((await b.afterFrame()) - start);
      await new Promise((r) => setTimeout(r, 120));
    }
  }
  input.value = '';
  input.dispatchEvent(new Event('input', { bubbles: true }));
  await b.afterFrame();
  done(times);
})();
"""

CLICK_TIMED = r"""
const done = ((finish) => (value) => finish(JSON.stringify(value === undefined ? null : value)))(arguments[arguments.length - 1]);
const b = window.__bench;
(async () => {
  const target = document.querySelector(arguments[0]);
  if (!target) return done(null);
  const start = performance.now();
  target.click();
  const end = await b.afterFrame();
  const ok = await b.waitFor(() => document.querySelector(arguments[1]), 30000);
  done(ok ? Math.max(end, performance.now() - 0) - start : null);
})();
"""

# A click on the list's Name heading until the next frame; null when the rows then shown are not
# in name order (the list compares lower-cased display names by character code).
LIST_SORT = r"""
const done = ((finish) => (value) => finish(JSON.stringify(value === undefined ? null : value)))(arguments[arguments.length - 1]);
const b = window.__bench;
(async () => {
  const heading = document.querySelector('.gif-list-view .heading[data-column="name"]');
  if (!heading) return done(null);
  const start = performance.now();
  heading.click();
  const end = await b.afterFrame();
  const names = [...document.querySelectorAll('.gif-list-view .list-row .col-name')]
    .map((cell) => cell.textContent.trim().toLowerCase());
  const sorted = names.length > 0 && names.every((name, i) => i === 0 || names[i - 1] <= name);
  done(sorted && heading.classList.contains('sorted') ? end - start : null);
})();
"""

SORT_BY = r"""
const done = ((finish) => (value) => finish(JSON.stringify(value === undefined ? null : value)))(arguments[arguments.length - 1]);
const b = window.__bench;
(async () => {
  document.querySelector('.sort-button').click();
  const menu = await b.waitFor(() => document.querySelector('.sort-menu'), 5000);
  const item = [...menu.querySelectorAll('.pelo-menu-item')].find((e) => e.textContent.trim().startsWith(arguments[0]));
  const start = performance.now();
  item.click();
  const end = await b.afterFrame();
  done(end - start);
})();
"""


# --- measuring -----------------------------------------------------------------------------------

def run(page, script, *args):
    """An async page script's answer (the scripts answer JSON text); one retry on a driver
    fault."""
    for attempt in range(2):
        try:
            return json.loads(page.execute_async_script(script, *args))
        except harness_errors() as error:
            if attempt:
                raise
            print("    (driver fault, once more: %s)" % str(error).strip()[:80], flush=True)
            time.sleep(2)


def harness_errors():
    from selenium.common.exceptions import WebDriverException
    return WebDriverException


def percentile(values, p):
    values = sorted(values)
    if not values:
        return float("nan")
    k = (len(values) - 1) * p / 100.0
    lo, hi = int(k), min(int(k) + 1, len(values) - 1)
    return values[lo] + (values[hi] - values[lo]) * (k - lo)


def web_process_rss(program):
    """Resident memory in MB of the program's web processes (its descendants named so)."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                continue
    roots = set(program.program_pids())
    total = 0
    for pid in parents:
        up, seen = parents.get(pid), 0
        while up and up not in roots and seen < 16:
            up, seen = parents.get(up), seen + 1
        if up not in roots:
            continue
        try:
            with open("/proc/%d/comm" % pid) as f:
                if not f.read().startswith("WebKitWebProc"):
                    continue
            with open("/proc/%d/status" % pid) as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1]) / 1024.0
        except OSError:
            continue
    return total


def wait_file_change(path, before, timeout):
    until = time.time() + timeout
    while time.time() < until:
        try:
            st = os.stat(path)
            if st.st_mtime_ns != before:
                return time.time(), st.st_mtime_ns
        except OSError:
            pass
        time.sleep(0.005)
    return None, before


def mtime(path):
    try:
        return os.stat(path).st_mtime_ns
    except OSError:
        return 0


def one_edit(program, snapshot_path, index=0, timeout=120, probe=True):
    """Card `index`'s first menu entry clicked, until its file is written: the time to it and,
    with `probe`, the main thread's time in long tasks (the probe ticks some 14,000 times a
    second and leaves a few MB for the collector each edit: the memory figure goes without)."""
    before = mtime(snapshot_path)
    start_ms = run(program.page, EDIT_START, index, probe)
    written, _ = wait_file_change(snapshot_path, before, timeout)
    edit = {"written_s": None if written is None else written - start_ms / 1000.0}
    if probe:
        time.sleep(0.3)
        ticks = json.loads(program.page.execute_script(EDIT_STOP))
        edit.update({"busy_ms": ticks["busy"], "longest_ms": ticks["longest"]})
    return edit


def idle_probe(program, seconds):
    """The edit's probe over a window as long with nothing done: the page's own share of it."""
    program.page.execute_script("window.__bench.startProbe(); return true;")
    time.sleep(seconds)
    probe = json.loads(program.page.execute_script(EDIT_STOP))
    return {"busy_ms": probe["busy"], "longest_ms": probe["longest"]}


def pointer_away(program):
    """The X pointer out of the window, and no card left playing under it."""
    subprocess.run(["xdotool", "mousemove", "1599", "999"], check=True)
    program.script("document.querySelectorAll('.gif-card').forEach((card) =>"
                   " card.dispatchEvent(new MouseEvent('mouseleave')))")
    if not harness.wait_until(lambda: not program.script(PLAYING), timeout=30):
        raise RuntimeError("a card still plays its animation with the pointer away")


def hover_probe(program, seconds=3.0):
    """The page's main-thread time per second while one card plays under the pointer."""
    program.script("document.querySelectorAll('.gif-card')[5].dispatchEvent("
                   "new MouseEvent('mouseenter'))")
    if not harness.wait_until(lambda: program.script(PLAYING), timeout=30):
        raise RuntimeError("the hovered card never played")
    time.sleep(0.5)
    probe = idle_probe(program, seconds)
    pointer_away(program)
    return probe["busy_ms"] / seconds


def toast_probe(program, snapshot_path, seconds=1.0):
    """The page's main-thread time per second while an edit's toast shows, after the edit."""
    edit = one_edit(program, snapshot_path)
    if edit["written_s"] is None:
        return None
    probe = idle_probe(program, seconds)
    shown = program.script("return !!document.querySelector('.pelo-toast')")
    program.script("document.querySelector('.pelo-menu-backdrop')?.click()")
    return probe["busy_ms"] / seconds if shown else None


def start_timeline(program, timeout=300):
    """From navigation (the page's clock starts there), ms: the window shown, the first cards in
    the page, every card on screen with its picture, the emoji sheet in the page, the first frame
    drawn with cards, and where the page's timeline has it, the load's answer reaching the page.
    Each is the first look that saw it; a look waits for the page's thread, so each is when the
    page could first tell."""
    seen = {}
    until = time.time() + timeout
    while time.time() < until:
        try:
            look = json.loads(program.page.execute_script(START_LOOK))
        except harness_errors():
            time.sleep(0.05)
            continue
        if look["shown"]:
            seen.setdefault("shown_ms", look["now"])
        if look["cards"]:
            seen.setdefault("cards_ms", look["now"])
        if look["onScreen"] and look["pictured"] == look["onScreen"]:
            seen.setdefault("pictures_ms", look["now"])
        if look["emoji"] is not None:
            seen["emoji_ms"] = look["emoji"]
        if look["answer"] is not None:
            seen["answer_ms"] = look["answer"]
        if look["painted"] is not None:
            seen["painted_ms"] = look["painted"]
        if all(k in seen for k in ("shown_ms", "cards_ms", "pictures_ms", "emoji_ms",
                                   "painted_ms")):
            break
        time.sleep(0.02)
    return seen


class RssSampler:
    """The web process's resident memory every quarter second, for its peak over the run."""

    def __init__(self, program):
        import threading
        self.program = program
        self.peak = 0.0
        self.on = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while self.on:
            try:
                self.peak = max(self.peak, web_process_rss(self.program))
            except Exception:  # a process ending between the listing and the read
                pass
            time.sleep(0.25)

    def stop(self):
        self.on = False
        self.thread.join()
        return self.peak


def run_size(count, args, out, home, snapshot_path, binary=None, label=""):
    """Every figure of one start of the program (`binary`, the build's by default) on the
    library in `home`, whose snapshot is put back as written first."""
    figures = {"items": count, "binary": binary or harness.BINARY}
    shutil.copyfile(snapshot_path + ".written", snapshot_path)
    # The pages' storage and the web caches of an earlier start go: each start is a first one.
    for left in ((".local", "share", "com.pelloma.pelloma"), (".cache",), (".config",)):
        shutil.rmtree(os.path.join(home, *left), ignore_errors=True)
    program = harness.Program(home=home, binary=binary)
    program.start()
    sampler = RssSampler(program)
    try:
        page = program.page
        page.set_script_timeout(max(600, args.bulk_timeout + 60))
        figures["start"] = start_timeline(program)
        if not harness.wait_until(lambda: program.script(
                "return document.querySelectorAll('.gif-card').length"), timeout=300):
            raise RuntimeError("the grid never showed the library")
        time.sleep(3)
        program.script(INSTALL)
        pointer_away(program)
        figures["rss_start_mb"] = web_process_rss(program)
        wanted = lambda name: args.only is None or name in args.only

        figures["plain_scroll"] = run(page, FRAMES, 240, 97, True)
        figures["plain_read"] = run(page, FRAMES, 240, READING_STEP, True)
        if wanted("reload"):
            figures["reload"] = [run(page, RELOAD) for _ in range(args.rounds)]
            time.sleep(2)
        if wanted("scroll"):
            figures["grid_scroll"] = run(page, FRAMES, 240, 97, False)
            page.execute_script("document.querySelector('.gif-grid [data-overlayscrollbars-viewport]').scrollTop = 0")
            time.sleep(1)
            figures["grid_read"] = run(page, FRAMES, 240, READING_STEP, False)
            page.execute_script("document.querySelector('.gif-grid [data-overlayscrollbars-viewport]').scrollTop = 0")
            time.sleep(1)
        if wanted("search"):
            figures["search"] = run(
                page, TYPE, ["cat", "dance", "funny re", "tag:pix", "happy", "ocean"])
            time.sleep(1)
        if wanted("edit"):
            edits = []
            idle = []
            for i in range(args.rounds):
                edits.append(one_edit(program, snapshot_path, i))
                time.sleep(2.5)  # toasts leave
                idle.append(idle_probe(program, (edits[-1]["written_s"] or 1.0) + 0.3))
                time.sleep(0.5)
            figures["edit"] = edits
            figures["edit_idle"] = idle
        if wanted("toast"):
            time.sleep(3.5)  # the edits' toasts leave
            figures["toast_ms_per_s"] = toast_probe(program, snapshot_path)
            time.sleep(3.5)
        if wanted("hover"):
            figures["hover_ms_per_s"] = hover_probe(program)
        if wanted("sort"):
            # The first sort after start apart from the later ones, which find the name
            # order's ranks made; each one back to Recent between.
            sorts = []
            for _ in range(args.rounds):
                sorts.append(run(page, SORT_BY, "Name"))
                time.sleep(1.5)
                run(page, SORT_BY, "Recent")
                time.sleep(1.5)
            figures["sort_name"] = sorts[0]
            figures["sort_name_later"] = sorts[1:]
        if wanted("list"):
            # The first switch after start apart from the later ones: only the first
            # restyles what the page built after load. Each list starts unsorted; its sort
            # by Name comes as a user's would, a moment after the list shows.
            switches = []
            sorts = []
            for _ in range(3):
                switches.append(run(page, CLICK_TIMED, '.view-switch-segment[data-mode="list"]',
                                    ".list-scroll"))
                time.sleep(1.5)
                sorts.append(run(page, LIST_SORT))
                time.sleep(1.5)
                run(page, CLICK_TIMED, '.view-switch-segment[data-mode="grid"]', ".gif-grid")
                time.sleep(3)
            figures["list_switch"] = switches[0]
            figures["list_switch_later"] = switches[1:]
            figures["list_sort_name"] = sorts
        if wanted("bulk"):
            figures["bulk"] = run(page, BULK, BATCH_WORD, args.bulk_timeout * 1000)
            run(page, BULK_END)
            time.sleep(3)
        if wanted("memory"):
            # Memory across saves: each edit waits for its file to be written.
            figures["rss_before_saves_mb"] = web_process_rss(program)
            for i in range(args.saves):
                one_edit(program, snapshot_path, i % 4, probe=False)
                program.script("document.querySelector('.pelo-menu-backdrop')?.click()")
            time.sleep(5)
            figures["rss_after_mb"] = web_process_rss(program)
            figures["saves"] = args.saves
        figures["rss_end_mb"] = web_process_rss(program)
        program.screenshot("bench-ui-%d" % count)
    finally:
        figures["rss_peak_mb"] = sampler.stop()
        program.stop()
    with open(os.path.join(out, "bench-ui-%d%s.json" % (count, label)), "w") as f:
        json.dump(figures, f, indent=1)
    return figures


def report(f):
    """Prints the figures the run took (all of them unless --only chose some)."""
    plain = f["plain_scroll"]["gaps"]
    p50, p95 = percentile(plain, 50), percentile(plain, 95)
    plain_over = 100.0 * sum(1 for g in plain if g > 50) / max(1, len(plain))
    rows = [
        ("anchor: frame budget", "16.7 ms"),
        ("anchor: plain 10,000-row page, frame p50/p95; over 50 ms",
         "%.0f/%.0f ms; %.0f %%" % (p50, p95, plain_over)),
    ]
    start = f.get("start", {})
    rows.append(("start from navigation: window shown / cards / pictures on screen / emoji",
                 " / ".join("%.2f s" % (start[k] / 1000.0) if k in start else "n/a"
                            for k in ("shown_ms", "cards_ms", "pictures_ms", "emoji_ms"))))
    rows.append(("start: the first frame drawn with cards, from navigation",
                 "%.2f s" % (start["painted_ms"] / 1000.0) if "painted_ms" in start else "n/a"))
    if "answer_ms" in start:
        # The program's bridge marks the load's answer where it reaches the page (before it is
        # parsed); a build before that mark shows none.
        rows.append(("start: load_snapshot's answer in the page; first cards after it",
                     "%.2f s; %s" % (start["answer_ms"] / 1000.0,
                                     "%.2f s" % ((start["cards_ms"] - start["answer_ms"]) / 1000.0)
                                     if "cards_ms" in start else "n/a")))
    if "reload" in f:
        rows.append(("load_snapshot answer -> next frame (reload), median",
                     "%.2f s" % (statistics.median(f["reload"]) / 1000.0)
                     if all(f["reload"]) else "n/a"))
    if "edit" in f:
        edits = f["edit"]
        written = [e["written_s"] for e in edits if e["written_s"] is not None]
        rows.append(("tag edit: main-thread time in tasks >= 8 ms (median) / longest",
                     "%.0f ms / %.0f ms" % (statistics.median(e["busy_ms"] for e in edits),
                                            max(e["longest_ms"] for e in edits))))
        idle = f["edit_idle"]
        rows.append(("anchor: same probe over as long an idle window (median) / longest",
                     "%.0f ms / %.0f ms" % (statistics.median(e["busy_ms"] for e in idle),
                                            max(e["longest_ms"] for e in idle))))
        rows.append(("tag edit -> snapshot file written, median",
                     "%.2f s" % statistics.median(written) if written else "n/a"))
    if "toast_ms_per_s" in f:
        rows.append(("a toast showing (after the edit): main-thread time per second",
                     "%.0f ms" % f["toast_ms_per_s"] if f["toast_ms_per_s"] is not None
                     else "n/a"))
    if "hover_ms_per_s" in f:
        rows.append(("a card playing under the pointer: main-thread time per second",
                     "%.0f ms" % f["hover_ms_per_s"]))
    if "bulk" in f:
        rows.append(("bulk 'Add to favorites' on 100 items -> toast",
                     "%.2f s" % (f["bulk"] / 1000.0) if f["bulk"] is not None
                     else "over the time limit"))
    for key, pace in (("grid_scroll", "flung, 97 px"), ("grid_read", "reading pace, %d px" % READING_STEP)):
        if key not in f:
            continue
        grid = f[key]
        anchor = f["plain_scroll" if key == "grid_scroll" else "plain_read"]["gaps"]
        a50, a95 = percentile(anchor, 50), percentile(anchor, 95)
        gaps = grid["gaps"]
        g50, g95 = percentile(gaps, 50), percentile(gaps, 95)
        over = 100.0 * sum(1 for g in gaps if g > 50) / max(1, len(gaps))
        rows.append(("grid scroll (%s a frame) frame p50/p95; over 50 ms" % pace,
                     "%.0f/%.0f ms (%.2fx/%.2fx plain %.0f/%.0f); %.0f %%" % (
                         g50, g95, g50 / a50, g95 / a95, a50, a95, over)))
        rows.append(("  its layout reads from script a frame; script a frame p50/p95",
                     "%.1f; %.1f/%.1f ms" % (grid["reads"] / max(1, grid["frames"]),
                                             percentile(grid["script"], 50),
                                             percentile(grid["script"], 95))))
    if "search" in f:
        rows.append(("search keystroke -> next frame, p50/p95",
                     "%.0f/%.0f ms" % (percentile(f["search"], 50),
                                       percentile(f["search"], 95))))
    if "list_switch" in f:
        rows.append(("list view switch -> next frame", "%.0f ms" % f["list_switch"]
                     if f["list_switch"] is not None else "n/a"))
    if f.get("list_switch_later"):
        later = f["list_switch_later"]
        rows.append(("list view switch, later ones -> next frame",
                     " / ".join("%.0f ms" % t if t is not None else "n/a" for t in later)))
    if f.get("list_sort_name"):
        rows.append(("list view: click on the Name heading -> next frame, each list",
                     " / ".join("%.0f ms" % t if t is not None else "n/a"
                                for t in f["list_sort_name"])))
    if "sort_name" in f:
        rows.append(("sort by Name -> next frame", "%.0f ms" % f["sort_name"]))
    if f.get("sort_name_later"):
        rows.append(("sort by Name, later ones -> next frame",
                     " / ".join("%.0f ms" % t for t in f["sort_name_later"])))
    if "saves" in f:
        rows.append(("web process memory: after start; before -> after %d saves" % f["saves"],
                     "%.0f MB; %.0f -> %.0f MB (%+.0f %%)" % (
                         f["rss_start_mb"], f["rss_before_saves_mb"], f["rss_after_mb"],
                         100.0 * (f["rss_after_mb"] / f["rss_before_saves_mb"] - 1))))
    rows.append(("web process memory: after start / at the end / peak",
                 "%.0f / %.0f / %.0f MB" % (f["rss_start_mb"], f.get("rss_end_mb", 0),
                                            f.get("rss_peak_mb", 0))))
    print("\n%d items" % f["items"])
    for name, value in rows:
        print("  %-66s %s" % (name, value))


FIGURES = ("reload", "scroll", "search", "edit", "toast", "hover", "sort", "list", "bulk", "memory")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--items", default="10000,100000",
                        help="library sizes, comma-separated (default 10000,100000)")
    parser.add_argument("--rounds", type=int, default=3, help="repeats of reload, edit and sort")
    parser.add_argument("--saves", type=int, default=100, help="saves for the memory figure")
    parser.add_argument("--bulk-timeout", type=int, default=900, help="in s")
    parser.add_argument("--only", type=lambda text: set(text.split(",")),
                        help="take only these figures, comma-separated, for a quicker loop: "
                        + ", ".join(FIGURES) + " (default all)")
    parser.add_argument("--cpus", default="0-2",
                        help="cores the program runs on (default 0-2; 'all' for no pinning)")
    parser.add_argument("--before", help="the program of the build before, run in turn with "
                        "this one on the same library (an alternating run)")
    parser.add_argument("--passes", type=int, default=1, help="passes of an alternating run")
    args = parser.parse_args()
    if args.only is not None and not args.only <= set(FIGURES):
        parser.error("--only takes %s" % ", ".join(FIGURES))
    if args.cpus != "all":
        lo, _, hi = args.cpus.partition("-")
        os.sched_setaffinity(0, set(range(int(lo), int(hi or lo) + 1)))
    out = harness.OUTPUT
    print("machine load (1, 5, 15 min): %.1f %.1f %.1f; cores %s" % (
        *os.getloadavg(), sorted(os.sched_getaffinity(0))), flush=True)
    # With --before, each pass starts the build before and then this one on the same library
    # (its snapshot put back as written before each start).
    builds = [("before", args.before), ("this", None)] if args.before else [("", None)]
    for count in [int(c) for c in args.items.split(",")]:
        home = tempfile.mkdtemp(prefix="pel-bench-ui-")
        try:
            t = time.time()
            snapshot_path = make_library(home, count)
            shutil.copyfile(snapshot_path, snapshot_path + ".written")
            print("  library of %d items written in %.1f s" % (count, time.time() - t), flush=True)
            for n in range(args.passes if args.before else 1):
                for name, binary in builds:
                    label = "-%s-%d" % (name, n + 1) if name else ""
                    if name:
                        print("\npass %d, %s build (%s)" % (n + 1, name, binary or harness.BINARY))
                    report(run_size(count, args, out, home, snapshot_path, binary, label))
                    print("machine load (1, 5, 15 min): %.1f %.1f %.1f" % os.getloadavg(),
                          flush=True)
        finally:
            shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
