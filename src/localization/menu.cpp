/*
 * Builds the menu bar as plain data from one of two text tables and hands it to the shell in a
 * single call. Nothing is kept between calls, so a change of language or of the duplicates setting
 * means building the whole bar again. Window titles are set separately: apply_menu leaves them
 * alone, and a language change needs apply_window_titles too.
 */
#include "localization/menu.hpp"

#include <string>

#include "localization/locale.hpp"

namespace pel::localization {

namespace {

// Both tables fill these fields by position, and all have the same type. A new field must
// therefore go into both tables at the same place: two swapped texts still compile and mislabel
// items, and a text missing at the end becomes a null pointer.
struct MenuTexts {
  const char* settings;
  const char* duplicates;
  const char* edit;
  const char* copy;
  const char* paste;
  const char* select_all;
  const char* find;
  const char* view;
  const char* toggle_sidebar;
  const char* toggle_inspector;
  const char* refresh;
  const char* window;
  const char* help;
  const char* help_item;
};

// Swedish is written without diacritics; "\u2026" is the one-character ellipsis.
constexpr MenuTexts kEnglishTexts = {
    "Settings\u2026",  "Duplicates\u2026", "Edit", "Copy",           "Paste",
    "Select All",      "Find\u2026",       "View", "Toggle Sidebar", "Toggle Inspector",
    "Refresh Library", "Window",           "Help", "Pel Loma Help",
};
constexpr MenuTexts kSwedishTexts = {
    "Installningar\u2026",
    "Dubbletter\u2026",
    "Redigera",
    "Kopiera",
    "Klistra in",
    "Markera allt",
    "Sok\u2026",
    "Visa",
    "Visa eller dolj sidofalt",
    "Visa eller dolj inspektor",
    "Uppdatera bibliotek",
    "Fonster",
    "Hjalp",
    "Pel Loma-hjalp",
};

constexpr const char* kAppName = "Pel Loma";

}  // namespace

platform::MenuBar build_menu_bar(std::string_view locale, bool duplicates_enabled) {
  using platform::MenuEntry;
  using platform::PredefinedItem;
  const MenuTexts& t = normalize_locale(locale) == kSwedish ? kSwedishTexts : kEnglishTexts;
  // Covers only entries without an enabled argument; the duplicates entry needs one and so calls
  // MenuEntry::item itself, with an empty accelerator in between.
  auto item = [](std::string_view id, const char* text, const char* accelerator = "") {
    return MenuEntry::item(std::string(id), text, accelerator);
  };

  platform::MenuBar bar;
  bar.submenus.push_back({kAppName,
                          {item(menu_id::kOpenSettings, t.settings, "CmdOrCtrl+,"),
                           MenuEntry::item(std::string(menu_id::kManageDuplicates), t.duplicates,
                                           "", duplicates_enabled),
                           MenuEntry::separator(), MenuEntry::standard(PredefinedItem::Quit)}});
  // Paste is a standard entry and carries no menu_id, unlike Copy and Select All, so only its
  // label comes from the table.
  bar.submenus.push_back(
      {t.edit,
       {item(menu_id::kCopy, t.copy, "CmdOrCtrl+C"),
        MenuEntry::standard(PredefinedItem::Paste, t.paste), MenuEntry::separator(),
        item(menu_id::kSelectAll, t.select_all, "CmdOrCtrl+A"), MenuEntry::separator(),
        item(menu_id::kFind, t.find, "CmdOrCtrl+F")}});
  bar.submenus.push_back(
      {t.view,
       {item(menu_id::kToggleSidebar, t.toggle_sidebar, "CmdOrCtrl+Alt+1"),
        item(menu_id::kToggleInspector, t.toggle_inspector, "CmdOrCtrl+Alt+2"),
        MenuEntry::separator(), item(menu_id::kRefresh, t.refresh, "CmdOrCtrl+R")}});
  // These standard entries are given no text here, so the chosen table decides the submenu's title
  // but not their labels.
  bar.submenus.push_back({t.window,
                          {MenuEntry::standard(PredefinedItem::Minimize),
                           MenuEntry::standard(PredefinedItem::Maximize), MenuEntry::separator(),
                           MenuEntry::standard(PredefinedItem::CloseWindow)}});
  bar.submenus.push_back({t.help, {item(menu_id::kHelp, t.help_item)}});
  return bar;
}

platform::ShellResult apply_menu(platform::Shell& shell, std::string_view locale,
                                 bool duplicates_enabled) {
  return shell.set_menu(build_menu_bar(locale, duplicates_enabled));
}

void apply_window_titles(platform::Shell& shell, std::string_view locale) {
  if (auto help = shell.window("help")) (void)help->set_title(help_window_title(locale));
}

}  // namespace pel::localization
