#pragma once
// Update check and installation.

#include <optional>

#include "commands/context.hpp"
#include "commands/online_records.hpp"
#include "platform/updater/update_client.hpp"

namespace pel::commands {

Answer<void> install_update(const CommandContext& ctx);
Answer<std::optional<UpdateInfo>> check_for_updates(const CommandContext& ctx);

// The updater settings of this build for the running version (endpoint and key from the build's
// settings, the manifest's source; the install folder from the running program).
platform::updater::UpdaterConfig updater_config(std::string current_version);

// The commands without their context.
Answer<std::optional<UpdateInfo>> check_for_updates_with(platform::updater::UpdaterConfig config);
Answer<void> install_update_with(platform::updater::UpdaterConfig config);

}  // namespace pel::commands
