#include "agents/models/text.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "base/ascii.hpp"

namespace pel::agents::text {
namespace {

constexpr bool is_ascii_white_space(unsigned char b) noexcept {
  return b == ' ' || (b >= '\t' && b <= '\r');
}

// The start of the character that ends just before byte `end` (> 0). A continuation byte with no
// lead byte within reach starts a character of its own, as the forward decoder reads it.
std::size_t start_of_last(std::string_view s, std::size_t end) noexcept {
  std::size_t pos = end - 1;
  const std::size_t limit = end >= 4 ? end - 4 : 0;
  while (pos > limit && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) --pos;
  // Only accept the lead byte found when the forward decoder agrees it ends exactly at `end`.
  if (pos + base::decode_utf8(s, pos).length == end) return pos;
  return end - 1;
}

}  // namespace

bool is_ascii(std::string_view s) noexcept {
  // Eight bytes at a time: any set high bit in the word means a non-ASCII byte.
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080ULL) return false;
  }
  for (; i < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  }
  return true;
}

bool is_white_space(char32_t c) noexcept {
  if (c < 0x80) return is_ascii_white_space(static_cast<unsigned char>(c));
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool is_alphanumeric(char32_t c) noexcept {
  if (c < 0x80) {
    return base::is_ascii_alnum(static_cast<char>(c));
  }
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string_view trim(std::string_view s) noexcept {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const auto byte = static_cast<unsigned char>(s[begin]);
    if (byte < 0x80) {
      if (!is_ascii_white_space(byte)) break;
      ++begin;
      continue;
    }
    const base::Utf8Char d = base::decode_utf8(s, begin);
    if (!is_white_space(d.code_point)) break;
    begin += d.length;
  }
  std::size_t end = s.size();
  while (end > begin) {
    const auto byte = static_cast<unsigned char>(s[end - 1]);
    if (byte < 0x80) {
      if (!is_ascii_white_space(byte)) break;
      --end;
      continue;
    }
    const std::size_t start = start_of_last(s, end);
    if (!is_white_space(base::decode_utf8(s, start).code_point)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> pieces;
  std::size_t piece_start = std::string_view::npos;
  for_each_code_point(s, [&](char32_t c, std::size_t pos, std::size_t) {
    if (is_white_space(c)) {
      if (piece_start != std::string_view::npos) {
        pieces.push_back(s.substr(piece_start, pos - piece_start));
        piece_start = std::string_view::npos;
      }
    } else if (piece_start == std::string_view::npos) {
      piece_start = pos;
    }
  });
  if (piece_start != std::string_view::npos) pieces.push_back(s.substr(piece_start));
  return pieces;
}

std::string to_lower(std::string_view s) {
  std::string out;
  append_lower(out, s);
  return out;
}

void append_lower(std::string& out, std::string_view s) {
  if (is_ascii(s)) {
    const std::size_t start = out.size();
    out.resize(start + s.size());
    std::transform(s.begin(), s.end(), out.begin() + static_cast<std::ptrdiff_t>(start),
                   [](char ch) { return base::ascii_lower(ch); });
    return;
  }
  // The whole string goes through ICU at once: the final-sigma rule looks at the characters around
  // each sigma, so lowering pieces apart would get it wrong.
  const std::size_t start = out.size();
  if (s.size() > static_cast<std::size_t>(INT32_MAX)) {  // beyond what ICU takes in one call
    out.append(s);
    return;
  }
  out.reserve(start + s.size() + s.size() / 2);
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())),
                            sink, nullptr, status);
  if (U_FAILURE(status)) {
    // Only an allocation failure or a string over 2 GiB gets here; keep the text as it was.
    out.resize(start);
    out.append(s);
  }
}

std::strong_ordering compare_code_points(std::string_view a, std::string_view b) noexcept {
  // UTF-8 was designed so that byte order is code-point order; bytes compare unsigned.
  const std::size_t n = std::min(a.size(), b.size());
  if (n != 0) {
    const int c = std::memcmp(a.data(), b.data(), n);
    if (c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  return a.size() <=> b.size();
}

std::size_t char_count(std::string_view s) noexcept {
  if (is_ascii(s)) return s.size();
  std::size_t count = 0;
  for_each_code_point(s, [&](char32_t, std::size_t, std::size_t) { ++count; });
  return count;
}

std::u32string to_code_points(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for_each_code_point(s, [&](char32_t c, std::size_t, std::size_t) { out.push_back(c); });
  return out;
}

}  // namespace pel::agents::text
