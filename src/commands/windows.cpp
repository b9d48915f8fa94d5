/*
 * Carries out the window commands by looking windows up in the shell by label, then showing,
 * focusing, creating or closing them. The help window takes its title from the saved language, and
 * the window icon is decoded from a PNG resource. The splash hand-over waits out a minimum time
 * before it swaps the splash for the main window. Steps whose failure matters return an error with
 * its own prefix; results cast to void are best effort.
 */
#include "commands/windows.hpp"

#include <png.h>

#include <memory>
#include <utility>

#include "base/handle.hpp"
#include "base/quoted.hpp"
#include "localization/locale.hpp"

namespace pel::commands {

namespace {

// Returns a copy, so the snapshot is no longer held while the caller works with windows.
std::optional<std::string> saved_language(AppState& state) {
  auto snapshot = state.snapshot.lock();
  return snapshot->settings.language;
}

// Uses libpng's simplified interface in two steps: the header gives the size, which is checked
// before the pixels are allocated and decoded.
std::expected<platform::Icon, std::string> read_png_icon(const std::string& path) {
  png_image image{};
  // libpng rejects the struct unless the version is set and the rest starts out zeroed.
  image.version = PNG_IMAGE_VERSION;
  // What libpng allocates for the read is freed on every way out (a second free does nothing).
  const base::handle<png_image, png_image_free> read(&image);
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    return std::unexpected(std::string(image.message));
  }
  // Set after the header read, which fills in the file's own format; libpng then converts any PNG
  // to 8-bit RGBA.
  image.format = PNG_FORMAT_RGBA;
  // A window icon larger than this is not a real icon; refuse it rather than allocate for it.
  constexpr std::uint64_t kMaxPixels = 4096ull * 4096ull;
  // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits and pass. An 8192 x 2048
  // picture is exactly at the limit and is accepted.
  if (std::uint64_t{image.width} * image.height > kMaxPixels) {
    return std::unexpected("the picture is too large for an icon");
  }
  platform::Icon icon;
  icon.width = image.width;
  icon.height = image.height;
  // The size macro depends on the format chosen above: four bytes per pixel here, so 64 MiB at
  // most.
  icon.rgba.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows. No background colour is needed because the alpha
  // channel is kept.
  if (!png_image_finish_read(&image, nullptr, icon.rgba.data(), 0, nullptr)) {
    return std::unexpected(std::string(image.message));
  }
  return icon;
}

}  // namespace

platform::WindowConfig help_window_config(std::string_view locale) {
  return {
      .label = "help",
      .page = "help.html",
      .title = std::string(localization::help_window_title(locale)),
      .inner_size = {980, 720},
      .min_inner_size = platform::LogicalSize{720, 480},
  };
}

// Reuses an open help window, so there is one at a time, and creates it otherwise.
Answer<void> open_help_window(const CommandContext& ctx) {
  const std::string_view locale = localization::resolve_app_locale(saved_language(ctx.state));
  const std::string_view title = localization::help_window_title(locale);

  // The title is set again because the language may have changed since the window was created.
  if (auto help = ctx.shell.window("help")) {
    (void)help->set_title(title);
    if (auto r = help->show(); !r)
      return std::unexpected("Failed to show help window: " + r.error());
    if (auto r = help->unminimize(); !r)
      return std::unexpected("Failed to unminimize help window: " + r.error());
    if (auto r = help->set_focus(); !r)
      return std::unexpected("Failed to focus help window: " + r.error());
    return {};
  }
  auto created = ctx.shell.create_window(help_window_config(locale));
  if (!created) return std::unexpected("Failed to create help window: " + created.error());
  (void)(*created)->show();
  (void)(*created)->set_focus();
  return {};
}

// The settings are an overlay in the main window, so this sends an event to it and then brings it
// forward. A missing focus_updates counts as false.
Answer<void> open_settings_window(const CommandContext& ctx, std::optional<bool> focus_updates) {
  auto main = ctx.shell.window("main");
  // Checked before the event is sent, since without the main window there is nothing to bring
  // forward.
  if (!main) return std::unexpected("Main window is not available");
  if (auto r =
          ctx.shell.emit("menu-open-settings", focus_updates.value_or(false) ? "true" : "false");
      !r)
    return std::unexpected("Failed to emit settings overlay event: " + r.error());
  (void)main->show();
  (void)main->unminimize();
  (void)main->set_focus();
  return {};
}

// A missing main window is no error here, unlike in open_settings_window.
Answer<void> open_main_window(const CommandContext& ctx) {
  if (auto main = ctx.shell.window("main")) {
    if (auto r = main->show(); !r)
      return std::unexpected("Failed to show main window: " + r.error());
    if (auto r = main->set_focus(); !r)
      return std::unexpected("Failed to focus main window: " + r.error());
  }
  return {};
}

Answer<NoAnswer> restart_app(const CommandContext& ctx) {
  ctx.shell.restart();
  return NoAnswer{};
}

Answer<std::string> get_current_architecture(const CommandContext&) { return "x86_64"; }

Answer<std::string> get_current_version(const CommandContext& ctx) { return ctx.shell.version(); }

Answer<void> set_window_icon(const CommandContext& ctx, bool is_dark) {
  const std::string name = is_dark ? "dark_icon.png" : "light_icon.png";
  auto path = ctx.shell.resolve_resource("icons/" + name);
  if (!path)
    return std::unexpected("Failed to resolve icon path for " + name + ": " + path.error());
  auto icon = read_png_icon(path->string());
  if (!icon)
    return std::unexpected("Failed to open icon image at " + base::quoted(path->string()) + ": " +
                           icon.error());
  // The icon goes to the window that issued the command, found by its label; it may have closed in
  // the meantime.
  auto target = ctx.shell.window(ctx.window_label);
  if (!target) return std::unexpected("Failed to set window icon: the calling window is gone");
  if (auto r = target->set_icon(*icon); !r)
    return std::unexpected("Failed to set window icon: " + r.error());
  return {};
}

Answer<void> close_splashscreen(const CommandContext& ctx) {
  const platform::Clock& clock = ctx.state.clock();
  std::optional<platform::Clock::time_point> start;
  // Without a recorded start, elapsed is zero and the full minimum is waited.
  if (auto splash = ctx.shell.state().get<SplashState>()) start = splash->started();
  const auto now = clock.now();
  const auto elapsed = now - start.value_or(now);
  // A splash started 400 ms ago waits another 1100 ms; one started 1500 ms ago or earlier does not
  // wait.
  if (elapsed < kSplashMinimumShown) clock.sleep_for(kSplashMinimumShown - elapsed);

  // The main window is shown before the splash closes, so the user is not left without a window.
  // If showing or focusing fails, the splash stays open.
  if (auto main = ctx.shell.window("main")) {
    if (auto r = main->show(); !r)
      return std::unexpected("Failed to show main window: " + r.error());
    if (auto r = main->set_focus(); !r)
      return std::unexpected("Failed to focus main window: " + r.error());
  }
  // Gives the main window a moment to appear before the splash goes away.
  clock.sleep_for(kSplashClosePause);
  if (auto splash = ctx.shell.window("splashscreen")) {
    if (auto r = splash->close(); !r)
      return std::unexpected("Failed to close splashscreen: " + r.error());
  }
  return {};
}

}  // namespace pel::commands
