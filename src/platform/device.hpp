#pragma once
// The platform's device record: a stable id of this machine, from which the analytics device hash
// is made. Linux: /etc/machine-id. macOS: the IOPlatformUUID line of `ioreg -rd1 -c
// IOPlatformExpertDevice`.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pel::platform {

// The running platform's record; nullopt when there is none.
std::optional<std::string> read_device_record();

// The machine id held in a machine-id file (its first line, trimmed); nullopt when the file is
// missing, empty or still "uninitialized".
std::optional<std::string> read_machine_id(const std::filesystem::path& file = "/etc/machine-id");

// The platform UUID in `ioreg` output: from the first line containing "IOPlatformUUID" that yields
// a value, the text between its first "=" and the next "=" (or the line's end), trimmed of white
// space and then of double quotes.
std::optional<std::string> parse_ioreg_platform_uuid(std::string_view output);

}  // namespace pel::platform
