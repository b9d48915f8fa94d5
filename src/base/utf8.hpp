#pragma once
// Text from outside (file names, paths, process output) is not always valid UTF-8. Everything the
// program writes as JSON is, so such text is converted where it enters: each maximal invalid
// sequence becomes one U+FFFD REPLACEMENT CHARACTER, as the Unicode standard recommends.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace pel::base {

bool is_valid_utf8(std::string_view bytes);

// Valid input comes back unchanged.
std::string to_utf8_lossy(std::string_view bytes);

// A path as display text: its native bytes, converted lossily.
std::string path_to_utf8(const std::filesystem::path& path);

// One UTF-8 sequence starting at `p` (before `end`): its length and true when it is valid;
// otherwise the length of its maximal invalid prefix (at least one byte, the part that lossy
// conversion turns into one U+FFFD) and false.
struct Utf8Sequence {
  std::size_t length;
  bool valid;
};

// Inline: the JSON string scanner calls it for every non-ASCII byte.
inline Utf8Sequence utf8_sequence(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = p[0];
  if (c < 0x80) return {1, true};
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return {1, false};
  }
  std::size_t i = 1;
  for (; i < need; ++i) {
    if (p + i >= end) return {i, false};
    const unsigned char b = p[i];
    const unsigned char l = i == 1 ? lo : 0x80;
    const unsigned char h = i == 1 ? hi : 0xBF;
    if (b < l || b > h) return {i, false};
  }
  return {need, true};
}

// Length of the valid UTF-8 prefix of `bytes` (its first invalid byte, or its size).
std::size_t valid_utf8_prefix(std::string_view bytes);

// One decoded character: its code point and how many bytes it took (at least 1). An invalid
// sequence reads as U+FFFD over the bytes of its maximal invalid prefix, as lossy conversion
// replaces it.
struct Utf8Char {
  char32_t code_point;
  std::size_t length;
};

// Decodes the character that starts at byte `pos` (< s.size()).
inline Utf8Char decode_utf8(std::string_view s, std::size_t pos) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + pos;
  const Utf8Sequence seq =
      utf8_sequence(p, reinterpret_cast<const unsigned char*>(s.data()) + s.size());
  if (!seq.valid) return {U'\uFFFD', seq.length};
  switch (seq.length) {
    case 1:
      return {p[0], 1};
    case 2:
      return {(char32_t{p[0]} & 0x1F) << 6 | (p[1] & 0x3F), 2};
    case 3:
      return {(char32_t{p[0]} & 0x0F) << 12 | (char32_t{p[1]} & 0x3F) << 6 | (p[2] & 0x3F), 3};
    default:
      return {(char32_t{p[0]} & 0x07) << 18 | (char32_t{p[1]} & 0x3F) << 12 |
                  (char32_t{p[2]} & 0x3F) << 6 | (p[3] & 0x3F),
              4};
  }
}

}  // namespace pel::base
