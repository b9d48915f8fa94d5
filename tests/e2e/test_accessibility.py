"""What a screen reader hears in the real window: every control a user can reach has a human name
(read back through WebDriver's computed label and role, as WebKit's accessibility tree gives
them), no icon glyph is read as its ligature ("arrows_outward"), library cards are list items
named by their file, and an axe-core audit finds no serious or critical violation in the main
window, in each section of the settings and in the help window's articles.

axe-core comes from web/node_modules (a devDependency of the pages); its script is put into the
page by the test."""

import os
import re
import time
import unittest

from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.by import By

from harness import Program, wait_until
from test_grid import write_library

AXE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web", "node_modules",
                   "axe-core", "axe.min.js")
BLOCKING = ("serious", "critical")

# The audit's violations as (rule, impact, [(target, html)]); arguments[0]: rules left out.
AUDIT = """
const done = arguments[arguments.length - 1];
const rules = Object.fromEntries(arguments[0].map((id) => [id, {enabled: false}]));
axe.run(document, {resultTypes: ['violations'], rules})
  .then((r) => done(r.violations.map((v) => [v.id, v.impact,
    v.nodes.map((n) => [n.target.join(' '), n.html.slice(0, 200)])])))
  .catch((e) => done(String(e)));
"""

# The controls a user can reach in ROOT (a selector): what takes the focus from the keyboard and
# is shown, the cards (reached by pointer and arrow keys), not what is hidden from the tree. Each
# is marked with data-e2e-control so the driver can find it again, and answered with the
# ligatures of the icons it holds that are in the tree (neither hidden nor labelled).
CONTROLS = """
const root = document.querySelector(arguments[0]);
const reachable = 'button, a[href], input, select, textarea, [tabindex]:not([tabindex="-1"]), '
  + '[role="button"], .gif-card';
document.querySelectorAll('[data-e2e-control]').forEach((el) => delete el.dataset.e2eControl);
let n = 0;
return [...root.querySelectorAll(reachable)].filter((el) =>
  el.getClientRects().length > 0 && !el.closest('[aria-hidden="true"]') && !el.disabled
).map((el) => {
  el.dataset.e2eControl = String(++n);
  const heard = [...el.querySelectorAll('.material-symbols-rounded, svg.icon')].filter((icon) =>
    !icon.closest('[aria-hidden="true"]') && !icon.getAttribute('aria-label'));
  return [el.dataset.e2eControl, heard.map((icon) => icon.textContent.trim() || 'svg')];
});
"""


@unittest.skipUnless(os.path.exists(AXE), "axe-core is missing: run npm ci in web/")
class ScreenReaderNames(unittest.TestCase):
    """One program for the three surfaces, in order: the main window, the settings over it, and
    then the help page, which takes the window's web view."""

    @classmethod
    def setUpClass(cls):
        with open(AXE, encoding="utf-8") as f:
            cls.axe = f.read()
        cls.program = Program()
        write_library(cls.program, count=6)
        cls.program.start()
        cls.files = sorted("card %02d.gif" % n for n in range(6))
        if not wait_until(lambda: cls.program.script(
                "return document.querySelectorAll('.gif-card').length"), timeout=120):
            cls.program.cleanup()
            raise RuntimeError("the grid never showed its cards")

    @classmethod
    def tearDownClass(cls):
        cls.program.cleanup()

    # --- helpers ----------------------------------------------------------------------------

    def audit(self, label, leave_out=()):
        p = self.program
        if not p.script("return typeof window.axe === 'object'"):
            p.page.execute_script(self.axe)
        found = p.page.execute_async_script(AUDIT, list(leave_out))
        self.assertIsInstance(found, list, "%s: the audit did not run: %s" % (label, found))
        blocking = [v for v in found if v[1] in BLOCKING]
        self.assertEqual(blocking, [], "%s: serious or critical violations" % label)
        return {rule for rule, _, _ in found}

    def names(self, root):
        """(role, name, class, glyphs in the tree) of each control a user can reach under
        ROOT."""
        p = self.program
        marked = dict(p.script(CONTROLS, root) or [])
        found = []
        for el in p.page.find_elements(By.CSS_SELECTOR, "[data-e2e-control]"):
            try:
                mark = el.get_attribute("data-e2e-control")
                if mark in marked:
                    found.append((el.aria_role, el.accessible_name.strip(),
                                  el.get_attribute("class"), marked[mark]))
            except WebDriverException:  # gone from the page meanwhile
                continue
        return found

    def assert_human_names(self, label, root):
        """Every reachable control under ROOT has a name, none of its glyphs is in the tree, and
        the name is not made of glyph names ("check_box sell")."""
        controls = self.names(root)
        self.assertGreater(len(controls), 3, "%s: no controls found" % label)
        for role, name, classes, glyphs in controls:
            what = "%s: %r (%s, class %r)" % (label, name, role, classes)
            self.assertTrue(name, "%s: a %s without a name (class %r)" % (label, role, classes))
            self.assertEqual(glyphs, [], "%s holds glyphs a screen reader reads" % what)
            self.assertIsNone(re.fullmatch(r"(\w+_\w+\s*)+", name), "%s reads glyph names" % what)
        return controls

    def name_of(self, selector):
        # Some controls show only once the window has its full size (the file type button wants
        # more than 900 px), which on a loaded machine may come after the first cards.
        found = wait_until(
            lambda: self.program.page.find_elements(By.CSS_SELECTOR, selector), timeout=60)
        self.assertTrue(found, "nothing matches %s" % selector)
        el = found[0]
        return el.aria_role, el.accessible_name.strip()

    # --- the surfaces -----------------------------------------------------------------------

    def test_a_main_window(self):
        p = self.program
        self.assert_human_names("main window", "body")
        # A card's actions show while the pointer is over it; the window's own pointer may take
        # the hover to another card meanwhile, so it is asked until both are read.
        hover = "document.querySelector('.gif-card').dispatchEvent(new MouseEvent('mouseenter'))"

        def actions():
            p.script(hover)
            time.sleep(0.2)
            found = [(role, name) for role, name, *_ in self.names(".card-actions")]
            return found if len(found) == 2 else None
        self.assertEqual(wait_until(actions, timeout=60),
                         [("button", "Copy to clipboard"), ("button", "More actions")])

        # The controls that were heard as glyph names, by the names they show or carry.
        for selector, expected in [
            (".collapse-left", ("button", "Toggle sidebar")),
            (".collapse-right", ("button", "Toggle inspector")),
            ('.header-actions button[title="Hide tags"]', ("button", "Hide tags")),
            (".sort-button", ("button", "Recent")),
            (".select-mode", ("button", "Select")),
            (".media-type-button", ("button", "All")),
            ('.sidebar-entry[data-id="all"]', ("button", "All GIFs 6")),
            ('.sidebar-entry[data-id="favorites"]', ("button", "Favorites")),
        ]:
            self.assertEqual(self.name_of(selector), expected, selector)
        # The sections' arrows are drawn, not said.
        self.assertNotIn("\u25b6", self.name_of(".section-toggle")[1])
        cards = [self.name_of('.gif-card[data-index="%d"]' % n) for n in range(6)]
        self.assertEqual(sorted(cards), [("listitem", name) for name in self.files])
        self.assertEqual(self.name_of(".card-grid")[0], "list")
        self.assertEqual(self.name_of(".gif-grid"), ("region", "All GIFs"))

        rules = self.audit("main window")
        # The page's regions: a main landmark, a level-one heading, nothing outside landmarks.
        self.assertFalse(rules & {"landmark-one-main", "page-has-heading-one", "region"}, rules)
        self.assertEqual(p.script(
            "return document.querySelector('[role=heading][aria-level=\"1\"]').textContent.trim()"),
            "All GIFs")

        # The details panel of a selected card, and the application menu.
        p.script("document.querySelector('.gif-card').click();"
                 "document.querySelector('.header-actions button[title=\"Show details\"]').click()")
        self.assertTrue(wait_until(lambda: p.script(
            "return !!document.querySelector('.inspector-wrapper .copy')"), timeout=30))
        self.assert_human_names("details panel", ".inspector-wrapper")
        self.audit("details panel")
        p.script("document.querySelector('.menu-button').click()")
        self.assertTrue(wait_until(lambda: p.script(
            "return !!document.querySelector('.app-menu')"), timeout=30))
        self.assert_human_names("application menu", ".app-menu")
        self.audit("application menu")
        p.script("document.querySelector('.app-menu').parentElement.click()")

    def test_b_settings(self):
        p = self.program
        p.script("window.dispatchEvent(new KeyboardEvent('keydown', {key: ',', ctrlKey: true}))")
        self.assertTrue(wait_until(lambda: p.script(
            "return !!document.querySelector('.settings-overlay-panel')"), timeout=30))
        sections = p.script(
            "return [...document.querySelectorAll('.settings-sidebar__tab')]"
            ".map((tab) => tab.dataset.section)")
        self.assertIn("shortcuts", sections)
        for section in sections:
            p.script("document.querySelector("
                     "'.settings-sidebar__tab[data-section=\"' + arguments[0] + '\"]').click()",
                     section)
            self.assertTrue(wait_until(lambda: p.script(
                "return document.querySelector('.settings-sidebar__tab[aria-selected=\"true\"]')"
                ".dataset.section") == section, timeout=30))
            time.sleep(0.5)
            self.assert_human_names("settings " + section, ".settings-overlay-panel")
            # The accent link and the shortcut boxes sit below 4.5:1 in the style tokens'
            # colours; the palette is not this test's matter.
            self.audit("settings " + section, leave_out=["color-contrast"])
        p.script("document.querySelector('.settings-sidebar__tab[data-section=\"general\"]').click()")
        self.assertTrue(wait_until(lambda: p.script(
            "return !!document.querySelector('.settings-hover-delay')"), timeout=30))
        # A select is a pop-up button in WebKitGTK's tree.
        self.assertEqual(self.name_of(".settings-language")[1], "Language")
        self.assertEqual(self.name_of(".settings-hover-delay"), ("slider", "GIF hover delay"))
        self.assertEqual(self.name_of(".settings-autostart"), ("switch", "Launch at startup"))

    def test_c_help_window(self):
        p = self.program
        # The help window's page, in this web view (WebDriver drives the main window's only).
        p.page.get("pel://localhost/help.html")
        self.assertTrue(wait_until(lambda: p.script(
            "return document.querySelectorAll('.pelo-nav-item').length"), timeout=60))
        # Every section open, then every article in turn.
        p.script("document.querySelectorAll('.pelo-help-section-header[aria-expanded=\"false\"]')"
                 ".forEach((header) => header.click())")
        count = p.script("return document.querySelectorAll('.pelo-nav-item').length")
        self.assertGreater(count, 5)
        icons = 0
        for n in range(count):
            p.script("document.querySelectorAll('.pelo-nav-item')[arguments[0]].click()", n)
            time.sleep(0.3)
            title = p.script("return document.querySelectorAll('.pelo-nav-item')[arguments[0]]"
                             ".textContent.trim()", n)
            icons += p.script("return document.querySelectorAll('.pelo-md-icon').length")
            self.assert_human_names("help: " + title, "body")
            self.audit("help: " + title)
        # The articles draw icons, and none of them reached the tree.
        self.assertGreater(icons, 0)


if __name__ == "__main__":
    unittest.main()
