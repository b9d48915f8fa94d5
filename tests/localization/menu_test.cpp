/*
 * Checks the menu bar built for a locale and its installation through a shell. The layout tests
 * call build_menu_bar and compare plain data, using find and titles to look into the result, so
 * they need no shell. The last test runs a headless shell's loop on a second thread, sends menu
 * and title changes from the test thread and reads them back. There the loop must be running
 * before the first change and be told to quit before the join.
 */
#include "localization/menu.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "shells/headless/headless_shell.hpp"

namespace pel::localization {
namespace {

using platform::MenuEntry;
using platform::PredefinedItem;

// Looks at Item entries alone, skipping separators and standard entries by kind, and returns the
// first match or null. The pointer leads into bar, so it holds as long as that bar lives
// unchanged.
const MenuEntry* find(const platform::MenuBar& bar, std::string_view id) {
  for (const auto& sub : bar.submenus)
    for (const auto& e : sub.entries)
      if (e.kind == MenuEntry::Kind::Item && e.id == id) return &e;
  return nullptr;
}

std::vector<std::string> titles(const platform::MenuBar& bar) {
  std::vector<std::string> out;
  for (const auto& s : bar.submenus) out.push_back(s.title);
  return out;
}

TEST(MenuBar, EnglishLayoutIdsAndAccelerators) {
  const auto bar = build_menu_bar("en", true);
  EXPECT_EQ(titles(bar), (std::vector<std::string>{"Pel Loma", "Edit", "View", "Window", "Help"}));

  const std::vector<MenuEntry> app = {
      MenuEntry::item("open-settings", "Settings\u2026", "CmdOrCtrl+,"),
      MenuEntry::item("manage-duplicates", "Duplicates\u2026"),
      MenuEntry::separator(),
      MenuEntry::standard(PredefinedItem::Quit),
  };
  EXPECT_EQ(bar.submenus[0].entries, app);
  const std::vector<MenuEntry> edit = {
      MenuEntry::item("copy", "Copy", "CmdOrCtrl+C"),
      MenuEntry::standard(PredefinedItem::Paste, "Paste"),
      MenuEntry::separator(),
      MenuEntry::item("select-all", "Select All", "CmdOrCtrl+A"),
      MenuEntry::separator(),
      MenuEntry::item("find", "Find\u2026", "CmdOrCtrl+F"),
  };
  EXPECT_EQ(bar.submenus[1].entries, edit);
  const std::vector<MenuEntry> view = {
      MenuEntry::item("toggle-sidebar", "Toggle Sidebar", "CmdOrCtrl+Alt+1"),
      MenuEntry::item("toggle-inspector", "Toggle Inspector", "CmdOrCtrl+Alt+2"),
      MenuEntry::separator(),
      MenuEntry::item("refresh", "Refresh Library", "CmdOrCtrl+R"),
  };
  EXPECT_EQ(bar.submenus[2].entries, view);
  const std::vector<MenuEntry> window = {
      MenuEntry::standard(PredefinedItem::Minimize),
      MenuEntry::standard(PredefinedItem::Maximize),
      MenuEntry::separator(),
      MenuEntry::standard(PredefinedItem::CloseWindow),
  };
  EXPECT_EQ(bar.submenus[3].entries, window);
  EXPECT_EQ(bar.submenus[4].entries,
            (std::vector<MenuEntry>{MenuEntry::item("help", "Pel Loma Help")}));
}

TEST(MenuBar, TextsFollowTheNormalizedLocale) {
  struct Case {
    std::string_view locale;
    bool swedish;
  };
  // The region and encoding in sv_SE.UTF-8 must not matter, while an empty string and System both
  // give English.
  const Case cases[] = {{"sv", true}, {"sv_SE.UTF-8", true}, {"", false}, {"System", false}};
  for (const auto& c : cases) {
    const auto bar = build_menu_bar(c.locale, true);
    const auto expected_titles =
        c.swedish ? std::vector<std::string>{"Pel Loma", "Redigera", "Visa", "Fonster", "Hjalp"}
                  : std::vector<std::string>{"Pel Loma", "Edit", "View", "Window", "Help"};
    EXPECT_EQ(titles(bar), expected_titles) << c.locale;
    const std::pair<std::string_view, std::string_view> sv_texts[] = {
        {"open-settings", "Installningar\u2026"},
        {"manage-duplicates", "Dubbletter\u2026"},
        {"copy", "Kopiera"},
        {"select-all", "Markera allt"},
        {"find", "Sok\u2026"},
        {"toggle-sidebar", "Visa eller dolj sidofalt"},
        {"toggle-inspector", "Visa eller dolj inspektor"},
        {"refresh", "Uppdatera bibliotek"},
        {"help", "Pel Loma-hjalp"},
    };
    if (c.swedish) {
      for (const auto& [id, text] : sv_texts) {
        // A missing id must stop the test here, as the next line dereferences the pointer.
        ASSERT_NE(find(bar, id), nullptr) << id;
        EXPECT_EQ(find(bar, id)->text, text) << id;
      }
      // Paste is a standard entry, which find passes over, so it is checked by position: second in
      // the Edit submenu.
      EXPECT_EQ(bar.submenus[1].entries[1],
                MenuEntry::standard(PredefinedItem::Paste, "Klistra in"));
    } else {
      EXPECT_EQ(find(bar, "find")->text, "Find\u2026") << c.locale;
    }
  }
}

TEST(MenuBar, DuplicatesFlagDisablesOnlyThatItem) {
  const auto bar = build_menu_bar("en", false);
  for (const auto& sub : bar.submenus) {
    for (const auto& e : sub.entries) {
      if (e.kind != MenuEntry::Kind::Item) continue;
      // The expected value is false for manage-duplicates and true for other items, so one
      // comparison also catches a flag that disables too much.
      EXPECT_EQ(e.enabled, e.id != "manage-duplicates") << e.id;
    }
  }
}

// apply_menu and apply_window_titles go through the shell; from a worker they wait for the
// main thread, which the headless shell runs for real.
TEST(ApplyMenu, InstallsFromAWorkerAndRetitlesAnOpenHelpWindow) {
  shells::HeadlessOptions options;
  options.start_windows = {{"main", "index.html", "Pel Loma", false}};
  shells::HeadlessShell shell(options);
  // This thread plays the main thread, leaving the test thread as the worker. It holds shell by
  // reference, so it has to be joined before shell goes out of scope.
  std::thread loop([&] { (void)shell.run(); });
  // The requests below wait for the loop, so it has to be up first.
  shell.wait_until_running();

  apply_window_titles(shell, "sv");  // no help window: nothing happens
  EXPECT_FALSE(shell.window_state("help"));

  ASSERT_TRUE(apply_menu(shell, "sv_SE", false));
  ASSERT_TRUE(shell.menu_item("manage-duplicates"));
  EXPECT_FALSE(shell.menu_item("manage-duplicates")->enabled);
  EXPECT_EQ(shell.menu_item("copy")->text, "Kopiera");

  ASSERT_TRUE(shell.create_window({"help", "help.html", "Help", {980, 720}, {}}));
  apply_window_titles(shell, "sv");
  EXPECT_EQ(shell.window_state("help")->title, "Hjalp");

  // Arranges for a set_menu request to fail with this text, which apply_menu must hand back.
  shell.fail_request("set_menu", "", "menu refused");
  EXPECT_EQ(apply_menu(shell, "en", true).error(), "menu refused");
  EXPECT_EQ(shell.menu_item("copy")->text, "Kopiera");  // the previous bar stays

  // Quitting lets run return; joining first would wait for ever.
  shell.quit();
  loop.join();
}

}  // namespace
}  // namespace pel::localization
