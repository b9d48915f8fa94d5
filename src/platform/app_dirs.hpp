#pragma once
// The per-user folders the application keeps its data in.
//
// Application-support folder: on Linux $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share; on macOS $HOME/Library/Application Support. The home folder is $HOME when
// set and not empty, else the current user's entry in the user database. Without a home folder
// there is no application-support folder; callers that must still store data use
// kFallbackDataDir ("/tmp") in its place.
//
// The account's home is the user database's entry alone: HOME may name any folder (a test's, a
// second library's), so only the database says which library is the user's own.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pel::platform {

inline constexpr std::string_view kFallbackDataDir = "/tmp";

// The running platform's forms.
std::optional<std::filesystem::path> home_dir();
std::optional<std::filesystem::path> account_home_dir();
std::optional<std::filesystem::path> application_support_dir();

// The rules themselves, for either platform, from the values they read.
std::optional<std::filesystem::path> linux_application_support_dir(
    std::optional<std::string_view> xdg_data_home,
    const std::optional<std::filesystem::path>& home);
std::optional<std::filesystem::path> macos_application_support_dir(
    const std::optional<std::filesystem::path>& home);

}  // namespace pel::platform
