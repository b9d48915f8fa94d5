#pragma once
// Diagnostics: one line each on standard error, written with a single call so that lines from
// different threads never interleave. Callers format the line themselves, starting with the
// component's name in square brackets ("[StoreAgent] ...").

#include <string_view>

namespace pel::platform {

void log_line(std::string_view line);

}  // namespace pel::platform
