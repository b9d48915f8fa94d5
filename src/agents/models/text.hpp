#pragma once
// The text rules of the library's organisation code (search, tags, duplicates, folder names):
//   - trim removes leading and trailing characters with the Unicode White_Space property;
//   - to_lower is the Unicode full default lower-case mapping of the whole string (ICU root
//   locale),
//     so one character may become several ("İ" -> "i̇") and a final sigma becomes "ς";
//   - strings order by code point, which for UTF-8 is the order of their bytes;
//   - a character is a Unicode scalar value.
// Every function takes UTF-8 (the JSON layer guarantees it) and has an ASCII fast path. Ill-formed
// bytes never crash: each maximal ill-formed sequence reads as one U+FFFD, is never white space and
// is copied through by to_lower unchanged.

#include <compare>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"

namespace pel::agents::text {

// True when every byte is below 0x80.
bool is_ascii(std::string_view s) noexcept;

// Unicode White_Space (tab, line feed, no-break space, ideographic space, ...).
bool is_white_space(char32_t c) noexcept;

// Unicode Alphabetic, or general category Nd, Nl or No.
bool is_alphanumeric(char32_t c) noexcept;

// A view of `s` without its leading and trailing white space.
std::string_view trim(std::string_view s) noexcept;

// The non-empty pieces of `s` between runs of white space, in order.
std::vector<std::string_view> split_white_space(std::string_view s);

// Full default lower case (root locale).
std::string to_lower(std::string_view s);
// The same, appended to `out` (lets hot loops reuse one buffer).
void append_lower(std::string& out, std::string_view s);

// Code-point order: a shorter string that is a prefix of a longer one comes first.
std::strong_ordering compare_code_points(std::string_view a, std::string_view b) noexcept;

// Number of Unicode scalar values.
std::size_t char_count(std::string_view s) noexcept;

// The code points of `s`, for algorithms that count characters (edit distances).
std::u32string to_code_points(std::string_view s);

// Calls `f(code_point, first_byte, byte_length)` for every character of `s`, in order.
template <typename F>
void for_each_code_point(std::string_view s, F&& f);

template <typename F>
void for_each_code_point(std::string_view s, F&& f) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    const auto byte = static_cast<unsigned char>(s[pos]);
    if (byte < 0x80) {
      f(static_cast<char32_t>(byte), pos, std::size_t{1});
      ++pos;
      continue;
    }
    const base::Utf8Char d = base::decode_utf8(s, pos);
    f(d.code_point, pos, d.length);
    pos += d.length;
  }
}

}  // namespace pel::agents::text
