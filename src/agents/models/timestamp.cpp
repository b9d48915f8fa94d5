/*
 * Converts between UTC instants and their RFC 3339 text, system clock values and JSON. An instant
 * is held as whole seconds since 1970 plus nanoseconds that count forward, so times before 1970
 * are rounded down to the earlier second. Reading walks the text once with a cursor, stops at the
 * first syntax error, then checks ranges and turns the date into a day count. Writing runs the
 * inverse day arithmetic into a caller's buffer, and the string and JSON writers all go through
 * that one formatter.
 */
#include "agents/models/timestamp.hpp"

#include <time.h>

#include <limits>

namespace pel::agents {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::uint32_t kNanosPerSecond = 1'000'000'000;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as months of the previous year, so a leap day falls at the end of
  // the shifted year and moves no later month.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are lowered by 399 first to round the
  // 400-year era down.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year counted from 1 March. For 1 April this is (153 * 1 + 2) / 5 + 1 - 1 = 31, the
  // length of March.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For 2000-03-01,
  // era is 5 and doe is 0, giving 730485 - 719468 = 11017.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Inverse of days_from_civil, using the same years that begin in March. Day 11017 becomes 730485,
// which is era 5 and day 0, hence 2000-03-01.
constexpr Civil civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // The corrections remove leap days before dividing by 365. On an era's last day, 146096, they
  // give (146096 - 100 + 4 - 1) / 365 = 399; without the final term the result would be 400, a
  // year too many.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February go back to the calendar year that days_from_civil took them from.
  return {y + (m <= 2), m, d};
}

constexpr bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `m` must be 1 to 12, because it indexes the table directly.
constexpr unsigned days_in_month(std::int64_t y, unsigned m) {
  constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

constexpr std::string_view kInvalid = "input contains invalid characters";
constexpr std::string_view kTooShort = "premature end of input";
constexpr std::string_view kTooLong = "trailing input";
constexpr std::string_view kOutOfRange = "input is out of range";
constexpr std::string_view kImpossible = "no possible date and time matching input";

// Reads the text from left to right. peek() and next() do no bounds check, so callers test done()
// first; digits() and literal() do so themselves.
class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}
  bool done() const { return p_ >= s_.size(); }
  char peek() const { return s_[p_]; }
  void next() { ++p_; }

  // `count` decimal digits.
  std::expected<unsigned, std::string_view> digits(std::size_t count) {
    unsigned v = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (done()) return std::unexpected(kTooShort);
      const char c = peek();
      if (c < '0' || c > '9') return std::unexpected(kInvalid);
      v = v * 10 + static_cast<unsigned>(c - '0');
      next();
    }
    return v;
  }

  std::expected<void, std::string_view> literal(char c) {
    if (done()) return std::unexpected(kTooShort);
    if (peek() != c) return std::unexpected(kInvalid);
    next();
    return {};
  }

 private:
  std::string_view s_;
  std::size_t p_ = 0;
};

// Declares `var` as the result of `expr` and returns its error from the enclosing function on
// failure. It expands to several statements, so it cannot be the unbraced body of an `if`. Values
// are read afterwards as `*var`.
#define PEL_TRY(var, expr) \
  auto var = (expr);       \
  if (!var) return std::unexpected(std::string(var.error()));

}  // namespace

Timestamp Timestamp::from_sys_time(SysTime t) {
  const auto ns = t.time_since_epoch().count();
  std::int64_t secs = ns / kNanosPerSecond;
  std::int64_t rem = ns % kNanosPerSecond;
  // C++ remainders take the sign of the dividend. For -1 ns, secs is 0 and rem is -1, which become
  // -1 and 999,999,999, so nanos stays in its range.
  if (rem < 0) {
    rem += kNanosPerSecond;
    --secs;
  }
  return Timestamp(secs, static_cast<std::uint32_t>(rem));
}

Timestamp::SysTime Timestamp::to_sys_time() const {
  // The limit is 9223372036 - 1 seconds; the second held back leaves room to add nanos_ without
  // overflow.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max() / kNanosPerSecond - 1;
  if (seconds_ > kMax) return SysTime::max();
  if (seconds_ < -kMax) return SysTime::min();
  return SysTime(std::chrono::nanoseconds(seconds_ * kNanosPerSecond + nanos_));
}

// Uses the settable wall clock, so a later call can return an earlier time.
Timestamp Timestamp::now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return Timestamp(ts.tv_sec, static_cast<std::uint32_t>(ts.tv_nsec));
}

std::expected<Timestamp, std::string> Timestamp::parse(std::string_view text) {
  Cursor c(text);
  PEL_TRY(year, c.digits(4));
  PEL_TRY(d1, c.literal('-'));
  PEL_TRY(month, c.digits(2));
  PEL_TRY(d2, c.literal('-'));
  PEL_TRY(day, c.digits(2));
  if (c.done()) return std::unexpected(std::string(kTooShort));
  if (c.peek() != 'T' && c.peek() != 't' && c.peek() != ' ') {
    return std::unexpected(std::string(kInvalid));
  }
  c.next();
  PEL_TRY(hour, c.digits(2));
  PEL_TRY(t1, c.literal(':'));
  PEL_TRY(minute, c.digits(2));
  PEL_TRY(t2, c.literal(':'));
  PEL_TRY(second, c.digits(2));
  std::uint32_t nanos = 0;
  if (!c.done() && c.peek() == '.') {
    c.next();
    std::size_t count = 0;
    while (!c.done() && c.peek() >= '0' && c.peek() <= '9') {
      // Digits after the ninth are consumed but dropped, so the fraction is truncated, not
      // rounded, and nanos cannot overflow.
      if (count < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(c.peek() - '0');
      ++count;
      c.next();
    }
    if (count == 0) return std::unexpected(std::string(c.done() ? kTooShort : kInvalid));
    // Scales a short fraction to nanoseconds: ".5" has count 1, so 5 is multiplied by ten eight
    // times to give 500,000,000.
    for (std::size_t i = count; i < 9; ++i) nanos *= 10;
  }
  // The offset, optionally after white space.
  while (!c.done() && c.peek() == ' ') c.next();
  if (c.done()) return std::unexpected(std::string(kTooShort));
  std::int64_t offset = 0;  // in seconds east of UTC
  const char o = c.peek();
  if (o == 'Z' || o == 'z') {
    c.next();
  } else if (o == 'U') {
    c.next();
    PEL_TRY(u1, c.literal('T'));
    PEL_TRY(u2, c.literal('C'));
  } else if (o == '+' || o == '-') {
    c.next();
    PEL_TRY(oh, c.digits(2));
    // The colon is optional, so "+05:30" and "+0530" both give 19800 seconds.
    if (!c.done() && c.peek() == ':') c.next();
    PEL_TRY(om, c.digits(2));
    if (*oh > 23 || *om > 59) return std::unexpected(std::string(kOutOfRange));
    offset = (static_cast<std::int64_t>(*oh) * 60 + *om) * 60;
    if (o == '-') offset = -offset;
  } else {
    return std::unexpected(std::string(kInvalid));
  }
  // Nothing may follow the offset, not even a space.
  if (!c.done()) return std::unexpected(std::string(kTooLong));

  // Must precede days_in_month, which indexes by month. Day 32 is reported here as out of range,
  // while 30 February passes and is refused by the next check as impossible.
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 ||
      *second > 60) {
    return std::unexpected(std::string(kOutOfRange));
  }
  if (*day > days_in_month(*year, *month)) return std::unexpected(std::string(kImpossible));
  // A leap second (:60) is kept as the first instant of the next minute: the instant is what
  // matters here, and it stays ordered after every earlier time.
  const std::int64_t days = days_from_civil(*year, *month, *day);
  // Local time minus the offset is UTC: 10:00:00+02:00 is stored as 08:00:00.
  const std::int64_t secs = days * kSecondsPerDay + static_cast<std::int64_t>(*hour) * 3600 +
                            static_cast<std::int64_t>(*minute) * 60 + *second - offset;
  return Timestamp(secs, nanos);
}

std::size_t Timestamp::format(char (&buf)[48]) const {
  std::int64_t days = seconds_ / kSecondsPerDay;
  std::int64_t sod = seconds_ % kSecondsPerDay;
  // Rounds down to the day that contains the instant: -1 second becomes day -1 and second 86399,
  // which is 1969-12-31T23:59:59.
  if (sod < 0) {
    sod += kSecondsPerDay;
    --days;
  }
  const Civil date = civil_from_days(days);
  std::size_t k = 0;
  // Writes exactly two digits, so `v` must be below 100.
  auto two = [&](unsigned v) {
    buf[k++] = static_cast<char>('0' + v / 10);
    buf[k++] = static_cast<char>('0' + v % 10);
  };
  if (date.year >= 0 && date.year <= 9999) {
    const auto y = static_cast<unsigned>(date.year);
    two(y / 100);
    two(y % 100);
  } else {
    // Outside four digits the year carries its sign.
    const std::string y = std::to_string(date.year < 0 ? -date.year : date.year);
    buf[k++] = date.year < 0 ? '-' : '+';
    for (std::size_t i = y.size(); i < 4; ++i) buf[k++] = '0';
    for (char ch : y) buf[k++] = ch;
  }
  buf[k++] = '-';
  two(date.month);
  buf[k++] = '-';
  two(date.day);
  buf[k++] = 'T';
  two(static_cast<unsigned>(sod / 3600));
  buf[k++] = ':';
  two(static_cast<unsigned>(sod / 60 % 60));
  buf[k++] = ':';
  two(static_cast<unsigned>(sod % 60));
  if (nanos_ != 0) {
    std::uint32_t value = nanos_;
    int width = 9;
    // Picks the shortest of 3, 6 or 9 digits that loses nothing: 120,000,000 is written as ".120"
    // and 1,500,000 as ".001500".
    if (value % 1'000'000 == 0) {
      value /= 1'000'000;
      width = 3;
    } else if (value % 1'000 == 0) {
      value /= 1'000;
      width = 6;
    }
    buf[k++] = '.';
    // Filled from the right, so a small value gets its leading zeros.
    for (int i = width - 1; i >= 0; --i) {
      buf[k + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
    k += static_cast<std::size_t>(width);
  }
  buf[k++] = 'Z';
  return k;
}

void Timestamp::append_to(std::string& out) const {
  char buf[48];
  out.append(buf, format(buf));
}

std::string Timestamp::to_rfc3339() const {
  std::string s;
  // With a four-digit year the longest text is 30 characters, so one allocation is enough.
  s.reserve(32);
  append_to(s);
  return s;
}

void write_json(json::Writer& w, const Timestamp& t) {
  char buf[48];
  w.string(std::string_view(buf, t.format(buf)));
}

// `out` is assigned only after a successful parse and keeps its old value on either failure.
json::Status read_json(json::Source& src, Timestamp& out) {
  auto text = src.string("an RFC 3339 formatted date and time string");
  if (!text) return std::unexpected(std::move(text).error());
  auto t = Timestamp::parse(*text);
  if (!t) return std::unexpected(src.fail(t.error()));
  out = *t;
  return {};
}

#undef PEL_TRY

}  // namespace pel::agents
