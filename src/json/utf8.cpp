#include "json/utf8.hpp"

#include <cstring>

namespace pel::json {
namespace {

// Length of the maximal prefix of a sequence starting at `p` (a byte >= 0x80) that could still
// be part of a valid sequence, and whether the whole sequence is valid. The invalid prefix (at
// least one byte) becomes one U+FFFD.
struct Sequence {
  std::size_t length;
  bool valid;
};

Sequence scan(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = p[0];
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

}  // namespace

std::size_t valid_utf8_prefix(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* begin = p;
  const auto* end = p + bytes.size();
  while (p < end) {
    // Eight ASCII bytes at a time.
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if (word & 0x8080808080808080ULL) break;
      p += 8;
    }
    if (p >= end) break;
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const Sequence s = scan(p, end);
    if (!s.valid) break;
    p += s.length;
  }
  return static_cast<std::size_t>(p - begin);
}

bool is_valid_utf8(std::string_view bytes) { return valid_utf8_prefix(bytes) == bytes.size(); }

std::string to_utf8_lossy(std::string_view bytes) {
  std::size_t valid = valid_utf8_prefix(bytes);
  if (valid == bytes.size()) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  while (!bytes.empty()) {
    valid = valid_utf8_prefix(bytes);
    out.append(bytes.data(), valid);
    bytes.remove_prefix(valid);
    if (bytes.empty()) break;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const Sequence s = scan(p, p + bytes.size());
    out.append("\xEF\xBF\xBD");
    bytes.remove_prefix(s.length);
  }
  return out;
}

std::string path_to_utf8(const std::filesystem::path& path) { return to_utf8_lossy(path.native()); }

}  // namespace pel::json
