"""Makes the help window's screenshots from the real program.

    tools/screenshots/make.sh <build-dir> [output-dir]

Builds the demo library (demo_library.py) in a scratch home, then for each picture starts the
program under the end-to-end harness (WebKitWebDriver, tests/e2e/harness.py) with a fixed window
size, drives it into the state the article shows, captures the main window from the X screen,
and writes a palette PNG under the picture's name. The GIPHY picture comes from a local stand-in
for GIPHY's API (tests/e2e/local_giphy.py) serving GIFs made here; the program is pointed at it
with its `--set` build-setting overrides, which it takes only under --automation.

Each picture starts from a fresh program on the same library, so no state leaks from one to the
next; elements are found by stable attributes and texts, and every step waits for the state it
needs instead of sleeping.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import harness  # noqa: E402
from harness import Program, wait_until  # noqa: E402
from local_giphy import LocalGiphy  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

import demo_library  # noqa: E402

WINDOW = (1200, 825)  # outer size of the main window in pixels (menu bar included)
# The screen is much larger than the window, which sits at its top left: the screen's pointer
# (never moved; WebDriver's pointer lives inside the page) stays in the middle, off the window,
# and so do the tooltips that open beside it.
SCREEN = (3000, 2000)
WAIT = 30  # seconds for any state to appear


class Failed(Exception):
    pass


class Session:
    """One start of the program on the demo home."""

    def __init__(self, home, args=(), capabilities=None):
        self.program = Program(home=home, args=["--automation", *args],
                               capabilities=capabilities)

    def __enter__(self):
        self.program.start()
        self.page = self.program.page
        self.page.set_window_rect(x=0, y=0, width=WINDOW[0], height=WINDOW[1])
        self.wait(lambda: harness.window_roles() == ["main"], "the main window alone")
        self.wait(lambda: self.js("return document.visibilityState === 'visible' && "
                                  "!!document.querySelector('.gif-library-view')"),
                  "the library view")
        # The emoji pictures come from a sheet the page reads in slices after its first paint.
        self.wait(lambda: self.js("return performance.getEntriesByName("
                                  "'emoji-sprite-pictures').length > 0"),
                  "the emoji picture sheet")
        if self.js("return !!document.querySelector('.pelo-tour__close')"):
            self.click(".pelo-tour__close")
        self.wait(lambda: not self.js("return !!document.querySelector('.pelo-tour')"),
                  "the guided tour to close")
        return self

    def __exit__(self, *exc):
        self.program.stop()

    # --- page helpers ---------------------------------------------------------------------------

    def js(self, body, *args):
        return self.page.execute_script(body, *args)

    def wait(self, check, what, timeout=WAIT):
        value = wait_until(check, timeout=timeout)
        if not value:
            raise Failed("timed out waiting for " + what)
        return value

    def find(self, css, what=None):
        def present():
            found = self.page.find_elements(By.CSS_SELECTOR, css)
            shown = [e for e in found if e.is_displayed()]
            return shown[0] if shown else None
        return self.wait(present, what or css)

    def find_text(self, css, text):
        """The first shown element matching css whose trimmed text is text."""
        def present():
            for e in self.page.find_elements(By.CSS_SELECTOR, css):
                if e.is_displayed() and e.text.strip() == text:
                    return e
            return None
        return self.wait(present, "%s with the text %r" % (css, text))

    def click(self, css):
        element = self.find(css)
        element.click()
        return element

    def hover(self, element):
        ActionChains(self.page).move_to_element(element).perform()

    def card(self, file_name):
        """The grid card of a library item, found by its file name in the saved library."""
        def saved_id():
            library = self.program.snapshot() or {"gifs": []}
            return next((g["id"] for g in library["gifs"] if g["file_name"] == file_name), None)
        css = '[data-gif-id="%s"]' % self.wait(saved_id, file_name + " in the saved library")
        # The grid draws only the cards near its visible part: scroll down until this one is drawn.
        scroll = ("const grid = document.querySelector('.card-grid');"
                  "let box = grid && grid.parentElement;"
                  "while (box && !(box.scrollHeight > box.clientHeight &&"
                  "  /(auto|scroll)/.test(getComputedStyle(box).overflowY))) box = box.parentElement;"
                  "if (!box) return false;"
                  "const before = box.scrollTop; box.scrollTop += box.clientHeight / 2;"
                  "return box.scrollTop !== before;")
        for _ in range(40):
            if self.js("return !!document.querySelector(arguments[0])", css):
                break
            if not self.js(scroll):
                break
            self.settled()
        return self.into_view(self.find(css, "the card of " + file_name))

    def sidebar(self, entry_id):
        return self.into_view(
            self.find('.sidebar-entry[data-id="%s"]' % entry_id.replace('"', '\\"')))

    def into_view(self, element):
        """Scrolls element's panel so that it is in the middle of the window."""
        self.js("arguments[0].scrollIntoView({block: 'center', behavior: 'instant'})", element)
        return element

    def fold_sidebar(self, *sections):
        """Collapses sidebar sections, so that the folders and their menus fit in the window."""
        for section in sections:
            toggle = self.find('[data-section="%s"] .section-toggle' % section)
            if toggle.get_attribute("aria-expanded") == "true":
                toggle.click()
            self.wait(lambda: toggle.get_attribute("aria-expanded") == "false",
                      "the %s section to fold" % section)

    def show_details(self):
        if self.js("return !!document.querySelector('.main-content.details-collapsed')"):
            self.click('.grid-header button[title="%s"]' % TEXT["showInspector"])
        self.wait(lambda: not self.js(
            "return !!document.querySelector('.main-content.details-collapsed')"),
            "the inspector")

    def search(self, text):
        field = self.find(".pelo-search input")
        field.click()
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(text)

    def settled(self):
        """Fonts loaded, every picture decoded, no transition running, two frames painted."""
        state = ("const inView = (e) => { const r = e.getBoundingClientRect();"
                 "  return r.width > 0 && r.bottom > 0 && r.top < innerHeight; };"
                 "return {fonts: document.fonts.status === 'loaded',"
                 " pictures: [...document.images].filter(inView)"
                 "   .filter((i) => !(i.complete && i.naturalWidth > 0)).map((i) => i.src),"
                 " moving: document.getAnimations().filter((a) => a.playState === 'running' &&"
                 "   a.timeline === document.timeline && a.effect &&"
                 "   a.effect.getTiming().iterations !== Infinity)"
                 "   .map((a) => String(a.effect.target && a.effect.target.className))};")
        last = {}

        def quiet():
            last.update(self.js(state))
            return last["fonts"] and not last["pictures"] and not last["moving"]
        if not wait_until(quiet, timeout=WAIT):
            raise Failed("the page did not settle: %s" % last)
        self.page.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")


def load_texts():
    """Interface labels the tool looks elements up by, from the English message table."""
    source = os.path.join(ROOT, "web", "src", "i18n", "messages", "en.js")
    script = ("import(process.argv[1]).then((m) => console.log(JSON.stringify(m.default)))")
    done = subprocess.run(["node", "--input-type=module", "-e", script, source],
                          capture_output=True, text=True, check=True, timeout=60)
    messages = json.loads(done.stdout)
    return {
        "showInspector": messages["library"]["grid"]["showInspector"],
        "findDuplicates": messages["duplicates"]["findAction"],
        "rules": messages["duplicates"]["rulesButton"],
        "toggleDelete": messages["duplicates"]["toggleDelete"],
        "shortcuts": messages["settings"]["sections"]["shortcuts"],
        "editTags": "Edit tags",
    }


TEXT = {}


# --- capture ------------------------------------------------------------------------------------

def main_window_id():
    tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True,
                          timeout=10).stdout
    for line in tree.splitlines():
        parts = line.split()
        if not parts or not parts[0].startswith("0x"):
            continue
        prop = subprocess.run(["xprop", "-id", parts[0], "WM_WINDOW_ROLE"], capture_output=True,
                              text=True, timeout=10).stdout
        info = subprocess.run(["xwininfo", "-id", parts[0]], capture_output=True, text=True,
                              timeout=10).stdout
        if '"main"' in prop and "IsViewable" in info:
            return parts[0]
    raise Failed("no main window on the screen")


def geometry(window):
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True,
                          timeout=10).stdout
    if "IsViewable" not in info:
        return None
    value = {}
    for line in info.splitlines():
        key, _, rest = line.strip().partition(":")
        if key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
            value[key.split()[-1]] = int(rest)
    return value["X"], value["Y"], value["Width"], value["Height"]


def covering_windows(main):
    """Other windows of the screen over the main window (tooltips, pop-ups)."""
    mx, my, mw, mh = geometry(main)
    tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True,
                          timeout=10).stdout
    found = []
    for line in tree.splitlines():
        parts = line.split()
        if not parts or not parts[0].startswith("0x") or parts[0] == main:
            continue
        box = geometry(parts[0])
        if box is None or min(box[2], box[3]) <= 10:  # the toolkits' tiny helper windows
            continue
        x, y, w, h = box
        if x < mx + mw and mx < x + w and y < my + mh and my < y + h:
            found.append(" ".join(parts))
    return found


def capture(session, path):
    session.settled()
    main = main_window_id()
    # A tooltip opens where the screen's pointer is, which stays off the window (see WINDOW); any
    # other window over it would be in the picture.
    if not wait_until(lambda: not covering_windows(main), timeout=WAIT):
        raise Failed("windows over the main window: %s" % covering_windows(main))
    raw = os.path.join(harness.OUTPUT, "capture.png")  # the scratch folder
    # The window's area of the X screen: what the user sees, pop-overs and menu bar included.
    subprocess.run(["import", "-window", main, raw], check=True, timeout=60)
    colours = subprocess.run(["identify", "-format", "%k", raw], capture_output=True, text=True,
                             check=True, timeout=60).stdout.strip()
    if int(colours or 0) < 16:
        raise Failed("the capture of %s came out blank (%s colours)" % (path, colours))
    # A palette PNG without dithering: flat interface colours stay exact and the file small.
    subprocess.run(["convert", raw, "-dither", "None", "-colors", "256", "-strip",
                    "PNG8:" + path], check=True, timeout=60)
    os.remove(raw)


# --- the pictures -------------------------------------------------------------------------------

def overview(s):
    s.card("happy-dance.gif").click()
    s.show_details()
    s.find(".inspector-wrapper .gif-inspector, .inspector-wrapper h2, .inspector-wrapper img")


def grid_view(s):
    card = s.card("party-popper.gif")
    s.hover(card)
    more = s.find('[data-gif-id] .card-actions .more')
    more.click()
    s.find(".pelo-more-menu")


def sorting_options(s):
    s.click(".grid-header .sort-button")
    s.find(".sort-menu")


def refresh(s, home):
    demo_library.add_new_file(home)
    button = s.find(".refresh-button")
    s.hover(button)
    button.click()
    s.card("new-arrival.gif")
    s.hover(s.find(".refresh-button"))


def details_window(s):
    s.card("ocean-waves.gif").click()
    s.show_details()
    s.find(".inspector-wrapper .tag-editor, .inspector-wrapper input")


def search(s):
    s.click('.view-switch-segment[data-mode="list"]')
    s.search("tag:cats")
    s.wait(lambda: s.js("return document.querySelectorAll('[data-gif-id]').length === 3"),
           "three results for tag:cats")


def giphy(s):
    s.sidebar("external:search").click()
    s.search("celebrate")
    s.find(".pelo-search input").send_keys(Keys.ENTER)
    s.wait(lambda: s.js(
        "const imgs = [...document.querySelectorAll('.external-grid__columns img')];"
        "return imgs.length > 3 && imgs.every((i) => i.complete && i.naturalWidth > 0);"),
        "the GIPHY results with their pictures")
    # The pointer on a result shows its download and source-page buttons.
    s.hover(s.find(".external-card:nth-child(2)"))


def manage_duplicates(s):
    s.sidebar("duplicates").click()
    s.find_text("button", TEXT["rules"]).click()
    s.find_text("button", TEXT["findDuplicates"]).click()
    s.find("[data-group]")
    if s.js("return !!document.querySelector('.dup__rules')"):
        s.find_text("button", TEXT["rules"]).click()  # the rules pop-over closes again
    s.wait(lambda: not s.js("return !!document.querySelector('.dup__rules')"), "the rules to close")
    # The copy ticked for the Trash, as the article describes.
    s.click('[data-group] [aria-label="%s"]' % TEXT["toggleDelete"])
    s.find('[data-group] .is-ticked')


def hidden_gifs(s):
    s.sidebar("hidden").click()
    s.card("old-meme.gif").click()
    s.show_details()


def add_folder(s):
    s.fold_sidebar("library", "external")
    s.sidebar("folder:%s" % s.folders[0]["path"]).click()
    s.hover(s.into_view(s.find('[data-tour-target="add-folder"]')))


def remove_folder(s):
    s.fold_sidebar("library", "external")
    entry = s.sidebar("folder:%s" % s.folders[2]["path"])
    ActionChains(s.page).context_click(entry).perform()
    s.find(".pelo-menu, [role=menu]")


def rename_folder(s):
    s.fold_sidebar("library", "external")
    entry = s.sidebar("folder:%s" % s.folders[2]["path"])
    ActionChains(s.page).double_click(entry.find_element(By.CSS_SELECTOR, ".entry-label")).perform()
    field = s.find(".rename-input")
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys("Team chat")


def add_gifs_to_tag(s):
    card = s.card("thumbs-up.gif")
    s.hover(card)
    s.find("[data-gif-id] .card-actions .more").click()
    s.find_text(".pelo-more-menu .pelo-menu-item", TEXT["editTags"]).click()
    s.find(".tag-quick-menu, .pelo-tag-quick-menu, [class*=quick]")


def create_tag(s):
    s.card("mind-blown.gif").click()
    s.show_details()
    field = s.find(".inspector-wrapper input")
    field.click()
    field.send_keys("surprised")


def change_emoji(s):
    s.sidebar("tag:celebrate").find_element(By.CSS_SELECTOR, ".entry-emoji").click()
    s.find(".emoji-picker, [class*=emoji-picker], [class*=picker]")


def sort_tags(s):
    s.into_view(s.find('.sidebar-section-header .section-action[aria-label="Sort tags"]')).click()
    s.find(".tag-sort-menu")


def settings(s):
    s.click(".menu-button")
    s.click('[data-entry="settings"]')
    s.find(".settings-overlay-panel")


def keyboard_shortcuts(s):
    settings(s)
    s.find_text(".settings-overlay-panel button, .settings-overlay-panel [role=tab]",
                TEXT["shortcuts"]).click()
    s.find("[data-shortcut]")


# Picture name, what it shows; in the order of the help's topics.
PICTURES = [
    ("overview", overview),
    ("keyboard-shortcuts", keyboard_shortcuts),
    ("settings", settings),
    ("sorting-options", sorting_options),
    ("grid-view", grid_view),
    ("details-window", details_window),
    ("search", search),
    ("giphy", giphy),
    ("manage-duplicates", manage_duplicates),
    ("hidden-gifs", hidden_gifs),
    ("add-folder + folders", add_folder),
    ("remove-folder", remove_folder),
    ("rename-folder", rename_folder),
    ("add-gifs-to-tag + tag-management", add_gifs_to_tag),
    ("create-tag", create_tag),
    ("change-emoji", change_emoji),
    ("sort-tags", sort_tags),
    ("refresh", refresh),  # last: it adds a file to the library
]


def giphy_entries(folder):
    """GIPHY results: GIFs drawn here, titled like what a search for "celebrate" finds."""
    titles = ["Celebrate confetti", "Celebrate balloons", "Celebrate fireworks",
              "Celebrate cake", "Celebrate dance party", "Celebrate trophy",
              "Celebrate streamers", "Celebrate high five"]
    palette = [("#ff9a9e", "#fecfef", "#ffffff"), ("#a18cd1", "#fbc2eb", "#ffe66d"),
               ("#0f2027", "#2c5364", "#ffd200"), ("#f6d365", "#fda085", "#ffffff"),
               ("#fa709a", "#fee140", "#3a0ca3"), ("#30cfd0", "#330867", "#ffd700"),
               ("#43e97b", "#38f9d7", "#ff006e"), ("#ff0844", "#ffb199", "#ffffff")]
    sizes = [(320, 240), (300, 300), (360, 200), (280, 350), (320, 180), (300, 240),
             (260, 260), (360, 270)]
    shapes = ["star", "circle", "star", "square", "circle", "star", "dots", "square"]
    entries = []
    for k, title in enumerate(titles):
        path = os.path.join(folder, "giphy-%d.gif" % k)
        a, b, c = palette[k]
        demo_library.make_gif(path, sizes[k], a, b, c, shapes[k])
        entries.append(("demo%02d" % k, title, path) + sizes[k])
    return entries


def main():
    if len(sys.argv) < 3:
        print("usage: screenshots.py <build-dir> <output-dir> [picture ...]", file=sys.stderr)
        return 2
    build, out = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    only = set(sys.argv[3:])
    harness.BINARY = os.path.join(build, "program", "pel-loma")
    runner = os.path.join(build, "tools", "pel-loma-commands")
    for needed in (harness.BINARY, runner):
        if not os.access(needed, os.X_OK):
            print("screenshots: %s is not built" % needed, file=sys.stderr)
            return 1
    TEXT.update(load_texts())
    os.makedirs(out, exist_ok=True)
    # A fixed scratch folder: the inspector shows file paths, and the pictures should not change
    # from one run to the next for that.
    scratch = os.path.join(tempfile.gettempdir(), "pel-loma-demo")
    shutil.rmtree(scratch, ignore_errors=True)
    home = os.path.join(scratch, "home")
    os.makedirs(home)
    harness.OUTPUT = scratch
    try:
        env = Program(home=home).environment()
        folders = demo_library.build(home, runner, env)
        library = os.path.join(home, ".local", "share", "Pel Loma", "gif-library-snapshot.json")
        saved = library + ".demo"
        shutil.copy(library, saved)
        # Fixed local storage for every start: the light appearance, the tour already seen.
        with Session(home) as first:
            first.js("localStorage.setItem('theme-preference', 'light');"
                     "localStorage.setItem('pel-loma-guided-tour-dismissed', 'true');")
            first.wait(lambda: first.js(
                "return localStorage.getItem('theme-preference') === 'light'"), "local storage")
            time.sleep(1.0)  # the web process writes local storage to disk a moment later
        media = os.path.join(scratch, "giphy")
        os.makedirs(media)
        with LocalGiphy(giphy_entries(media)) as server:
            for name, make in PICTURES:
                if only and name not in only:
                    continue
                args, capabilities = (), None
                if make is giphy:
                    args = ("--set", "giphy_api_base=" + server.api_base,
                            "--set", "giphy_default_key=local-demo-key")
                    capabilities = {"acceptInsecureCerts": True}
                shutil.copy(saved, library)  # every picture starts from the same library
                with Session(home, args, capabilities) as s:
                    s.folders = folders
                    if make is refresh:
                        make(s, home)
                    else:
                        make(s)
                    path = os.path.join(out, name + ".png")
                    capture(s, path)
                    print("%-36s %7d bytes" % (name + ".png", os.path.getsize(path)))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
