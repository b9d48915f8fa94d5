#pragma once
// Semantic version numbers (MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]) and their precedence.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pel::platform::updater {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease{};  // dot-separated identifiers; empty for a release
  std::string build{};                    // ignored by precedence

  // Accepts one optional leading "v". No white space, no leading zeros in numeric parts.
  static std::optional<SemVer> parse(std::string_view text);
  std::string to_string() const;
};

// Precedence: numbers, then a release above its pre-releases, then the pre-release identifiers
// (numeric below alphanumeric, numbers by value, text by ASCII order, a shorter list first).
// Build metadata does not count.
std::strong_ordering compare(const SemVer& a, const SemVer& b);

}  // namespace pel::platform::updater
