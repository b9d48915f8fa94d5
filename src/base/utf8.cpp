/*
 * Measures how far bytes are valid UTF-8 and builds the check and the lossy conversion on that one
 * scan. The conversion alternates between copying a valid run and replacing the invalid prefix
 * that stopped it.
 */
#include "base/utf8.hpp"

#include <cstring>

namespace pel::base {

std::size_t valid_utf8_prefix(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* begin = p;
  const auto* end = p + bytes.size();
  while (p < end) {
    // Eight ASCII bytes at a time.
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      // The mask tests the top bit of all eight bytes at once; a word with any non-ASCII byte is
      // left to the single steps below.
      if (word & 0x8080808080808080ULL) break;
      p += 8;
    }
    if (p >= end) break;
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const Utf8Sequence s = utf8_sequence(p, end);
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
    const Utf8Sequence s = utf8_sequence(p, p + bytes.size());
    out.append("\xEF\xBF\xBD");
    // The length is at least 1, so the loop advances: 61 E2 82 62 becomes a, one U+FFFD, b.
    bytes.remove_prefix(s.length);
  }
  return out;
}

std::string path_to_utf8(const std::filesystem::path& path) { return to_utf8_lossy(path.native()); }

}  // namespace pel::base
