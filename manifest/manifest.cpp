/*
 * Assembles the shell's start-up configuration from constants, build settings and an icon linked
 * into the binary, and answers later questions about it. build_manifest drives the work: it parses
 * the build's version text, checks the window labels, flattens two static lists of functions into
 * the GrantTable and verifies the icon's size. The first step that fails ends the build with a
 * message, so a caller gets a complete manifest or none. Afterwards GrantTable::allows decides
 * single calls by exact label, and the other lookups only read. SemanticVersion is self-contained,
 * and its parse and to_string mirror each other.
 */
#include "manifest/manifest.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <set>

#include "base/ascii.hpp"
#include "platform/build_settings.hpp"

// Both symbols are defined by the assembler block below, and extern "C" keeps their names
// unmangled so that they match it. The end symbol sits just past the last icon byte, so end minus
// start is the embedded length.
extern "C" const std::uint8_t pel_default_window_icon_rgba[];
extern "C" const std::uint8_t pel_default_window_icon_rgba_end[];

namespace pel::manifest {
namespace {

constexpr std::string_view kVersion = PEL_VERSION;  // the project version of the build
constexpr std::uint32_t kDefaultIconSize = 512;     // in pixels, square

// The default window icon, rendered from manifest/icons/pel-loma-icon.svg at build time.
__asm__(
    ".section .rodata.pel_default_window_icon,\"a\"\n"
    ".hidden pel_default_window_icon_rgba\n"
    ".global pel_default_window_icon_rgba\n"
    ".balign 16\n"
    "pel_default_window_icon_rgba:\n"
    ".incbin \"" PEL_DEFAULT_ICON_RGBA
    "\"\n"
    ".hidden pel_default_window_icon_rgba_end\n"
    ".global pel_default_window_icon_rgba_end\n"
    "pel_default_window_icon_rgba_end:\n"
    ".previous\n");

// Accepts a part only if the whole of it is one decimal number: "0" and "12" pass, while "", "01",
// "1a", "+1" and anything above the 64-bit range fail. `text` is the full version and serves only
// the error message.
std::expected<std::uint64_t, std::string> parse_number(std::string_view part,
                                                       std::string_view text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (part.empty() || ec != std::errc{} || end != part.data() + part.size() ||
      (part.size() > 1 && part[0] == '0')) {
    return std::unexpected("invalid semantic version \"" + std::string(text) + "\"");
  }
  return value;
}

// Checks a dot-separated list piece by piece. "rc.1" gives "rc" and "1" and passes; "a..b" and
// "a." fail, because each yields an empty piece.
bool valid_identifiers(std::string_view s) {
  if (s.empty()) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = s.find('.', start);
    std::string_view id = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    if (id.empty()) return false;
    for (char c : id) {
      if (!(base::is_ascii_alnum(c) || c == '-')) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// Window labels in grants are plain labels: letters, digits, "-", "_", "/" and ":".
bool valid_label(std::string_view label) {
  // Characters outside the set, such as a space, a dot or "*", make the label invalid, and so does
  // an empty label.
  return !label.empty() && std::ranges::all_of(label, [](char c) {
    return base::is_ascii_alnum(c) || c == '-' || c == '_' || c == '/' || c == ':';
  });
}

// The resolved grants. Page-side file-system and HTTP functions are not offered by this shell,
// so they are granted to no one.
struct GrantGroup {
  // Group and function are joined with ":" to form the granted name, so "window" and "close" give
  // "window:close". The views point at string literals and therefore stay valid for the whole run.
  std::string_view group;
  std::vector<std::string_view> functions;
};

const std::vector<GrantGroup>& shared_grants() {  // `help` and `main`
  static const std::vector<GrantGroup> groups = {
      {"app",
       {"bundle_type", "identifier", "name", "version", "shell_version", "register_listener",
        "remove_listener", "supports_multiple_windows"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"dialog", {"message", "open", "save"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"new",
        "create_default",
        "append",
        "prepend",
        "insert",
        "remove",
        "remove_at",
        "get",
        "items",
        "popup",
        "text",
        "set_text",
        "is_enabled",
        "set_enabled",
        "is_checked",
        "set_checked",
        "set_accelerator",
        "set_icon",
        "set_as_app_menu",
        "set_as_help_menu",
        "set_as_window_menu"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
        "set_visible"}},
      {"webview", {"get_all_webviews", "toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"create",
        "set_focus",
        "unminimize",
        "activity_name",
        "available_monitors",
        "current_monitor",
        "primary_monitor",
        "monitor_from_point",
        "cursor_position",
        "get_all_windows",
        "inner_position",
        "inner_size",
        "outer_position",
        "outer_size",
        "scale_factor",
        "scene_identifier",
        "theme",
        "title",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "toggle_maximize"}},
  };
  return groups;
}

// Functions in this list are refused to `help`. To open one to both windows, move it to
// shared_grants.
const std::vector<GrantGroup>& main_only_grants() {
  static const std::vector<GrantGroup> groups = {
      {"window", {"close", "hide", "maximize", "minimize", "show", "start_dragging", "unmaximize"}},
      {"shell", {"open"}},
  };
  return groups;
}

// Only the label is checked. The definition passes through by value and comes back unchanged.
std::expected<WindowDefinition, std::string> check_window(WindowDefinition w) {
  if (!valid_label(w.label)) return std::unexpected("invalid window label \"" + w.label + "\"");
  return w;
}

}  // namespace

// Cuts the optional tails off from the right, then reads exactly three numbers. "1.2.3-rc.1+5"
// loses "5", then "rc.1", and leaves "1.2.3".
std::expected<SemanticVersion, std::string> SemanticVersion::parse(std::string_view text) {
  SemanticVersion v;
  std::string_view rest = text;
  // The build part must go first because it may itself contain "-": in "1.0.0+a-b" a search for
  // the dash first would take "b" for a pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    v.build = std::string(rest.substr(plus + 1));
    rest = rest.substr(0, plus);
    // An empty tail, as in "1.2.3+", is an error here. Stored as an empty string it would look the
    // same as no build part at all.
    if (!valid_identifiers(v.build)) {
      return std::unexpected("invalid semantic version \"" + std::string(text) + "\"");
    }
  }
  // The first dash splits, so later ones stay inside the pre-release: "1.0.0-x-y" gives "x-y".
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    v.pre_release = std::string(rest.substr(dash + 1));
    rest = rest.substr(0, dash);
    if (!valid_identifiers(v.pre_release)) {
      return std::unexpected("invalid semantic version \"" + std::string(text) + "\"");
    }
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    std::size_t dot = rest.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) {
      return std::unexpected("invalid semantic version \"" + std::string(text) + "\"");
    }
    auto n = parse_number(rest.substr(0, dot), text);
    if (!n) return std::unexpected(n.error());
    *parts[i] = *n;
    // Without the npos case, dot + 1 would wrap to 0 and leave the last number in `rest`.
    rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
  }
  return v;
}

// Empty pre_release and build mean absent and add no separator. As parse refuses empty tails and
// leading zeros, text it accepted comes back character for character.
std::string SemanticVersion::to_string() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) out += "-" + pre_release;
  if (!build.empty()) out += "+" + build;
  return out;
}

void GrantTable::grant(std::string_view function, std::vector<std::string> window_labels) {
  // The table's transparent hash lets a view be looked up directly; a string is built only for a
  // function not seen before.
  auto it = entries_.find(function);
  if (it == entries_.end())
    it = entries_.emplace(std::string(function), std::vector<std::vector<std::string>>{}).first;
  // Entries add up and never replace each other, so granting a function again can widen access but
  // not narrow it.
  it->second.push_back(std::move(window_labels));
}

bool GrantTable::allows(std::string_view function, std::string_view window_label,
                        bool local_page) const {
  // Tested before anything else: a page that is not local gets nothing, even in a window whose
  // label is granted.
  if (!local_page) return false;
  auto it = entries_.find(function);
  if (it == entries_.end()) return false;
  // Labels match whole and case-sensitively, with no patterns. An entry with an empty label list
  // allows nobody.
  return std::ranges::any_of(it->second, [&](const std::vector<std::string>& labels) {
    return std::ranges::find(labels, window_label) != labels.end();
  });
}

std::vector<std::string> GrantTable::functions_for(std::string_view window_label) const {
  std::vector<std::string> out;
  for (const auto& [function, entries] : entries_) {
    // Asks allows itself, so the list cannot drift from the actual decision. It assumes a local
    // page; for other pages the true answer is an empty list.
    if (allows(function, window_label, true)) out.push_back(function);
  }
  // The map's iteration order is unspecified, so sorting is what makes the result stable.
  std::ranges::sort(out);
  return out;
}

// With duplicate labels the first window wins. The pointer refers into `windows`, so it must not
// be used after that vector changes or the manifest is destroyed.
const WindowDefinition* ApplicationManifest::window(std::string_view label) const {
  auto it = std::ranges::find(windows, label, &WindowDefinition::label);
  return it == windows.end() ? nullptr : &*it;
}

std::string_view build_version() { return kVersion; }

std::expected<ApplicationManifest, std::string> build_manifest(const AssetTable& pages) {
  ApplicationManifest m;
  m.product_name = "Pel Loma";
  m.binary_name = "Pel_Loma";
  m.identifier = "com.pelloma.pelloma";
  auto version = SemanticVersion::parse(kVersion);
  if (!version) return std::unexpected(version.error());
  m.version = *version;

  // No title is set, so the shell's default applies, and `visible` keeps its default of true: this
  // window shows at once while `main` starts hidden. Its label appears in no grant below, so its
  // pages may call none of the granted functions.
  WindowDefinition splash;
  splash.label = "splashscreen";
  splash.page = "splashscreen.html";
  splash.size = {420, 320};
  splash.centered = true;
  splash.resizable = false;
  splash.decorated = false;
  splash.always_on_top = true;
  splash.skip_taskbar = true;
  splash.hidden_title = true;
  splash.title_bar_style = TitleBarStyle::Overlay;
  splash.secure_scheme = true;

  WindowDefinition main_window;
  main_window.label = "main";
  main_window.page = "index.html";
  main_window.title = m.product_name;
  main_window.size = {1200, 800};
  main_window.min_size = platform::LogicalSize{800, 600};
  main_window.centered = true;
  // Something has to show this window later. Among pages, only those of `main` are granted
  // "window:show".
  main_window.visible = false;
  main_window.secure_scheme = true;

  // The loop works on copies, so moving from `w` leaves the two definitions intact. The order of
  // the list becomes the creation order, splash first.
  for (WindowDefinition w : {splash, main_window}) {
    auto checked = check_window(std::move(w));
    if (!checked) return std::unexpected(checked.error());
    m.windows.push_back(std::move(*checked));
  }

  for (const GrantGroup& g : shared_grants()) {
    for (std::string_view f : g.functions) {
      // The joined name must equal the text that callers pass to allows, such as
      // functions::kAppVersion, "app:version". A misspelt entry raises no error here; the function
      // is merely refused.
      m.grants.grant(std::string(g.group) + ":" + std::string(f), {"help", "main"});
    }
  }
  for (const GrantGroup& g : main_only_grants()) {
    for (std::string_view f : g.functions) {
      m.grants.grant(std::string(g.group) + ":" + std::string(f), {"main"});
    }
  }

  const auto& settings = platform::build_settings();
  // An empty endpoint setting leaves the list empty rather than holding one blank template.
  if (!settings.update_endpoint.empty()) m.updater.endpoints.push_back(settings.update_endpoint);
  m.updater.pubkey = settings.update_pubkey;

  m.bundle_icons = {"icons/icon.png",
                    "icons/icon.ico",
                    "icons/icon.icns",
                    "icons/32x32.png",
                    "icons/128x128.png",
                    "icons/128x128@2x.png",
                    "icons/Square30x30Logo.png",
                    "icons/Square44x44Logo.png",
                    "icons/Square71x71Logo.png",
                    "icons/Square89x89Logo.png",
                    "icons/Square107x107Logo.png",
                    "icons/Square142x142Logo.png",
                    "icons/Square150x150Logo.png",
                    "icons/Square284x284Logo.png",
                    "icons/Square310x310Logo.png",
                    "icons/StoreLogo.png"};

  m.default_window_icon.width = kDefaultIconSize;
  m.default_window_icon.height = kDefaultIconSize;
  // Four bytes per pixel: 512 * 512 * 4 = 1,048,576. Changing kDefaultIconSize requires an
  // embedded image rendered at the same size.
  const std::size_t icon_bytes = std::size_t{kDefaultIconSize} * kDefaultIconSize * 4;
  // Has to come before the copy below, which trusts icon_bytes and would read past the end of a
  // shorter image.
  if (static_cast<std::size_t>(pel_default_window_icon_rgba_end - pel_default_window_icon_rgba) !=
      icon_bytes) {
    return std::unexpected("the embedded default window icon has the wrong size");
  }
  m.default_window_icon.rgba.assign(pel_default_window_icon_rgba,
                                    pel_default_window_icon_rgba + icon_bytes);

  m.assets = EmbeddedAssets(pages);
  return m;
}

}  // namespace pel::manifest
