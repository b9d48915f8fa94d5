#pragma once
// Readers beyond items and folders that the text fuzz target also drives.

#include <string_view>

namespace pel::fuzz {

void more_targets(std::string_view text);

}  // namespace pel::fuzz
