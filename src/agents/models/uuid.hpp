#pragma once
// Identifiers of items and folders: 128-bit UUIDs, new ones version 4 from the system's random
// source. Text form: 36 characters, groups of 8-4-4-4-12 lower-case hex digits joined by "-".
// Parsing also takes the 32 digits alone, the hyphenated form in braces and after "urn:uuid:",
// digits in either case.

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "json/source.hpp"
#include "json/writer.hpp"

namespace pel::agents {

class Uuid {
 public:
  constexpr Uuid() = default;  // the nil UUID
  explicit constexpr Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

  // A new random (version 4) UUID.
  static Uuid new_v4();
  // `count` new random UUIDs from one read of the system's random source, for callers that make
  // many identifiers at once (a folder scan of 50,000 files).
  static std::vector<Uuid> new_v4_many(std::size_t count);
  // The reasons: "invalid character: found `x` at 3", "invalid group count: expected 5, found 3",
  // "invalid group length in group 1: expected 4, found 5", "invalid length: found 31".
  static std::expected<Uuid, std::string> parse(std::string_view text);

  std::string to_string() const;  // hyphenated, lower case
  void append_to(std::string& out) const;
  void format(char (&out)[36]) const;
  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
  bool is_nil() const { return *this == Uuid{}; }

  friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

void write_json(json::Writer& w, const Uuid& id);
// A string holding a UUID; "UUID parsing failed: <reason>" otherwise.
json::Status read_json(json::Source& src, Uuid& out);

}  // namespace pel::agents

template <>
struct std::hash<pel::agents::Uuid> {
  std::size_t operator()(const pel::agents::Uuid& id) const noexcept;
};
