"""End-to-end harness: the real program in its own WebKitGTK windows, driven by WebKitWebDriver.

Each `Program` gets a private HOME (so local storage, the snapshot file and the previews live in a
temporary folder), starts WebKitWebDriver on a free loopback port with our binary as the browser
(`--automation` lets the driver take over the main window's web view), and stops every process it
started, in its own process group, when it ends.

Tests use `program.page` (a selenium WebDriver on the main window), `program.invoke(...)` for
page commands, `program.screenshot(name)`, `program.snapshot()` for the library file (and
`program.write_snapshot(...)` for one to start with),
`program.clipboard(target)` for what the program put on the clipboard, `window_roles()` for the
windows on the screen (their roles are the window labels), and `geometry`, `screen_area` and
`changed_box` for where a window lies and what the screen shows there. Helpers they start
themselves (a window manager, a session bus) go through `start_own_group` and `stop_group`.
"""

import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest
import uuid

from selenium import webdriver
from selenium.webdriver.common.options import ArgOptions

BINARY = os.environ.get("PEL_E2E_BINARY", "")
OUTPUT = os.environ.get("PEL_E2E_OUTPUT", tempfile.gettempdir())
DRIVER = shutil.which("WebKitWebDriver") or "/usr/bin/WebKitWebDriver"
START_TIMEOUT = 180  # seconds until the driver answers and the main page has its bridge


def report_runs(name, title, lines):
    """Prints a table of runs and adds it to OUTPUT/<name>, where longer runs leave their figures."""
    if not lines:
        return
    text = title + ":\n" + "\n".join(lines) + "\n"
    print("\n" + text)
    with open(os.path.join(OUTPUT, name), "a") as f:
        f.write(text)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(check, timeout=120.0, interval=0.1):
    """Polls `check` until it answers a true value; answers that value or None on time-out."""
    until = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > until:
            return None
        time.sleep(interval)


class GtkOptions(ArgOptions):
    """Capabilities of WebKitWebDriver: our binary as the browser."""

    def __init__(self, binary, args, extra=None):
        super().__init__()
        self.binary = binary
        self.args = args
        self.extra = dict(extra or {})

    def to_capabilities(self):
        caps = dict(self.extra)
        caps["webkitgtk:browserOptions"] = {"binary": self.binary, "args": self.args}
        return caps

    @property
    def default_capabilities(self):
        return {}


def start_own_group(argv, **popen_args):
    """Starts `argv` in a process group of its own, which run.sh ends with the run, also when the
    run is cut off."""
    process = subprocess.Popen(argv, start_new_session=True, **popen_args)
    if os.environ.get("PEL_E2E_PIDFILE"):
        with open(os.environ["PEL_E2E_PIDFILE"], "a") as f:
            f.write("%d\n" % process.pid)
    return process


def stop_group(process, timeout=10):
    """Ends a process started by `start_own_group` and its group: SIGTERM, then SIGKILL once
    `timeout` seconds have passed."""
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


# The main page's library store, as `store`, for scripts that drive the page as its views do.
STORE = ("const store = document.querySelector('#app').__vue_app__"
         ".config.globalProperties.$pinia._s.get('gif');")


def draw_gif(path, colour="red", size=8):
    """A small looping GIF of two frames, `colour` then blue, drawn by ImageMagick."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run(["convert", "-size", "%dx%d" % (size, size), "xc:" + colour, "-delay", "10",
                    "-size", "%dx%d" % (size, size), "xc:blue", "-loop", "0", path], check=True)


def make_fixture_library(home):
    """A folder of small GIFs (two, one of them a copy) under HOME/Pictures/gif-fixtures."""
    folder = os.path.join(home, "Pictures", "gif-fixtures")
    first = os.path.join(folder, "red dot.gif")
    draw_gif(first)
    shutil.copy(first, os.path.join(folder, "red dot copy.gif"))
    return folder


class Program:
    def __init__(self, home=None, args=("--automation",), capabilities=None, binary=None,
                 env=None):
        """`capabilities`: further WebDriver capabilities (e.g. {"acceptInsecureCerts": True});
        `binary`: the program to start (the build's by default); `env`: variables to set or,
        with the value None, to remove in the program's environment."""
        self.binary = binary or BINARY
        self.extra_env = dict(env or {})
        self.own_home = home is None
        self.home = home or tempfile.mkdtemp(prefix="pel-e2e-home-")
        self.args = list(args)
        self.capabilities = capabilities
        # Folders of GIFs the tests can add to the library.
        self.library = make_fixture_library(self.home) if self.own_home else None
        self.driver_process = None
        self.page = None

    # --- life cycle -------------------------------------------------------------------------

    def environment(self):
        env = dict(os.environ)
        env.update({
            "HOME": self.home,
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "LANG": "C.UTF-8",
            "NO_AT_BRIDGE": "1",
            "GIPHY_API_KEY": "",
        })
        env.pop("LC_ALL", None)
        env.pop("LC_MESSAGES", None)
        for name, value in self.extra_env.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        return env

    def start(self):
        port = free_port()
        self.driver_log = open(os.path.join(OUTPUT, "webdriver.log"), "ab")
        # A session of its own, so that stop() ends the driver, the program and its web
        # processes together.
        self.driver_process = start_own_group(
            [DRIVER, "--port=%d" % port, "--host=127.0.0.1"], env=self.environment(),
            stdout=self.driver_log, stderr=subprocess.STDOUT)
        url = "http://127.0.0.1:%d" % port
        if not wait_until(lambda: self._answers(port), timeout=START_TIMEOUT):
            self.stop()
            raise RuntimeError("WebKitWebDriver did not start")
        self.page = webdriver.Remote(command_executor=url,
                                     options=GtkOptions(self.binary, self.args,
                                                        self.capabilities))
        self.page.set_script_timeout(120)
        if not wait_until(lambda: self.script("return !!window.__PEL__"), timeout=START_TIMEOUT):
            self.stop()
            raise RuntimeError("the main page never got its bridge")
        return self

    @staticmethod
    def _answers(port):
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return True
        except OSError:
            return False

    def program_pids(self):
        """Our program's processes under the driver (the driver starts it as a child)."""
        if not self.driver_process:
            return []
        pids = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % entry) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                if int(fields[3]) != self.driver_process.pid:  # the parent's pid
                    continue
                if os.path.realpath("/proc/%s/exe" % entry) == os.path.realpath(self.binary):
                    pids.append(int(entry))
            except (OSError, IndexError, ValueError):
                continue
        return pids

    def stop(self):
        if self.page is not None:
            try:
                self.page.quit()
            except Exception:  # the program may have ended on its own
                pass
            self.page = None
        if self.driver_process is not None:
            try:
                os.killpg(self.driver_process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.driver_process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                os.killpg(self.driver_process.pid, signal.SIGKILL)
                self.driver_process.wait()
            # Whatever is left of the group (web processes of the program).
            try:
                os.killpg(self.driver_process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.driver_process = None
            self.driver_log.close()

    def cleanup(self):
        self.stop()
        if self.own_home:
            shutil.rmtree(self.home, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    # --- what tests use ---------------------------------------------------------------------

    def script(self, body, *args):
        try:
            return self.page.execute_script(body, *args)
        except Exception:
            return None

    def invoke(self, command, args=None):
        """Invokes a page command from the main page: ("ok", value) or ("err", text)."""
        return tuple(self.page.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "window.__PEL__.invoke(arguments[0], arguments[1])"
            "  .then((v) => done(['ok', v]), (e) => done(['err', String(e)]));",
            command, args or {}))

    def screenshot(self, name):
        """The main window as the screen shows it, saved as OUTPUT/name.png. Taken off the X
        screen, not through WebDriver, whose picture never comes for a page WebKit draws without
        compositing (as it does on a machine without a GPU)."""
        os.makedirs(OUTPUT, exist_ok=True)
        path = os.path.join(OUTPUT, name + ".png")
        window = wait_until(lambda: self.window("main"), timeout=30) or "root"
        subprocess.run(["import", "-window", window, path], check=True, timeout=60)
        return path

    def page_pixels(self, area):
        """The page's pixels in the area (left, top, width, height, in page pixels) as the screen
        shows them, as RGB bytes row by row."""
        window = wait_until(lambda: self.window("main"), timeout=30)
        if not window:
            raise RuntimeError("no main window on the screen")
        x, y, _, height = geometry(window)
        top = y + height - self.script("return window.innerHeight")  # below the menu bar
        return screen_area(x + area[0], top + area[1], area[2], area[3])

    def stored(self, text):
        """Whether a file below the home folder holds `text` (in UTF-8 or UTF-16), as web storage
        does once the web process has written it."""
        wanted = (text.encode("utf-8"), text.encode("utf-16-le"))
        for folder, _, files in os.walk(self.home):
            for name in files:
                try:
                    with open(os.path.join(folder, name), "rb") as f:
                        data = f.read()
                except OSError:
                    continue
                if any(w in data for w in wanted):
                    return True
        return False

    def app_folder(self):
        return os.path.join(self.home, ".local", "share", "Pel Loma")

    def windows(self):
        """(X window, role) of this program's windows on the screen, also under a window
        manager (whose frames are the screen's top windows); the roles are the window labels."""
        found = []
        for pid in self.program_pids():
            ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                                 capture_output=True, text=True, timeout=10).stdout.split()
            for window in ids:
                role = subprocess.run(["xprop", "-id", window, "WM_WINDOW_ROLE"],
                                      capture_output=True, text=True, timeout=10).stdout
                if '"' in role:
                    found.append((window, role.split('"')[1]))
        return found

    def window(self, label):
        """The X window of this program's window of that label on the screen, or None."""
        return next((w for w, role in self.windows() if role == label), None)

    def snapshot(self):
        path = os.path.join(self.app_folder(), "gif-library-snapshot.json")
        if not os.path.exists(path):
            return None
        with open(path, encoding="utf-8") as f:
            return json.load(f)

    def fixture_items(self, ids, tags):
        """Items (as the snapshot stores them) of the fixture GIFs in name order, with these ids
        and tag lists, titled by their file names."""
        items = []
        for n, name in enumerate(sorted(os.listdir(self.library))):
            path = os.path.join(self.library, name)
            items.append({
                "id": ids[n], "file_path": path, "file_name": name,
                "file_size": os.path.getsize(path), "date_added": "2024-01-01T00:00:0%dZ" % n,
                "title": name, "tags": tags[n], "usage_count": 0, "file_type": "gif",
                "is_sticker": False, "indexed": True,
            })
        return items

    def write_snapshot(self, items, **fields):
        """Writes the snapshot the program reads at start: these items in the fixture folder,
        shown in the grid; `fields` replace the snapshot's other values."""
        snapshot = {**library_snapshot(self.library, items), **fields}
        os.makedirs(self.app_folder(), exist_ok=True)
        with open(os.path.join(self.app_folder(), "gif-library-snapshot.json"), "w",
                  encoding="utf-8") as f:
            json.dump(snapshot, f, ensure_ascii=False)

    @staticmethod
    def clipboard(target="UTF8_STRING"):
        done = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", target],
                              capture_output=True, timeout=60)
        return done.stdout


def descendants(pid):
    """The processes below `pid`, children first, then theirs (a program's web processes)."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, queue = [], [pid]
    while queue:
        below = children.get(queue.pop(0), [])
        found.extend(below)
        queue.extend(below)
    return found


BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class PrivateBus:
    """A session bus that only the test's processes use: no services to start, so nothing but
    the test's stand-ins can own the desktop's names."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="pel-e2e-bus-")
        config = os.path.join(self.folder, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG % os.path.join(self.folder, "socket"))
        self.process = start_own_group(
            ["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.process.stdout.readline().strip()
        if not self.address:
            self.stop()
            raise RuntimeError("the private session bus did not start")

    def stop(self):
        stop_group(self.process)
        self.process.stdout.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def tiny_gif():
    folder = tempfile.mkdtemp(prefix="pel-e2e-gif-")
    try:
        path = os.path.join(folder, "dot.gif")
        draw_gif(path, size=4)
        with open(path, "rb") as f:
            return f.read()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def make_library(root, count):
    """`count` small GIFs in one library folder below `root`, and the snapshot that holds them
    indexed (so that start-up indexes nothing)."""
    folder = os.path.join(root, "library-%d" % count)
    os.makedirs(folder)
    data = tiny_gif()
    items = []
    for i in range(count):
        name = "clip-%05d.gif" % i
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        items.append({
            "id": str(uuid.uuid4()), "file_path": path, "file_name": name,
            "file_size": len(data), "date_added": "2024-01-01T00:%02d:%02dZ" % (i // 60 % 60, i % 60),
            "title": name, "tags": ["t%d" % (i % 7)], "usage_count": 0, "file_type": "gif",
            "width": 4, "height": 4, "frame_count": 2, "duration_ms": 200,
            "has_transparency": False, "is_sticker": False, "indexed": True,
        })
    return library_snapshot(folder, items)


def start_on_library(root, snapshot, env=None, timeout=120):
    """A program started on its own HOME below `root` whose library file is `snapshot`, once its
    main window shows the whole library (and nothing else is on the screen)."""
    home = tempfile.mkdtemp(prefix="pel-e2e-home-", dir=root)
    app = os.path.join(home, ".local", "share", "Pel Loma")
    os.makedirs(app)
    with open(os.path.join(app, "gif-library-snapshot.json"), "w") as f:
        json.dump(snapshot, f)
    program = Program(home=home, env=env)
    try:
        program.start()
        size = len(snapshot["gifs"])
        if not wait_until(lambda: program.script(
                STORE + "return store.gifs.length === arguments[0] && "
                "document.visibilityState === 'visible'", size) and
                sorted(role for _, role in program.windows()) == ["main"], timeout=timeout):
            raise AssertionError("the library never showed")
    except BaseException:
        program.cleanup()
        shutil.rmtree(home, ignore_errors=True)
        raise
    return program


# Edits as the views make them, each started without waiting for it (arguments: the tag to add,
# the number of items of a bulk edit); each answers the ids it edits when followed by its
# answer.
TAG_EDIT = STORE + """
const item = store.gifs[Math.floor(store.gifs.length / 2)];
store.updateGifTags(item.id, [...item.tags, arguments[0]]);
"""
TAG_EDIT_IDS = "return [item.id];"
BULK_EDIT = STORE + """
const items = store.gifs.slice(0, arguments[1]);
store.updateManyGifTags(items.map((i) => ({ id: i.id, tags: [...i.tags, arguments[0]] })));
"""
BULK_EDIT_IDS = "return items.map((i) => i.id);"


def tagged_items(snapshot, ids, tag):
    """Whether every item of `ids` in the library file holds `tag`."""
    saved = {item["id"]: item for item in snapshot["gifs"]}
    return all(tag in saved[i]["tags"] for i in ids)


def start_window_manager():
    """Starts openbox in a group of its own; answers its process once it manages the screen, or
    None (nothing left running) when it did not start."""
    wm = start_own_group(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    if wait_until(lambda: "window id" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True,
            timeout=10).stdout, timeout=20):
        return wm
    stop_group(wm)
    return None


def geometry(window):
    """The window's absolute position and size on the screen: (x, y, width, height)."""
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True,
                          timeout=10).stdout
    values = {}
    for line in info.splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
            int(values["Width"]), int(values["Height"]))


def screen_area(x, y, width, height):
    """The X screen's pixels in the area, as RGB bytes, row by row."""
    return subprocess.run(["import", "-window", "root", "-crop",
                           "%dx%d+%d+%d" % (width, height, x, y), "-depth", "8", "rgb:-"],
                          capture_output=True, check=True, timeout=30).stdout


def changed_box(before, after, width):
    """The bounding box (left, top, right, bottom; right and bottom exclusive) of the pixels that
    differ between two pictures of one area, or None."""
    stride = 3 * width
    rows = [y for y in range(len(before) // stride)
            if before[stride * y:stride * (y + 1)] != after[stride * y:stride * (y + 1)]]
    if not rows:
        return None

    def differs(x):
        at = [stride * y + 3 * x for y in rows]
        return any(before[i:i + 3] != after[i:i + 3] for i in at)

    columns = [x for x in range(width) if differs(x)]
    return columns[0], rows[0], columns[-1] + 1, rows[-1] + 1


def ask_full_reindex(test, program):
    """Asks for the full re-index as a user does, in the settings: their Reindex button, then the
    dialog's confirmation (with "Preview images" chosen, as it is by default)."""
    p = program
    test.assertEqual(p.invoke("open_settings_window"), ("ok", None))
    test.assertTrue(wait_until(lambda: p.script(
        "const b = document.querySelector('.settings-reindex');"
        "if (!b || b.disabled) return false; b.click(); return true;"), timeout=30),
        "no Reindex button in the settings")
    test.assertTrue(wait_until(lambda: p.script(
        "const b = document.querySelector('.reindex-dialog__confirm');"
        "if (!b) return false; b.click(); return true;"), timeout=30),
        "the re-index was not asked for")


def library_snapshot(folder, items):
    """A library document with one folder and the given items (native form), defaults else."""
    return {
        "version": "V2",
        "indexed_folders": [{"id": str(uuid.uuid4()), "path": folder,
                             "date_added": "2024-01-01T00:00:00Z", "last_scan": None,
                             "error": None}],
        "gifs": items, "sort_preference": "DateAddedDescending", "autoplay_enabled": True,
        "view_mode": "grid", "view_preferences": {}, "query": "", "filter_mode": "All",
        "tag_colors": {}, "settings": {}, "tag_sort_preference": "name",
    }


def windows():
    """(window id, role) of the program's windows that are mapped on the screen; the roles are
    the window labels."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True,
                          timeout=60).stdout
    found = []
    for line in tree.splitlines():
        parts = line.split()
        if not parts or not parts[0].startswith("0x"):
            continue
        info = subprocess.run(["xwininfo", "-id", parts[0]], capture_output=True, text=True,
                              timeout=60).stdout
        if "IsViewable" not in info:
            continue
        prop = subprocess.run(["xprop", "-id", parts[0], "WM_WINDOW_ROLE"], capture_output=True,
                              text=True, timeout=60).stdout
        if '"' in prop:
            found.append((parts[0], prop.split('"')[1]))
    return found


def window_roles():
    """The roles (window labels) of the program's windows that are mapped on the screen."""
    return [role for _, role in windows()]


def window_class(window_id):
    """The window's WM_CLASS as (instance, class), or None."""
    prop = subprocess.run(["xprop", "-id", window_id, "WM_CLASS"], capture_output=True, text=True,
                          timeout=60).stdout
    parts = prop.split('"')
    return (parts[1], parts[3]) if len(parts) >= 5 else None


def window_icon_values(window_id):
    """The window's _NET_WM_ICON as xprop writes it: a flat list of numbers, width, height, then
    width x height pixels, per picture."""
    # -len: xprop cuts longer properties short otherwise.
    return subprocess.run(["xprop", "-len", "100000000", "-id", window_id, "-notype", "-f",
                           "_NET_WM_ICON", "32c", " $0+", "_NET_WM_ICON"], capture_output=True,
                          text=True, timeout=30).stdout


def window_icon_sizes(window_id):
    """The sizes (width, height) of the pictures in the window's _NET_WM_ICON."""
    prop = window_icon_values(window_id)
    if "_NET_WM_ICON" not in prop or "not found" in prop:
        return []
    values = [int(v) for v in prop.split("_NET_WM_ICON", 1)[1].replace(",", " ").split()
              if v.isdigit()]
    sizes = []
    at = 0
    while at + 2 <= len(values):
        width, height = values[at], values[at + 1]
        sizes.append((width, height))
        at += 2 + width * height
    return sizes if at == len(values) else []


class ProgramTest(unittest.TestCase):
    """A test case with one running program per test."""

    def setUp(self):
        self.program = Program()
        self.program.start()

    def tearDown(self):
        self.program.cleanup()
