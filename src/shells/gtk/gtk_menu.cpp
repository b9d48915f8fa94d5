// The menu bar: one GMenu model shared by the menu bars of the main and help windows, one action
// per application item ("app.menu.<id>", enabled or not), and an accelerator group that sends the
// items' shortcuts to their actions before the web view sees the keys.

#include "shells/gtk/gtk_menu.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "base/ascii.hpp"
#include "shells/gtk/gtk_hooks.hpp"
#include "shells/gtk/gtk_windows.hpp"

namespace pel::shells {
namespace {

// Translates the key part of an accelerator into the key name GTK's parser knows, or nothing if
// the key is not supported. A single character is a letter, a digit or listed punctuation ("A"
// gives "a", "," gives "comma"); anything longer has to be a listed name or a function key.
std::optional<std::string> key_name(std::string_view key) {
  if (key.size() == 1) {
    const char c = key[0];
    if (base::is_ascii_alnum(c)) return std::string(1, base::ascii_lower(c));
    static constexpr std::pair<char, const char*> kPunctuation[] = {
        {',', "comma"},       {'.', "period"},      {'/', "slash"},        {';', "semicolon"},
        {'\'', "apostrophe"}, {'[', "bracketleft"}, {']', "bracketright"}, {'\\', "backslash"},
        {'-', "minus"},       {'=', "equal"},       {'`', "grave"},        {'+', "plus"},
    };
    for (auto [ch, name] : kPunctuation) {
      if (ch == c) return std::string(name);
    }
    return std::nullopt;
  }
  const std::string k = base::ascii_lower(key);
  static constexpr std::pair<const char*, const char*> kNamed[] = {
      {"enter", "Return"},        {"return", "Return"}, {"escape", "Escape"},
      {"esc", "Escape"},          {"space", "space"},   {"tab", "Tab"},
      {"backspace", "BackSpace"}, {"delete", "Delete"}, {"up", "Up"},
      {"down", "Down"},           {"left", "Left"},     {"right", "Right"},
      {"home", "Home"},           {"end", "End"},       {"pageup", "Page_Up"},
      {"pagedown", "Page_Down"},  {"insert", "Insert"}, {"plus", "plus"},
  };
  for (auto [from, to] : kNamed) {
    if (k == from) return std::string(to);
  }
  // At most two digits can follow the "f", so std::stoi neither throws nor overflows. "f12" gives
  // 12 and so "F12", "f05" gives "F5", while "f0" and "f25" fall through to nothing.
  if (k.size() >= 2 && k.size() <= 3 && k[0] == 'f' &&
      std::all_of(k.begin() + 1, k.end(), [](char c) { return base::is_ascii_digit(c); })) {
    const int n = std::stoi(k.substr(1));
    if (n >= 1 && n <= 24) return "F" + std::to_string(n);
  }
  return std::nullopt;
}

// Data of one item action's "activate" handler. install() allocates it, and the closure's notify
// deletes it when the handler is destroyed, so it needs no owner of its own.
struct ActionContext {
  Menu* menu;
  std::string id;  // the menu item's id
};

// Data of one shortcut's closure, deleted by the closure's notify once the last reference to the
// closure is gone.
struct AccelContext {
  Menu* menu;
  std::string action;  // action name inside the "app" group
};

// The record of the window that has the focus, else that of the window last noted as active. It
// can be null, for instance when no window has been noted yet, so callers check before they act.
WindowRecord* active_record(Windows& windows) {
  for (auto& [label, rec] : windows.records) {
    if (gtk_window_is_active(rec->window)) return rec.get();
  }
  return windows.last_active.empty() ? nullptr : windows.record(windows.last_active);
}

// Adds a parameterless action that runs a plain function on the menu. The name is not put in
// item_actions, so install() leaves the action in place when it replaces the bar.
void add_predefined(Menu& menu, const char* name, void (*run)(Menu&)) {
  const base::gobject<GSimpleAction> action(g_simple_action_new(name, nullptr));
  struct Data {
    Menu* menu;
    void (*run)(Menu&);
  };
  g_signal_connect_data(
      action.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
        auto* d = static_cast<Data*>(data);
        d->run(*d->menu);
      }),
      new Data{&menu, run}, +[](gpointer data, GClosure*) { delete static_cast<Data*>(data); },
      GConnectFlags(0));
  g_action_map_add_action(G_ACTION_MAP(menu.actions), G_ACTION(action.get()));
}

struct Predefined {
  platform::PredefinedItem item;
  const char* action;
  const char* text;         // the platform's own text
  const char* accelerator;  // GTK syntax, or null
};

// The action names must be the ones init() registers, since install() builds the items' "app."
// names from them. The first row also answers for an item that no row lists.
constexpr Predefined kPredefined[] = {
    {platform::PredefinedItem::Quit, "quit", "Quit", "<Primary>q"},
    {platform::PredefinedItem::Paste, "paste", "Paste", "<Primary>v"},
    {platform::PredefinedItem::Minimize, "minimize", "Minimize", "<Primary>m"},
    {platform::PredefinedItem::Maximize, "maximize", "Maximize", nullptr},
    {platform::PredefinedItem::CloseWindow, "close-window", "Close Window", "<Primary>w"},
};

const Predefined& predefined(platform::PredefinedItem item) {
  for (const Predefined& p : kPredefined) {
    if (p.item == item) return p;
  }
  return kPredefined[0];
}

// GMenu labels treat "_" as a mnemonic mark; the program's texts are shown as they are.
std::string menu_label(std::string_view text) {
  std::string out;
  for (char c : text) {
    // A doubled underscore is shown as a single one: "a_b" is handed on as "a__b".
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

// Runs when a shortcut is pressed in a window that has the accelerator group. TRUE consumes the
// key; FALSE leaves it to be handled further, so a disabled item's shortcut can still reach the
// page.
gboolean on_accel(GtkAccelGroup*, GObject* acceleratable, guint, GdkModifierType, gpointer data) {
  auto* ctx = static_cast<AccelContext*>(data);
  Windows& windows = ctx->menu->windows;
  // The window that received the key is noted before the action runs, because the platform actions
  // pick their target through active_record(), which falls back to last_active.
  for (auto& [label, rec] : windows.records) {
    if (G_OBJECT(rec->window) == acceleratable) windows.last_active = label;
  }
  auto* group = G_ACTION_GROUP(ctx->menu->actions);
  if (!g_action_group_has_action(group, ctx->action.c_str()) ||
      !g_action_group_get_action_enabled(group, ctx->action.c_str())) {
    return FALSE;
  }
  g_action_group_activate_action(group, ctx->action.c_str(), nullptr);
  return TRUE;
}

// Binds a shortcut to an action and returns a counted reference to the closure, which install()
// later needs to disconnect it. The parse result is not checked here: the string must come from
// gtk_accelerator() or from the table of platform items.
AccelClosure connect_accel(Menu& menu, const std::string& accelerator, const std::string& action) {
  guint key = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(accelerator.c_str(), &key, &mods);
  GClosure* closure = g_cclosure_new(
      G_CALLBACK(on_accel), new AccelContext{&menu, action},
      +[](gpointer data, GClosure*) { delete static_cast<AccelContext*>(data); });
  AccelClosure owned(g_closure_ref(closure));  // the group sinks the floating reference
  gtk_accel_group_connect(menu.accel_group, key, mods, GTK_ACCEL_VISIBLE, closure);
  return owned;
}

}  // namespace

// Splits off the key first, then translates the modifiers from left to right and appends the key's
// GTK name. One unknown modifier or key rejects the whole accelerator.
std::optional<std::string> gtk_accelerator(std::string_view accelerator) {
  std::vector<std::string> parts;
  std::string_view rest = accelerator;
  std::string key_part;
  // The plus sign is both separator and key, so a trailing "++" is taken as separator and plus
  // key: "Ctrl++" leaves "Ctrl" as the modifiers and ends as "<Primary>plus".
  if (rest.ends_with("++")) {
    key_part = "+";
    rest.remove_suffix(2);
  } else if (rest == "+") {
    key_part = "+";
    rest = {};
  } else {
    // "Ctrl+Shift+P" splits into the key "P" and the modifiers "Ctrl+Shift"; without any "+" the
    // whole text is the key.
    auto last = rest.rfind('+');
    key_part = std::string(last == std::string_view::npos ? rest : rest.substr(last + 1));
    rest = last == std::string_view::npos ? std::string_view{} : rest.substr(0, last);
  }
  std::string out;
  while (!rest.empty()) {
    auto plus = rest.find('+');
    const std::string mod = base::ascii_lower(rest.substr(0, plus));
    rest = plus == std::string_view::npos ? std::string_view{} : rest.substr(plus + 1);
    if (mod == "cmdorctrl" || mod == "commandorcontrol" || mod == "ctrl" || mod == "control") {
      out += "<Primary>";
    } else if (mod == "alt" || mod == "option") {
      out += "<Alt>";
    } else if (mod == "shift") {
      out += "<Shift>";
    } else if (mod == "super" || mod == "cmd" || mod == "command" || mod == "meta") {
      out += "<Super>";
    } else {
      return std::nullopt;
    }
  }
  auto key = key_name(key_part);
  if (!key) return std::nullopt;
  out += *key;
  // GTK has the last word: a zero key value means it did not understand the string. This check is
  // what lets connect_accel() bind the result without testing it again.
  guint keyval = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(out.c_str(), &keyval, &mods);
  if (keyval == 0) return std::nullopt;
  return out;
}

// Has to run once before install() and new_bar(), which use the three objects made here. The
// platform actions added here stay through every later install().
void Menu::init() {
  model = g_menu_new();
  actions = g_simple_action_group_new();
  accel_group = gtk_accel_group_new();
  add_predefined(*this, "quit", [](Menu& m) { m.windows.quit_all(); });
  add_predefined(*this, "paste", [](Menu& m) {
    if (WindowRecord* rec = active_record(m.windows)) {
      webkit_web_view_execute_editing_command(rec->view, WEBKIT_EDITING_COMMAND_PASTE);
    }
  });
  add_predefined(*this, "minimize", [](Menu& m) {
    if (WindowRecord* rec = active_record(m.windows)) gtk_window_iconify(rec->window);
  });
  add_predefined(*this, "maximize", [](Menu& m) {
    if (WindowRecord* rec = active_record(m.windows)) {
      // The one item works as a toggle: it restores a window that is already maximized.
      if (gtk_window_is_maximized(rec->window)) {
        gtk_window_unmaximize(rec->window);
      } else {
        gtk_window_maximize(rec->window);
      }
    }
  });
  add_predefined(*this, "close-window", [](Menu& m) {
    if (WindowRecord* rec = active_record(m.windows)) m.windows.request_close(*rec, /*defer=*/true);
  });
}

// Each bar is bound to the same model, so bars made earlier follow when install() refills it.
GtkWidget* Menu::new_bar() { return gtk_menu_bar_new_from_model(G_MENU_MODEL(model)); }

// Works in two phases. The first builds submenus, items and shortcuts in local variables and may
// return an error; the second replaces the installed state and has no error return. A bar with a
// bad id or accelerator therefore leaves the old one untouched.
platform::ShellResult Menu::install(const platform::MenuBar& bar) {
  struct NewItem {
    std::string id;
    std::string action;
    std::string accelerator;  // GTK syntax; "" = none
    platform::MenuItemState state;
  };
  std::vector<NewItem> items;
  std::vector<std::pair<std::string, std::string>> predefined_accels;  // accel, action
  std::vector<base::gobject<GMenu>> submenus;

  for (const platform::Submenu& sub : bar.submenus) {
    base::gobject<GMenu> menu(g_menu_new());
    base::gobject<GMenu> section(g_menu_new());
    // GTK draws separators between sections, so a separator entry just ends the current section.
    // An empty section is not appended, which makes leading, trailing and repeated separators
    // disappear.
    auto close_section = [&] {
      if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0) {
        g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
      }
      section.reset(g_menu_new());
    };
    for (const platform::MenuEntry& entry : sub.entries) {
      if (entry.kind == platform::MenuEntry::Kind::Separator) {
        close_section();
        continue;
      }
      std::string action, accel, text = entry.text;
      if (entry.kind == platform::MenuEntry::Kind::Predefined) {
        const Predefined& p = predefined(entry.predefined);
        action = p.action;
        if (text.empty()) text = p.text;
        if (p.accelerator) {
          accel = p.accelerator;
          // A platform item that appears twice in the bar still gets its shortcut connected only
          // once.
          if (std::ranges::find(predefined_accels, std::pair<std::string, std::string>{
                                                       accel, action}) == predefined_accels.end()) {
            predefined_accels.emplace_back(accel, action);
          }
        }
      } else {
        action = "menu." + entry.id;
        // The id becomes part of an action name ("open" gives "menu.open"), so it may hold only
        // characters GIO allows there: ASCII letters, digits, "-" and ".".
        if (entry.id.empty() || !g_action_name_is_valid(action.c_str())) {
          return std::unexpected("invalid menu item id \"" + entry.id + "\"");
        }
        if (!entry.accelerator.empty()) {
          auto converted = gtk_accelerator(entry.accelerator);
          if (!converted) {
            return std::unexpected("invalid accelerator \"" + entry.accelerator +
                                   "\" for menu item " + entry.id);
          }
          accel = *converted;
        }
        // Entries that repeat an id all show in the menu but share one action; the first one
        // decides its shortcut and whether it is enabled.
        if (std::ranges::none_of(items, [&](const NewItem& i) { return i.id == entry.id; })) {
          items.push_back({entry.id, action, accel, {entry.text, entry.enabled}});
        }
      }
      base::gobject<GMenuItem> item(g_menu_item_new(menu_label(text).c_str(), nullptr));
      g_menu_item_set_action_and_target_value(item.get(), ("app." + action).c_str(), nullptr);
      // This attribute gives the entry its shortcut text; the key itself is bound by
      // connect_accel() further down.
      if (!accel.empty()) g_menu_item_set_attribute(item.get(), "accel", "s", accel.c_str());
      g_menu_append_item(section.get(), item.get());
    }
    close_section();
    submenus.push_back(std::move(menu));
  }

  // Everything parsed: replace the installed bar as a whole.
  for (const std::string& name : item_actions) {
    g_action_map_remove_action(G_ACTION_MAP(actions), name.c_str());
  }
  item_actions.clear();
  // The group finds a shortcut by its closure, so disconnecting must come before the references
  // are dropped.
  for (const AccelClosure& closure : accel_closures) {
    gtk_accel_group_disconnect(accel_group, closure.get());
  }
  accel_closures.clear();

  for (const NewItem& item : items) {
    const base::gobject<GSimpleAction> action(g_simple_action_new(item.action.c_str(), nullptr));
    g_simple_action_set_enabled(action.get(), item.state.enabled);
    g_signal_connect_data(
        action.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
          auto* ctx = static_cast<ActionContext*>(data);
          if (ctx->menu->hooks.menu) ctx->menu->hooks.menu(ctx->menu->hooks.shell, ctx->id);
        }),
        new ActionContext{this, item.id},
        +[](gpointer data, GClosure*) { delete static_cast<ActionContext*>(data); },
        GConnectFlags(0));
    g_action_map_add_action(G_ACTION_MAP(actions), G_ACTION(action.get()));
    item_actions.push_back(item.action);
    if (!item.accelerator.empty()) {
      accel_closures.push_back(connect_accel(*this, item.accelerator, item.action));
    }
  }
  // Platform shortcuts were disconnected along with the others, and only those whose item is in
  // the new bar are connected again.
  for (const auto& [accel, action] : predefined_accels) {
    accel_closures.push_back(connect_accel(*this, accel, action));
  }

  // The model is emptied and refilled, not replaced, because the existing bars hold on to it. The
  // first phase pushed one menu per submenu, so index i pairs each with its title.
  g_menu_remove_all(model);
  for (std::size_t i = 0; i < submenus.size(); ++i) {
    g_menu_append_submenu(model, menu_label(bar.submenus[i].title).c_str(),
                          G_MENU_MODEL(submenus[i].get()));
  }
  {
    // Other threads may read the states, so states and flag change under one lock and no reader
    // sees a half-filled map.
    std::lock_guard lock(states_mutex);
    states.clear();
    for (const NewItem& item : items) states.emplace(item.id, item.state);
    installed = true;
  }
  return {};
}

}  // namespace pel::shells
