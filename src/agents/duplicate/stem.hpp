#pragma once

#include <string>
#include <string_view>

namespace pel::agents {

// The part of a file name that the name rule compares: the text before the last ".", split at every
// character that is neither alphabetic nor numeric, each piece lowered, trailing "copy",
// "duplicate" and all-digit pieces dropped, the rest joined. "Funny Cat (1).gif" and
// "funny_cat copy 2.GIF" both give "funnycat"; "2024.gif" gives "".
std::string normalized_stem(std::string_view file_name);

}  // namespace pel::agents
