/*
 * Reads JSON text in a single forward pass over `text_`, with `pos_` as the cursor. Each value
 * reader first steps over white space and the colon left pending by next_member(), then hands the
 * bytes to parse_string(), parse_number() or parse_literal(). Open containers are tracked by
 * `depth_` and a flag byte per level in `first_`, which next_member() and next_element() use to
 * demand commas. A key or string is a view into the text, or into `scratch_` when it held escapes,
 * so the next escaped string overwrites it. finish() belongs after the top-level value, to refuse
 * leftovers.
 */
#include "json/text_source.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/utf8.hpp"

namespace pel::json {
namespace {

// Per-level flags kept in `first_`.
constexpr char kFirst = 1;   // no element or member met yet
// Read back by skip(), which has no caller to remember the container kind and must choose between
// next_member() and next_element().
constexpr char kObject = 2;  // the container is an object

// The four bytes JSON allows between tokens; vertical tab and form feed are not among them, and
// the locale plays no part.
inline bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives 0 to 15, or -1 for a byte that is no hex digit; parse_string() relies on the negative
// answer to refuse the escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes a code point already cleared of surrogates. The lead byte holds the top bits and each
// later byte six more: 0xE9 gives C3 A9, 0x1F600 gives F0 9F 98 80.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// For the text of a number the grammar has taken, without its sign, whose digits are not all
// zeros: m such that the value lies in [10^(m-1), 10^m). The exponent saturates, so one of any
// length still counts by its sign and size.
long long decimal_magnitude(std::string_view number) {
  // Clamping after each digit also keeps `exponent * 10` far from the range of long long, however
  // many digits the exponent has.
  constexpr long long kSaturated = 1'000'000'000'000'000;  // beyond any text's digit count
  std::size_t i = 0;
  long long magnitude = 0;
  bool found = false;
  // Leading zeros do not count: "12.5" has magnitude 2, while "0.05" leaves this loop with 0.
  for (; i < number.size() && is_digit(number[i]); ++i) {
    if (found) {
      ++magnitude;
    } else if (number[i] != '0') {
      found = true;
      magnitude = 1;
    }
  }
  if (i < number.size() && number[i] == '.') {
    for (++i; i < number.size() && is_digit(number[i]); ++i) {
      if (!found && number[i] != '0') found = true;
      // Each zero between the point and the first other digit lowers the magnitude by one: "0.05"
      // ends at -1, as it lies in [10^-2, 10^-1). Once a nonzero digit is found, further decimals
      // change nothing.
      if (!found) --magnitude;
    }
  }
  if (i < number.size()) {  // 'e' or 'E'
    ++i;
    const bool negative = number[i] == '-';
    if (number[i] == '+' || number[i] == '-') ++i;
    long long exponent = 0;
    for (; i < number.size(); ++i)
      exponent = std::min(exponent * 10 + (number[i] - '0'), kSaturated);
    // "0.001e400" has -2 from its digits and 400 from its exponent, so 398: too large for a double
    // despite the leading zeros.
    magnitude += negative ? -exponent : exponent;
  }
  return magnitude;
}

}  // namespace

// Turns `pos_` into a line and column by rescanning from the start of the text, a cost paid only
// on a fault. Columns count bytes, so a two-byte letter advances them by two.
std::string TextSource::error_at(std::string_view message, bool peeked) {
  std::size_t p = pos_;
  // `peeked` means the offending byte was looked at but not consumed, so it is counted here. In
  // `[1;2]` the fault is found with `pos_` 2 and reported at column 3. At the end of the text
  // there is no byte to add.
  if (peeked && p < text_.size()) ++p;
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < p; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::string s(message);
  s += " at line ";
  s += std::to_string(line);
  s += " column ";
  s += std::to_string(p - line_start);
  return s;
}

std::string TextSource::fail(std::string message) { return error_at(message, false); }

std::string TextSource::not_an_enumeration() { return error_at("expected value", true); }

// Leaves `pos_` on the first byte that is not white space, or at the end of the text; callers must
// check for the end before reading a byte.
void TextSource::skip_space() {
  const char* data = text_.data();
  const std::size_t n = text_.size();
  std::size_t p = pos_;
  if (p >= n || !is_space(data[p])) return;  // compact text: nothing to skip
#if defined(__SSE2__)
  // Indented text: a line feed and a run of spaces before most values.
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i tab = _mm_set1_epi8('\t');
  // The bound keeps each load inside the text; the last 15 bytes or fewer go to the plain loop
  // below.
  while (p + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p));
    const __m128i ws = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, lf)),
                                    _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, tab)));
    // A set bit marks a byte that is not white space. The mask drops the upper 16 bits that the
    // complement turns on, which would otherwise make a block of pure white space look as if it
    // held a token.
    const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(ws)) & 0xFFFFu;
    if (other != 0) {
      // The lowest set bit is the earliest byte: five spaces before a quote give 5.
      pos_ = p + static_cast<std::size_t>(__builtin_ctz(other));
      return;
    }
    p += 16;
  }
#endif
  while (p < n && is_space(data[p])) ++p;
  pos_ = p;
}

// Consumes the ":" after a key when one is pending, then the white space before the value.
#define PEL_PREPARE_VALUE()                                                           \
  do {                                                                                \
    skip_space();                                                                     \
    if (colon_pending_) {                                                             \
      if (pos_ >= text_.size()) {                                                     \
        return std::unexpected(error_at("EOF while parsing an object", true));        \
      }                                                                               \
      if (text_[pos_] != ':') return std::unexpected(error_at("expected `:`", true)); \
      ++pos_;                                                                         \
      colon_pending_ = false;                                                         \
      skip_space();                                                                   \
    }                                                                                 \
  } while (0)

// Judges by the first byte alone, so `nope` answers null here and fails only when it is read. The
// pending colon is consumed even so; as its flag is then cleared, the reader called next does not
// ask for it again.
Result<Kind> TextSource::peek() {
  PEL_PREPARE_VALUE();
  if (pos_ >= text_.size()) return std::unexpected(error_at("EOF while parsing a value", true));
  switch (text_[pos_]) {
    case 'n':
      return Kind::null;
    case 't':
    case 'f':
      return Kind::boolean;
    case '"':
      return Kind::string;
    case '[':
      return Kind::array;
    case '{':
      return Kind::object;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
      std::size_t p = pos_ + 1;
      while (p < text_.size() && is_digit(text_[p])) ++p;
      // Only tells the two kinds apart; the grammar is checked by parse_number(). An integer
      // beyond 64 bits is still `integer` here, though it is then read as floating point.
      if (p < text_.size() && (text_[p] == '.' || text_[p] == 'e' || text_[p] == 'E')) {
        return Kind::floating;
      }
      return Kind::integer;
    }
    default:
      return std::unexpected(error_at("expected value", true));
  }
}

// Shared by begin_object() and begin_array(), which have checked the bracket and must set the
// flags of the new level afterwards, since its slot may hold those of a container closed earlier.
Status TextSource::enter() {
  // Checked before anything moves, so the fault points at the bracket. With a limit of 128,
  // opening from `depth_` 126 succeeds and from 127 is refused.
  if (depth_ + 1 >= depth_limit_) {
    return std::unexpected(error_at("recursion limit exceeded", true));
  }
  ++depth_;
  // Depth grows one level at a time, so doubling a non-empty `first_` is enough to reach the new
  // index; the other bound serves an empty one.
  if (first_.size() <= depth_) first_.resize(std::max(first_.size() * 2, kDepthLimit + 1));
  ++pos_;
  return {};
}

Status TextSource::begin_object() {
  PEL_PREPARE_VALUE();
  if (pos_ >= text_.size() || text_[pos_] != '{') {
    return std::unexpected(invalid_type("a map"));
  }
  if (auto st = enter(); !st) return st;
  first_[depth_] = kFirst | kObject;
  return {};
}

Status TextSource::begin_array() {
  PEL_PREPARE_VALUE();
  if (pos_ >= text_.size() || text_[pos_] != '[') {
    return std::unexpected(invalid_type("a sequence"));
  }
  if (auto st = enter(); !st) return st;
  first_[depth_] = kFirst;
  return {};
}

// Expects the innermost open container to be an object. If the caller has not read the previous
// value, the colon still standing there is refused as a missing comma.
Result<std::optional<std::string_view>> TextSource::next_member() {
  skip_space();
  if (pos_ >= text_.size()) return std::unexpected(error_at("EOF while parsing an object", true));
  char c = text_[pos_];
  // Tested before the comma, so both `{}` and the end of a filled object pass here. Lowering
  // `depth_` puts the enclosing container's flags back in force.
  if (c == '}') {
    ++pos_;
    --depth_;
    return std::optional<std::string_view>{};
  }
  char& flags = first_[depth_];
  // The first key takes no comma before it, so in `{,` the comma itself fails the key test below.
  if (flags & kFirst) {
    flags &= ~kFirst;
  } else {
    if (c != ',') return std::unexpected(error_at("expected `,` or `}`", true));
    ++pos_;
    skip_space();
    if (pos_ >= text_.size()) return std::unexpected(error_at("EOF while parsing a value", true));
    c = text_[pos_];
    // Here a comma has just been consumed, which separates `{"a":1,}` from a proper close.
    if (c == '}') return std::unexpected(error_at("trailing comma", true));
  }
  if (c != '"') return std::unexpected(error_at("key must be a string", true));
  auto key = parse_string();
  if (!key) return std::unexpected(std::move(key).error());
  // The colon is not read yet: the value's reader checks it, so a missing one is reported there.
  colon_pending_ = true;
  return std::optional<std::string_view>{*key};
}

// Stops in front of the element without examining it; in `[,1]` the first call answers true and
// reading the value then fails.
Result<bool> TextSource::next_element() {
  skip_space();
  if (pos_ >= text_.size()) return std::unexpected(error_at("EOF while parsing a list", true));
  char c = text_[pos_];
  if (c == ']') {
    ++pos_;
    --depth_;
    return false;
  }
  char& flags = first_[depth_];
  if (flags & kFirst) {
    flags &= ~kFirst;
    return true;
  }
  if (c != ',') return std::unexpected(error_at("expected `,` or `]`", true));
  ++pos_;
  skip_space();
  if (pos_ >= text_.size()) return std::unexpected(error_at("EOF while parsing a value", true));
  if (text_[pos_] == ']') return std::unexpected(error_at("trailing comma", true));
  return true;
}

// For a reader that has all the elements it wants. Whatever is not the closing bracket is a fault;
// the comma is stepped over only to choose the message: `[1,2,]` has a trailing comma, `[1,2,3]`
// has trailing characters at the 3.
Status TextSource::end_array() {
  skip_space();
  if (pos_ >= text_.size()) return std::unexpected(error_at("EOF while parsing a list", true));
  const char c = text_[pos_];
  if (c == ']') {
    ++pos_;
    --depth_;
    return {};
  }
  if (c == ',') {
    ++pos_;
    skip_space();
    if (pos_ < text_.size() && text_[pos_] == ']') {
      return std::unexpected(error_at("trailing comma", true));
    }
  }
  return std::unexpected(error_at("trailing characters", true));
}

// At the opening quote. Strings without escapes come back as views into the text.
Result<std::string_view> TextSource::parse_string() {
  // The scan runs on the local `p`; `pos_` is set only on the way out, just past the closing quote
  // or at the place of a fault. `start` marks the beginning of the run not yet copied to
  // `scratch_`.
  const char* data = text_.data();
  const std::size_t n = text_.size();
  std::size_t p = pos_ + 1;
  std::size_t start = p;
  bool escaped = false;
  for (;;) {
#if defined(__SSE2__)
    // 16 bytes at a time: stop at '"', '\\', a control byte or a non-ASCII byte (the signed
    // compare takes bytes >= 0x80 as negative, so they fall below 0x20 too).
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    while (p + 16 <= n) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p));
      const __m128i hit =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
                       _mm_cmplt_epi8(chunk, space));
      const int mask = _mm_movemask_epi8(hit);
      if (mask != 0) {
        // The lowest set bit is the first byte needing attention; those before it are plain and
        // stay in the run.
        p += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        break;
      }
      p += 16;
    }
#endif
    // Finishes the tail too short for a block. When the block loop stopped at a byte, this one
    // ends at once on the same byte.
    while (p < n) {
      const auto c = static_cast<unsigned char>(data[p]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++p;
    }
    // No closing quote was met, so the string is cut off by the end of the text.
    if (p >= n) {
      pos_ = n;
      return std::unexpected(error_at("EOF while parsing a string", false));
    }
    const auto c = static_cast<unsigned char>(data[p]);
    if (c == '"') {
      pos_ = p + 1;
      // Without escapes nothing was copied and `scratch_` is untouched. Otherwise the last run is
      // added and the view is of the member buffer, not of the text.
      if (!escaped) return std::string_view(data + start, p - start);
      scratch_.append(data + start, p - start);
      return std::string_view(scratch_);
    }
    if (c >= 0x80) {
      const base::Utf8Sequence seq =
          base::utf8_sequence(reinterpret_cast<const unsigned char*>(data + p),
                              reinterpret_cast<const unsigned char*>(data + n));
      const std::size_t len = seq.valid ? seq.length : 0;
      if (len == 0) {
        pos_ = p + 1;
        return std::unexpected(error_at("invalid unicode code point", false));
      }
      // The whole sequence is stepped over at once, and `start` stays put, so its bytes are copied
      // along with the surrounding run.
      p += len;
      continue;
    }
    if (c < 0x20) {
      pos_ = p + 1;
      return std::unexpected(
          error_at("control character (\\u0000-\\u001F) found while parsing a string", false));
    }
    // A backslash: from here on the string is built in the scratch buffer.
    if (!escaped) {
      scratch_.clear();
      escaped = true;
    }
    // Copies the plain bytes before the backslash: for `ab\ncd`, "ab" goes in here, then the line
    // feed, then "cd" at the closing quote.
    scratch_.append(data + start, p - start);
    ++p;
    if (p >= n) {
      pos_ = n;
      return std::unexpected(error_at("EOF while parsing a string", false));
    }
    const char e = data[p++];
    switch (e) {
      case '"':
        scratch_ += '"';
        break;
      case '\\':
        scratch_ += '\\';
        break;
      case '/':
        scratch_ += '/';
        break;
      case 'b':
        scratch_ += '\b';
        break;
      case 'f':
        scratch_ += '\f';
        break;
      case 'n':
        scratch_ += '\n';
        break;
      case 'r':
        scratch_ += '\r';
        break;
      case 't':
        scratch_ += '\t';
        break;
      case 'u': {
        auto hex4 = [&](std::uint32_t& out) -> Status {
          // `p` never passes `n` here, so the subtraction cannot wrap. On success the four digits
          // are consumed and `p` stands after them.
          if (n - p < 4) {
            pos_ = n;
            return std::unexpected(error_at("unexpected end of hex escape", false));
          }
          std::uint32_t v = 0;
          for (int i = 0; i < 4; ++i) {
            const int h = hex_value(data[p]);
            ++p;
            if (h < 0) {
              pos_ = p;
              return std::unexpected(error_at("invalid escape", false));
            }
            v = v << 4 | static_cast<std::uint32_t>(h);
          }
          out = v;
          return {};
        };
        std::uint32_t cp = 0;
        if (auto st = hex4(cp); !st) return std::unexpected(std::move(st).error());
        // A trailing surrogate with no leading one before it stands for no character, and would
        // give invalid UTF-8 if encoded.
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
          pos_ = p;
          return std::unexpected(error_at("invalid unicode code point", false));
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (n - p < 2 || data[p] != '\\' || data[p + 1] != 'u') {
            pos_ = std::min(p + 1, n);
            return std::unexpected(error_at("lone leading surrogate in hex escape", false));
          }
          p += 2;
          std::uint32_t lo = 0;
          if (auto st = hex4(lo); !st) return std::unexpected(std::move(st).error());
          if (lo < 0xDC00 || lo > 0xDFFF) {
            pos_ = p;
            return std::unexpected(error_at("lone leading surrogate in hex escape", false));
          }
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        }
        append_utf8(scratch_, cp);
        break;
      }
      default:
        pos_ = p;
        return std::unexpected(error_at("invalid escape", false));
    }
    // Continue scanning after the escape; `start` moves past what is already copied.
    start = p;
  }
}

// Expects `pos_` on a minus sign or a digit. It checks the whole grammar while summing the integer
// digits, so plain integers need no second conversion. Faults at a wrong byte set `pos_` one past
// it, so that the column counts it.
Result<Number> TextSource::parse_number() {
  const char* data = text_.data();
  const std::size_t n = text_.size();
  const std::size_t start = pos_;
  std::size_t p = pos_;
  const bool negative = data[p] == '-';
  if (negative) ++p;
  if (p >= n) {
    pos_ = p;
    return std::unexpected(error_at("EOF while parsing a value", false));
  }
  if (!is_digit(data[p])) {
    pos_ = p + 1;
    return std::unexpected(error_at("invalid number", false));
  }
  std::uint64_t value = 0;
  bool overflow = false;
  // A leading zero must stand alone before the fraction or exponent: `0.5` passes, `01` is refused
  // at the 1.
  if (data[p] == '0') {
    ++p;
    if (p < n && is_digit(data[p])) {
      pos_ = p + 1;
      return std::unexpected(error_at("invalid number", false));
    }
  } else {
    while (p < n && is_digit(data[p])) {
      const auto d = static_cast<std::uint64_t>(data[p] - '0');
      // Tests before multiplying whether the next digit still fits. After 1844674407370955161, a 5
      // reaches the largest 64-bit value and a 6 overflows. The sum then wraps, but it is not
      // used, since `overflow` sends the number to the floating-point path.
      if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
      value = value * 10 + d;
      ++p;
    }
  }
  bool floating = overflow;
  if (p < n && data[p] == '.') {
    floating = true;
    ++p;
    if (p >= n) {
      pos_ = p;
      return std::unexpected(error_at("EOF while parsing a value", false));
    }
    if (!is_digit(data[p])) {
      pos_ = p + 1;
      return std::unexpected(error_at("invalid number", false));
    }
    while (p < n && is_digit(data[p])) ++p;
  }
  if (p < n && (data[p] == 'e' || data[p] == 'E')) {
    floating = true;
    ++p;
    // The sign is optional, but at least one digit must follow, so `1e` and `1e+` are refused.
    if (p < n && (data[p] == '+' || data[p] == '-')) ++p;
    if (p >= n) {
      pos_ = p;
      return std::unexpected(error_at("EOF while parsing a value", false));
    }
    if (!is_digit(data[p])) {
      pos_ = p + 1;
      return std::unexpected(error_at("invalid number", false));
    }
    while (p < n && is_digit(data[p])) ++p;
  }
  pos_ = p;
  Number num;
  if (!floating) {
    if (!negative) {
      num.type = Number::Type::unsigned_integer;
      num.u = value;
      return num;
    }
    // Like the reference reader, -0 and integers below the i64 range read as floating point.
    if (value != 0 && value <= std::uint64_t{1} << 63) {
      num.type = Number::Type::signed_integer;
      // Negates in unsigned arithmetic, where wrapping is defined: 2^63 stays 2^63 and converts to
      // the lowest i64, which negating a signed value could not reach.
      num.i = static_cast<std::int64_t>(0 - value);
      return num;
    }
  }
  num.type = Number::Type::floating;
  const char* first = data + start;
  if (*first == '-') ++first;  // from_chars takes the sign itself, but not a leading '+'
  double d = 0;
  auto r = std::from_chars(data + start, data + p, d);
  if (r.ec == std::errc::result_out_of_range) {
    // Too large in magnitude, or too small to be anything but zero: the value's order of magnitude
    // tells them apart, as the two lie hundreds of orders apart.
    if (decimal_magnitude({first, static_cast<std::size_t>(data + p - first)}) > 0) {
      return std::unexpected(error_at("number out of range", false));
    }
    // from_chars leaves `d` alone when out of range, so the zero is set here, keeping the sign.
    d = negative ? -0.0 : 0.0;
  } else if (r.ec != std::errc()) {
    return std::unexpected(error_at("invalid number", false));
  }
  num.f = d;
  return num;
}

// Consumes each byte before comparing it, so the column of a mismatch includes the wrong byte.
// What follows the word is not examined: the x in `truex` is left to the next separator check or
// to finish().
Status TextSource::parse_literal(std::string_view word) {
  for (const char expected : word) {
    if (pos_ >= text_.size()) return std::unexpected(error_at("EOF while parsing a value", false));
    if (text_[pos_++] != expected) return std::unexpected(error_at("expected ident", false));
  }
  return {};
}

Result<std::string_view> TextSource::string(std::string_view expected) {
  PEL_PREPARE_VALUE();
  if (pos_ < text_.size() && text_[pos_] == '"') return parse_string();
  return std::unexpected(invalid_type(expected));
}

Result<bool> TextSource::boolean(std::string_view expected) {
  PEL_PREPARE_VALUE();
  if (pos_ < text_.size()) {
    if (text_[pos_] == 't') {
      if (auto st = parse_literal("true"); !st) return std::unexpected(std::move(st).error());
      return true;
    }
    if (text_[pos_] == 'f') {
      if (auto st = parse_literal("false"); !st) return std::unexpected(std::move(st).error());
      return false;
    }
  }
  return std::unexpected(invalid_type(expected));
}

Result<Number> TextSource::number(std::string_view expected) {
  PEL_PREPARE_VALUE();
  if (pos_ < text_.size() && (text_[pos_] == '-' || is_digit(text_[pos_]))) return parse_number();
  return std::unexpected(invalid_type(expected));
}

// A false answer leaves the value itself in place, with any colon before it already consumed, so a
// caller such as the std::optional reader can go on to read it.
Result<bool> TextSource::null() {
  PEL_PREPARE_VALUE();
  if (pos_ < text_.size() && text_[pos_] == 'n') {
    if (auto st = parse_literal("null"); !st) return std::unexpected(std::move(st).error());
    return true;
  }
  return false;
}

// Walks nested containers in a loop instead of recursing, with `depth_` and `first_` as its stack.
// The usual parsers do the work, so skipped text meets the same grammar and depth limit, and an
// escaped string in it overwrites `scratch_`.
Status TextSource::skip() {
  const std::size_t base = depth_;
  for (;;) {
    auto kind = peek();
    if (!kind) return std::unexpected(std::move(kind).error());
    switch (*kind) {
      case Kind::null:
        if (auto st = parse_literal("null"); !st) return st;
        break;
      case Kind::boolean:
        if (auto st = parse_literal(text_[pos_] == 't' ? "true" : "false"); !st) return st;
        break;
      case Kind::integer:
      case Kind::floating:
        if (auto r = parse_number(); !r) return std::unexpected(std::move(r).error());
        break;
      case Kind::string:
        if (auto r = parse_string(); !r) return std::unexpected(std::move(r).error());
        break;
      case Kind::array:
        if (auto st = begin_array(); !st) return st;
        break;
      case Kind::object:
        if (auto st = begin_object(); !st) return st;
        break;
    }
    // Move on to the next value still to skip, closing the containers that are done.
    for (;;) {
      // Back at the starting depth, the value is complete: a scalar gets here at once, a container
      // after its closing bracket. In `[1,{"a":2}]`, the 2 is followed by closing the object, then
      // the array, in this same loop.
      if (depth_ == base) return {};
      if (first_[depth_] & kObject) {
        auto key = next_member();
        if (!key) return std::unexpected(std::move(key).error());
        // A key means a value follows, so the outer loop reads it, and peek() takes the colon.
        // Without a key the object is closed, and the loop goes on with its parent.
        if (*key) break;
      } else {
        auto more = next_element();
        if (!more) return std::unexpected(std::move(more).error());
        if (*more) break;
      }
    }
  }
}

// The readers stop right after their value, so without this call `{} x` would pass as well-formed;
// white space at the end is accepted.
Status TextSource::finish() {
  skip_space();
  if (pos_ < text_.size()) return std::unexpected(error_at("trailing characters", true));
  return {};
}

#undef PEL_PREPARE_VALUE

}  // namespace pel::json
