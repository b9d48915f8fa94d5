#pragma once
// Text put into a script (a page script of the shell, the macOS pasteboard script) as a string
// literal that is valid JSON and reads the same in any JavaScript parser.

#include <string>
#include <string_view>

namespace pel::json {

// `text` between double quotes: invalid UTF-8 converted lossily (base/utf8.hpp), '"' and '\\'
// escaped, every control character and DEL written as \u00XX (lower-case hex), and U+2028 and
// U+2029, which end lines in older script parsers, as \u2028 and \u2029.
std::string script_string_literal(std::string_view text);

}  // namespace pel::json
