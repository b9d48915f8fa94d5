#pragma once
// The application manifest: the one configuration value the shell receives at start-up. It fixes
// the product's identity and version, the start-up windows, which shell functions each window's
// pages may call, the update client's settings, the icons and the embedded pages. It is data:
// built once before the event loop starts, never changed afterwards.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "manifest/assets.hpp"
#include "platform/shell.hpp"

namespace pel::manifest {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // without the "-"
  std::string build;        // without the "+"

  // Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]" (semver 2.0: no leading zeros in numbers).
  static std::expected<SemanticVersion, std::string> parse(std::string_view text);
  std::string to_string() const;
  bool operator==(const SemanticVersion&) const = default;
};

enum class TitleBarStyle { Visible, Overlay };

// A window created from the manifest. The initial values are the shell's defaults.
struct WindowDefinition {
  std::string label = "main";
  std::string page = "index.html";       // an embedded page
  std::optional<std::string> title;      // none: the shell's default title
  platform::LogicalSize size{800, 600};  // inner size, in logical pixels
  std::optional<platform::LogicalSize> min_size;
  std::optional<platform::LogicalSize> max_size;
  bool centered = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorated = true;
  bool visible = true;
  bool focus = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool hidden_title = false;
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  bool secure_scheme = false;
};

// Which shell functions for the pages each window may call, resolved when the manifest is made:
// a function name ("window:close") maps straight to the labels it is granted to.
class GrantTable {
 public:
  // Adds one grant entry. A function may hold several entries; any of them can allow a call.
  void grant(std::string_view function, std::vector<std::string> window_labels);

  // A call is allowed only from a local page (served by the application scheme) of a window
  // whose label an entry of the function names. Unknown functions are refused.
  bool allows(std::string_view function, std::string_view window_label, bool local_page) const;

  // The functions granted to `window_label`, sorted.
  std::vector<std::string> functions_for(std::string_view window_label) const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::vector<std::vector<std::string>>, Hash, std::equal_to<>>
      entries_;
};

struct UpdaterSettings {
  std::vector<std::string>
      endpoints;       // templates ending "/{{target}}/{{arch}}/{{current_version}}"
  std::string pubkey;  // base64 text of a minisign public-key file
};

struct ApplicationManifest {
  std::string product_name;
  std::string binary_name;
  std::string identifier;
  SemanticVersion version;
  std::vector<WindowDefinition> windows;  // the start-up windows, in creation order
  GrantTable grants;
  UpdaterSettings updater;
  std::vector<std::string> bundle_icons;  // relative to the resource folder, in bundle order
  platform::Icon default_window_icon;     // 512 x 512 RGBA
  EmbeddedAssets assets;

  // The start-up window with this label, or null.
  const WindowDefinition* window(std::string_view label) const;
};

// Names of the shell functions the page bridge offers, as the grant table knows them.
namespace functions {
inline constexpr std::string_view kAppVersion = "app:version";
inline constexpr std::string_view kEventListen = "event:listen";
inline constexpr std::string_view kEventUnlisten = "event:unlisten";
inline constexpr std::string_view kDialogOpen = "dialog:open";
inline constexpr std::string_view kDialogSave = "dialog:save";
inline constexpr std::string_view kWindowClose = "window:close";
inline constexpr std::string_view kWindowShow = "window:show";
inline constexpr std::string_view kWindowStartDragging = "window:start_dragging";
inline constexpr std::string_view kWindowToggleMaximize = "window:toggle_maximize";
inline constexpr std::string_view kShellOpen = "shell:open";
}  // namespace functions

// The version of the build, as the manifest carries it ("1.26.22").
std::string_view build_version();

// Builds the manifest around the given pages. Reads no files; the update endpoint and key come
// from the build settings. Fails only when one of its fixed inputs does not parse.
std::expected<ApplicationManifest, std::string> build_manifest(const AssetTable& pages);

}  // namespace pel::manifest
