/*
 * Parses, prints and orders semantic versions. SemVer::parse cuts the text from the back, build
 * metadata first, then the pre-release, then the three core numbers, and answers nullopt at the
 * first broken rule. compare relies on the form parse enforces, above all on numeric identifiers
 * without leading zeros.
 */
#include "platform/updater/semver.hpp"

#include <charconv>

#include "base/ascii.hpp"

namespace pel::platform::updater {
namespace {

using base::is_ascii_digit;

bool is_identifier_char(char c) { return base::is_ascii_alnum(c) || c == '-'; }

bool all_digits(std::string_view s) {
  for (char c : s) {
    if (!is_ascii_digit(c)) return false;
  }
  return !s.empty();
}

// "0" passes and "01" does not. A value beyond 64 bits is refused rather than wrapped.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Empty parts are kept: "1..2" gives "1", "" and "2", and empty text gives one empty part. That
// lets parse notice stray dots.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  SemVer v;
  // The "+" must be cut off before the "-" is looked for, since build metadata may hold hyphens:
  // "1.2.3+a-b" has no pre-release. In "1.0.0-rc-1" the first hyphen splits, leaving the one
  // identifier "rc-1".
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    std::string_view build = text.substr(plus + 1);
    for (auto id : split(build, '.')) {
      if (id.empty()) return std::nullopt;
      for (char c : id) {
        if (!is_identifier_char(c)) return std::nullopt;
      }
    }
    v.build = std::string(build);
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto id : split(text.substr(dash + 1), '.')) {
      // Unlike build identifiers, numeric pre-release ones may not start with zero. They stay
      // text, so their size has no limit.
      if (id.empty() || (all_digits(id) && id.size() > 1 && id[0] == '0')) return std::nullopt;
      for (char c : id) {
        if (!is_identifier_char(c)) return std::nullopt;
      }
      v.prerelease.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::string SemVer::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < prerelease.size(); ++i) {
    s += i == 0 ? '-' : '.';
    s += prerelease[i];
  }
  if (!build.empty()) s += "+" + build;
  return s;
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.prerelease.empty() || b.prerelease.empty()) {
    // At least one side is a release here. If b is, a is equal or a pre-release below it; if b is
    // not, a must be the release and ranks higher.
    return b.prerelease.size() == 0
               ? (a.prerelease.empty() ? std::strong_ordering::equal : std::strong_ordering::less)
               : std::strong_ordering::greater;
  }
  const std::size_t n = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& x = a.prerelease[i];
    const std::string& y = b.prerelease[i];
    const bool xn = all_digits(x), yn = all_digits(y);
    if (xn && yn) {
      // No leading zeros, so the longer text is the larger number.
      if (auto c = x.size() <=> y.size(); c != 0) return c;
      // With equal lengths, text order is number order, so nothing is converted and nothing can
      // overflow.
      if (auto c = x <=> y; c != 0) return c;
    } else if (xn != yn) {
      return xn ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x <=> y; c != 0) {
      return c;
    }
  }
  // All shared identifiers are equal, so "1.0.0-rc" comes before "1.0.0-rc.1".
  return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace pel::platform::updater
