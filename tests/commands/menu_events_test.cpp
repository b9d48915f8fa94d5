/*
 * Follows a menu choice to its effect, which is an event for the page or a series of window
 * requests to the shell. The harness records both, and clear_records drops what the preparation
 * caused, so it belongs between the preparation and the step under test. Choices made through the
 * harness need an installed menu, while two tests call the functions in main directly. The last
 * test ties the duplicates item to the flag in the application state.
 */
#include "main/menu_events.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "commands/harness.hpp"
#include "commands/windows.hpp"
#include "localization/menu.hpp"

namespace pel::testing {
namespace {

using nlohmann::json;

// Installs the English menu so that choices of its items reach the handler.
void install_menu(Harness& h) { ASSERT_TRUE(localization::apply_menu(h.shell(), "en", true)); }

TEST(MenuEvents, RelayedItemsReachListenersOnlyWhileMainExists) {
  Harness h;
  install_menu(h);
  const char* relayed[] = {"copy",    "find",           "select-all",
                           "refresh", "toggle-sidebar", "toggle-inspector"};
  for (const char* id : relayed) h.choose(id);
  // The event name is "menu-" plus the item's id, so "copy" becomes "menu-copy". The vectors
  // compare in order, so the events must also arrive in the order of the choices.
  std::vector<json> expected;
  for (const char* id : relayed)
    expected.push_back({{"event", std::string("menu-") + id}, {"payload", nullptr}});
  EXPECT_EQ(h.events(), expected);

  ASSERT_TRUE(h.shell().window("main")->close());
  h.clear_records();
  for (const char* id : relayed) h.choose(id);
  // These two would otherwise bring the main window forward; with it closed they must neither send
  // an event nor ask the shell for anything.
  h.choose("manage-duplicates");
  h.choose("open-settings");
  EXPECT_TRUE(h.events().empty());
  EXPECT_TRUE(h.requests().empty());
}

TEST(MenuEvents, SettingsAndDuplicatesBringMainForward) {
  Harness h;
  install_menu(h);
  h.shell().minimize("main");
  h.clear_records();
  h.choose("open-settings");
  h.choose("manage-duplicates");
  // The payloads differ: false for the settings item, null for the duplicates item, and JSON
  // comparison keeps the two apart.
  EXPECT_EQ(h.events(),
            (std::vector<json>{{{"event", "menu-open-settings"}, {"payload", false}},
                               {{"event", "menu-manage-duplicates"}, {"payload", nullptr}}}));
  const auto main = h.shell().window_state("main");
  EXPECT_TRUE(main->visible);
  EXPECT_FALSE(main->minimized);
  EXPECT_TRUE(main->focused);
  // Each failing request is ignored and does not stop the next.
  h.shell().minimize("main");
  h.shell().fail_request("show", "main", "no");
  h.choose("open-settings");
  EXPECT_FALSE(h.shell().window_state("main")->minimized);
}

TEST(MenuEvents, HelpItemCreatesTheWindowOnceInTheSavedLanguage) {
  ::unsetenv("LANG");
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  Harness h;
  install_menu(h);
  // Only the snapshot changes and the menu stays English, so a Swedish title shows that the window
  // takes its language from the saved settings.
  h.state().snapshot.lock()->settings.language = "sv";
  h.choose("help");
  ASSERT_TRUE(h.shell().window_state("help"));
  EXPECT_EQ(h.shell().window_state("help")->title, "Hjalp");

  // Open and minimized: restored and focused, not retitled, not created again.
  h.state().snapshot.lock()->settings.language = "en";
  h.shell().minimize("help");
  h.clear_records();
  h.choose("help");
  std::vector<std::string> requests;
  for (const auto& r : h.requests()) requests.push_back(r["shell"]);
  // The exact list also rules out a create or a title request.
  EXPECT_EQ(requests, (std::vector<std::string>{"unminimize", "set_focus"}));
  EXPECT_EQ(h.shell().window_state("help")->title, "Hjalp");
  EXPECT_FALSE(h.shell().window_state("help")->minimized);
}

// What a second start of the program hands over to: the main window comes forward, hidden or
// minimized; with it closed, the help window does; with neither, nothing happens.
TEST(RaiseMainWindow, ShowsRestoresAndFocusesTheWindowLeft) {
  Harness h;
  h.shell().minimize("main");
  h.clear_records();
  // The lambda borrows the harness and the records are read right after, so the call has to be
  // finished when on_main returns.
  h.on_main([&] { main::raise_main_window(h.shell()); });
  std::vector<std::string> requests;
  for (const auto& r : h.requests())
    requests.push_back(r["shell"].get<std::string>() + " " + r["window"].get<std::string>());
  EXPECT_EQ(requests, (std::vector<std::string>{"show main", "unminimize main", "set_focus main"}));
  const auto main = h.shell().window_state("main");
  EXPECT_TRUE(main->visible && !main->minimized && main->focused);

  ASSERT_TRUE(h.shell().create_window(commands::help_window_config("en")));
  ASSERT_TRUE(h.shell().window("main")->close());
  // Minimized first, so that being restored below can only come from the call under test.
  h.shell().minimize("help");
  h.on_main([&] { main::raise_main_window(h.shell()); });
  EXPECT_FALSE(h.shell().window_state("help")->minimized);
  EXPECT_TRUE(h.shell().window_state("help")->focused);

  ASSERT_TRUE(h.shell().window("help")->close());
  h.clear_records();
  h.on_main([&] { main::raise_main_window(h.shell()); });
  EXPECT_TRUE(h.requests().empty());
}

TEST(MenuEvents, UnknownIdsAreIgnored) {
  Harness h;
  // No menu is installed here; the id goes straight to the handler.
  h.on_main([&] { main::handle_menu_event(h.shell(), "quit"); });
  EXPECT_TRUE(h.events().empty());
  EXPECT_TRUE(h.requests().empty());
}

TEST(DuplicatesMenuItem, FollowsTheFlagAndEveryRebuildUsesIt) {
  Harness h;
  install_menu(h);
  EXPECT_EQ(value_of(h.invoke("set_duplicate_management_enabled", {{"enabled", false}})), nullptr);
  EXPECT_FALSE(h.shell().menu_item("manage-duplicates")->enabled);
  h.choose("manage-duplicates");  // a disabled item cannot be chosen
  EXPECT_TRUE(h.events().empty());

  // update_app_settings rebuilds the menu with the stored flag.
  ASSERT_TRUE(h.invoke("update_app_settings", {{"settings", {{"language", "sv"}}}}).ok);
  // The Swedish text proves that the menu was rebuilt, so the disabled item after it reflects the
  // stored flag and not a leftover item.
  EXPECT_EQ(h.shell().menu_item("copy")->text, "Kopiera");
  EXPECT_FALSE(h.shell().menu_item("manage-duplicates")->enabled);

  EXPECT_EQ(value_of(h.invoke("set_duplicate_management_enabled", {{"enabled", true}})), nullptr);
  EXPECT_TRUE(h.shell().menu_item("manage-duplicates")->enabled);

  // The flag is true from the step above. The shell's refusal reaches the caller as an error, yet
  // the flag must read false afterwards, because it is what the next rebuild goes by.
  h.shell().fail_request("set_menu_item_enabled", "manage-duplicates", "gone");
  EXPECT_EQ(h.invoke("set_duplicate_management_enabled", {{"enabled", false}}).body,
            "Failed to update duplicate menu state: gone");
  EXPECT_FALSE(h.state().duplicates_enabled.load());  // the flag keeps the new value
}

}  // namespace
}  // namespace pel::testing
