/*
 * Creates random version 4 UUIDs and converts UUIDs to and from text and JSON. Parsing picks the
 * accepted form by length and decodes the digits without building a message; only when that fails
 * is the text scanned again to find the reason. New identifiers take their bytes from the kernel,
 * after which the version and variant bits are overwritten. The text and JSON writers share one
 * fixed-size formatter.
 */
#include "agents/models/uuid.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace pel::agents {
namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr std::size_t kGroupLengths[5] = {8, 4, 4, 4, 12};

// Hex digit values; 0xFF for every other byte.
constexpr std::array<std::uint8_t, 256> kHexValue = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(0xFF);
  for (int c = 0; c < 10; ++c) t['0' + c] = static_cast<std::uint8_t>(c);
  for (int c = 0; c < 6; ++c) {
    t['a' + c] = static_cast<std::uint8_t>(10 + c);
    t['A' + c] = static_cast<std::uint8_t>(10 + c);
  }
  return t;
}();

int hex_value(char c) {
  const std::uint8_t v = kHexValue[static_cast<unsigned char>(c)];
  return v == 0xFF ? -1 : v;
}

// Decodes 32 hex digits; the caller guarantees the length, as none is checked here. On failure
// `out` holds meaningless bytes and must be ignored.
bool parse_simple(std::string_view s, std::array<std::uint8_t, 16>& out) {
  std::uint8_t bad = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    const std::uint8_t hi = kHexValue[static_cast<unsigned char>(s[2 * i])];
    const std::uint8_t lo = kHexValue[static_cast<unsigned char>(s[2 * i + 1])];
    // A digit's value is at most 15, so its upper four bits are zero, while 0xFF from the table
    // sets them. Errors are collected without a branch and tested once at the end.
    bad |= static_cast<std::uint8_t>((hi | lo) & 0xF0);
    out[i] = static_cast<std::uint8_t>(hi << 4 | (lo & 0x0F));
  }
  return bad == 0;
}

bool parse_hyphenated(std::string_view s, std::array<std::uint8_t, 16>& out) {
  // The length test comes first because it keeps the indexes after it in range.
  if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return false;
  char digits[32];
  std::size_t k = 0;
  for (std::size_t i = 0; i < 36; ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) continue;
    digits[k++] = s[i];
  }
  return parse_simple(std::string_view(digits, 32), out);
}

// Why `text` is not a UUID, in the order the checks are made: characters, group count, group
// lengths, overall length.
std::string reason(std::string_view text) {
  std::string_view body = text;
  std::size_t offset = 0;
  bool simple = true;
  // Needing two characters keeps a lone brace from counting as both ends.
  if (body.size() >= 2 && body.front() == '{' && body.back() == '}') {
    body = body.substr(1, body.size() - 2);
    offset = 1;
    simple = false;
  } else if (body.starts_with("urn:uuid:")) {
    body.remove_prefix(9);
    offset = 9;
    simple = false;
  }
  std::size_t hyphens = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const auto c = static_cast<unsigned char>(body[i]);
    if (c == '-') {
      ++hyphens;
      continue;
    }
    if (hex_value(static_cast<char>(c)) >= 0) continue;
    // The whole character, for text that is not ASCII.
    std::size_t len = 1;
    // The lead byte tells the length of a UTF-8 character, so the message quotes it whole.
    if (c >= 0xF0) {
      len = 4;
    } else if (c >= 0xE0) {
      len = 3;
    } else if (c >= 0xC0) {
      len = 2;
    }
    // A character cut short takes only the bytes left in `body`.
    len = std::min(len, body.size() - i);
    return "invalid character: found `" + std::string(body.substr(i, len)) + "` at " +
           std::to_string(i + offset);
  }
  // Only bare text without hyphens is judged by length. 32 digits in braces instead give "expected
  // 5, found 1" as the group count.
  if (hyphens == 0 && simple) return "invalid length: found " + std::to_string(text.size());
  // Exactly four hyphens make five groups, which keeps `group` within kGroupLengths below.
  if (hyphens != 4) return "invalid group count: expected 5, found " + std::to_string(hyphens + 1);
  std::size_t group = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= body.size(); ++i) {
    // The end of the body closes the last group, which has no hyphen after it.
    if (i == body.size() || body[i] == '-') {
      const std::size_t len = i - start;
      if (len != kGroupLengths[group]) {
        return "invalid group length in group " + std::to_string(group) + ": expected " +
               std::to_string(kGroupLengths[group]) + ", found " + std::to_string(len);
      }
      ++group;
      start = i + 1;
    }
  }
  return "invalid length: found " + std::to_string(text.size());
}

}  // namespace

namespace {

// Fills `bytes` from the system's random source. Nothing is kept between calls, so a forked
// process can never repeat what its parent drew.
void fill_random(std::uint8_t* bytes, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    // getrandom may return fewer bytes than asked for, above all on large requests, so the loop
    // continues from where it stopped. A signal that arrives before any byte is read gives EINTR
    // and the call is repeated.
    const ssize_t n = getrandom(bytes + filled, size - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Without the system's random source no identifier can be trusted to be unique.
      throw std::runtime_error(std::string("getrandom failed: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(n);
  }
}

// Six bits are fixed and 122 stay random. A byte 6 of 0xAB becomes 0x4B, and a byte 8 of 0xFF
// becomes 0xBF.
Uuid version_4(std::array<std::uint8_t, 16> bytes) {
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return Uuid(bytes);
}

}  // namespace

Uuid Uuid::new_v4() {
  std::array<std::uint8_t, 16> bytes{};
  fill_random(bytes.data(), bytes.size());
  return version_4(bytes);
}

std::vector<Uuid> Uuid::new_v4_many(std::size_t count) {
  if (count == 0) return {};  // no bytes to fill: an empty vector's data() points nowhere
  std::vector<std::array<std::uint8_t, 16>> bytes(count);
  // The arrays lie one after another, so they are filled as a single run of count * 16 bytes.
  fill_random(bytes.data()->data(), count * 16);
  std::vector<Uuid> ids;
  ids.reserve(count);
  for (const auto& b : bytes) ids.push_back(version_4(b));
  return ids;
}

std::expected<Uuid, std::string> Uuid::parse(std::string_view text) {
  std::array<std::uint8_t, 16> bytes{};
  bool ok = false;
  // The lengths are 32 bare digits, 36 with hyphens, 36 + 2 with braces and 36 + 9 after
  // "urn:uuid:". Any other length fails at once.
  switch (text.size()) {
    case 32:
      ok = parse_simple(text, bytes);
      break;
    case 36:
      ok = parse_hyphenated(text, bytes);
      break;
    case 38:
      ok = text.front() == '{' && text.back() == '}' && parse_hyphenated(text.substr(1, 36), bytes);
      break;
    case 45:
      ok = text.starts_with("urn:uuid:") && parse_hyphenated(text.substr(9), bytes);
      break;
    default:
      break;
  }
  if (!ok) return std::unexpected(reason(text));
  return Uuid(bytes);
}

// Fills all 36 characters and adds no terminating zero, so callers pass the length along.
void Uuid::format(char (&out)[36]) const {
  std::size_t k = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    // Hyphens go before bytes 4, 6, 8 and 10, that is after 8, 12, 16 and 20 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out[k++] = '-';
    out[k++] = kHex[bytes_[i] >> 4];
    out[k++] = kHex[bytes_[i] & 0xF];
  }
}

void Uuid::append_to(std::string& out) const {
  char buf[36];
  format(buf);
  out.append(buf, sizeof buf);
}

std::string Uuid::to_string() const {
  std::string s;
  s.reserve(36);
  append_to(s);
  return s;
}

void write_json(json::Writer& w, const Uuid& id) {
  char buf[36];
  id.format(buf);
  w.string(std::string_view(buf, sizeof buf));
}

// `out` changes only when the whole text parses.
json::Status read_json(json::Source& src, Uuid& out) {
  auto text = src.string("a formatted UUID string");
  if (!text) return std::unexpected(std::move(text).error());
  auto id = Uuid::parse(*text);
  if (!id) return std::unexpected(src.fail("UUID parsing failed: " + id.error()));
  out = *id;
  return {};
}

}  // namespace pel::agents

std::size_t std::hash<pel::agents::Uuid>::operator()(const pel::agents::Uuid& id) const noexcept {
  std::uint64_t a, b;
  // Copied with memcpy because the byte array need not be aligned for 64-bit reads. The result
  // depends on the machine's byte order, so it should not be stored or exchanged.
  std::memcpy(&a, id.bytes().data(), 8);
  std::memcpy(&b, id.bytes().data() + 8, 8);
  // Multiplying one half first keeps identifiers with two equal halves from all hashing to 0, as a
  // plain XOR would. The multiplier is odd, so distinct values of `b` stay distinct.
  return static_cast<std::size_t>(a ^ (b * 0x9E3779B97F4A7C15ULL));
}
