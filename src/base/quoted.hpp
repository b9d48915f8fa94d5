#pragma once
// The quoted form that diagnostic lines and error texts give a path or a name in: the text between
// double quotes with its special characters escaped, so that any name shows on one line and reads
// back unambiguously.

#include <string>
#include <string_view>

namespace pel::base {

// `text` between double quotes: '"' and '\\' escaped, line feed, carriage return, tab and NUL as
// \n, \r, \t and \0, other control characters (C0, DEL, C1) as \u{x} (lower-case hex, no leading
// zeros), each byte of invalid UTF-8 as \xNN (upper-case hex); everything else as it stands.
std::string quoted(std::string_view text);

}  // namespace pel::base
