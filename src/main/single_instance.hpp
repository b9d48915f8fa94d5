#pragma once
// One program per user and library. The running program holds an application id on the session
// bus, and a second start hands over to it; without a bus a lock file in the library's folder
// keeps the second copy from starting. Programs on different libraries (another XDG_DATA_HOME or
// HOME, as every test run has) get different ids and lock files, so they never meet.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pel::main {

struct InstanceKey {
  std::string application_id;       // a valid D-Bus name and GApplication id
  std::filesystem::path lock_file;  // empty: none (no per-user folder is known)
};

// `app_id` for the user's own library (`home`/.local/share), else `app_id` + ".library_" and 16
// hexadecimal digits of a hash of the application-support folder's canonical path.
InstanceKey instance_key(std::string_view app_id,
                         const std::optional<std::filesystem::path>& support_dir,
                         const std::optional<std::filesystem::path>& home);

// The key of this process's environment: its application-support folder, and the home of its
// account in the user database (not HOME).
InstanceKey instance_key(std::string_view app_id);

}  // namespace pel::main
