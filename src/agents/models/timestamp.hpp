#pragma once
// UTC instants with nanoseconds, as RFC 3339 text.
//
// Written as "YYYY-MM-DDTHH:MM:SS" + fraction + "Z": no fraction on a whole second, 3 digits for
// whole milliseconds, 6 for whole microseconds, 9 otherwise. Read with "T", "t" or a space
// between date and time, any number of fraction digits (beyond 9 ignored) and any offset ("Z",
// "UTC", +HH:MM, +HHMM), converted to UTC.

#include <chrono>
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "json/source.hpp"
#include "json/writer.hpp"

namespace pel::agents {

class Timestamp {
 public:
  using SysTime = std::chrono::sys_time<std::chrono::nanoseconds>;

  constexpr Timestamp() = default;  // 1970-01-01T00:00:00Z
  // `nanos` in 0..999'999'999; `seconds` since 1970-01-01T00:00:00Z.
  constexpr Timestamp(std::int64_t seconds, std::uint32_t nanos)
      : seconds_(seconds), nanos_(nanos) {}
  static Timestamp from_sys_time(SysTime t);

  static Timestamp now();
  // The reasons: "input contains invalid characters", "premature end of input", "trailing input",
  // "input is out of range", "no possible date and time matching input".
  static std::expected<Timestamp, std::string> parse(std::string_view text);

  std::string to_rfc3339() const;
  void append_to(std::string& out) const;
  // Writes the text into `buf` and answers its length.
  std::size_t format(char (&buf)[48]) const;
  SysTime to_sys_time() const;  // saturates outside the range of SysTime

  std::int64_t seconds() const { return seconds_; }
  std::uint32_t nanos() const { return nanos_; }

  friend constexpr auto operator<=>(const Timestamp&, const Timestamp&) = default;

 private:
  std::int64_t seconds_ = 0;
  std::uint32_t nanos_ = 0;
};

void write_json(json::Writer& w, const Timestamp& t);
// A string holding an RFC 3339 time; the time parser's reason otherwise.
json::Status read_json(json::Source& src, Timestamp& out);

}  // namespace pel::agents
