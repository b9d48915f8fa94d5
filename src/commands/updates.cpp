/*
 * Checks for and installs program updates through the platform's updater client. The two commands
 * with a context build a configuration from the running version and pass it to the `_with`
 * functions, which do the work and prefix each error with the step that failed. Nothing is kept
 * between a check and an installation.
 */
#include "commands/updates.hpp"

#include "platform/build_settings.hpp"

namespace pel::commands {

namespace updater = platform::updater;

updater::UpdaterConfig updater_config(std::string current_version) {
  const auto& settings = platform::build_settings();
  return {.endpoint = settings.update_endpoint,
          .pubkey = settings.update_pubkey,
          .current_version = std::move(current_version),
          .target = std::string(updater::current_target()),
          .arch = "x86_64"};
}

Answer<std::optional<UpdateInfo>> check_for_updates_with(updater::UpdaterConfig config) {
  auto client = updater::Updater::build(std::move(config));
  if (!client) return std::unexpected("Failed to create updater: " + client.error());
  auto update = client->check();
  if (!update) return std::unexpected("Failed to check for updates: " + update.error());
  // Having no update is a success with an empty optional; the error side is kept for failures.
  if (!*update) return std::optional<UpdateInfo>();
  return std::optional<UpdateInfo>(UpdateInfo{(*update)->version, (*update)->notes});
}

Answer<void> install_update_with(updater::UpdaterConfig config) {
  auto client = updater::Updater::build(std::move(config));
  if (!client) return std::unexpected("Failed to create updater: " + client.error());
  // Checks afresh, so what gets installed is what this check finds, even if an earlier
  // check_for_updates reported another version.
  auto update = client->check();
  if (!update) return std::unexpected("Failed to check for updates: " + update.error());
  // Unlike in check_for_updates_with, finding nothing is an error here, because the caller asked
  // for an installation.
  if (!*update) return std::unexpected("No update available");
  if (auto installed = client->download_and_install(**update); !installed) {
    return std::unexpected("Failed to download and install update: " + installed.error());
  }
  return {};
}

Answer<std::optional<UpdateInfo>> check_for_updates(const CommandContext& ctx) {
  return check_for_updates_with(updater_config(ctx.shell.version()));
}

Answer<void> install_update(const CommandContext& ctx) {
  return install_update_with(updater_config(ctx.shell.version()));
}

}  // namespace pel::commands
