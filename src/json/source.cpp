/*
 * Reads records, variants, sequences, maps and scalars from a Source, whatever form of JSON lies
 * behind it, and words the errors. Each reader peeks at the kind first, then consumes the value
 * through the source while callbacks read the nested parts. The first failure is passed up at once
 * and reading stops there, so the source is left mid-value and the output may be partly filled.
 * The describe functions supply the "found" half of the messages.
 */
#include "json/source.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace pel::json {
namespace {

// A field or variant name as the reader's messages name it: between backticks, as it stands.
std::string backticked(std::string_view name) {
  std::string s;
  s.reserve(name.size() + 2);
  s += '`';
  s += name;
  s += '`';
  return s;
}

// The largest std::size_t, which cannot be an index into a table.
constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

// Fields are usually met in declaration order, so the search starts after the previous match.
std::size_t find_field(std::span<const Field> fields, std::string_view key, std::size_t start) {
  const std::size_t n = fields.size();
  // Tries every field once, wrapping at the end: with 4 fields and start 3 the order is 3, 0, 1,
  // 2. Members in table order are found at the first try.
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t i = start + k;
    if (i >= n) i -= n;
    if (fields[i].name == key || (!fields[i].alias.empty() && fields[i].alias == key)) return i;
  }
  return kNotFound;
}

std::size_t find_variant(std::span<const Variant> variants, std::string_view name) {
  for (std::size_t i = 0; i < variants.size(); ++i) {
    if (variants[i].name == name) return i;
  }
  return kNotFound;
}

// Used for an object with no key as well as for one with several.
constexpr std::string_view kSingleKey = "invalid value: map, expected map with a single key";

}  // namespace

std::string format_floating(double value) {
  // Handled first because the text of these values has no exponent for the code below to split at.
  // NaN is the one value that differs from itself.
  if (!std::isfinite(value)) return value != value ? "NaN" : (value < 0 ? "-inf" : "inf");
  // The shortest digits that round-trip, laid out without an exponent, as "1e19" becomes
  // "10000000000000000000.0" and 2^64 becomes "18446744073709552000.0".
  char buf[64];
  // The longest shortest-form double takes 24 characters, so the buffer cannot be too small and
  // the error code needs no test.
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exp = sci.substr(e + 1);
  // from_chars accepts a leading minus but not a plus.
  if (exp.front() == '+') exp.remove_prefix(1);
  std::from_chars(exp.data(), exp.data() + exp.size(), exponent);
  // digits = d0 d1 d2 ... with the decimal point after d0, shifted by `exponent`.
  const int point = 1 + exponent;  // digits before the decimal point
  // Values below 1: 0.0015 is "1.5e-03", so digits are "15" and point is -2, giving "0." + "00" +
  // "15".
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    // Whole numbers: 1e19 has the digit "1" and point 20, so 19 zeros follow. Zero has point 1 and
    // becomes "0.0". The ".0" keeps the text recognisable as floating point.
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    out += ".0";
  } else {
    // The point falls inside the digits: 12.5 has digits "125" and point 2, giving "12" + "." +
    // "5".
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::string describe_number(const Number& n) {
  switch (n.type) {
    case Number::Type::unsigned_integer:
      return "integer `" + std::to_string(n.u) + "`";
    case Number::Type::signed_integer:
      return "integer `" + std::to_string(n.i) + "`";
    case Number::Type::floating:
      break;
  }
  return "floating point `" + format_floating(n.f) + "`";
}

// Quotes the text for a message with control characters made visible. Bytes from 0x80 up pass
// through unchanged, so UTF-8 text stays readable.
std::string describe_string(std::string_view text) {
  std::string s = "string \"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        s += "\\\"";
        break;
      case '\\':
        s += "\\\\";
        break;
      case '\n':
        s += "\\n";
        break;
      case '\r':
        s += "\\r";
        break;
      case '\t':
        s += "\\t";
        break;
      case '\0':
        s += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          s += buf;
        } else {
          s += ch;
        }
    }
  }
  s += '"';
  return s;
}

// Builds the message for a value of the wrong kind. A scalar is consumed so that the message can
// quote it, so the caller must not try to read it again afterwards. If that reading fails, its own
// error is returned instead.
std::string Source::invalid_type(std::string_view expected) {
  auto kind = peek();
  if (!kind) return std::move(kind).error();
  std::string found;
  switch (*kind) {
    case Kind::null: {
      auto r = null();
      if (!r) return std::move(r).error();
      found = "null";
      break;
    }
    case Kind::boolean: {
      auto r = boolean("a boolean");
      if (!r) return std::move(r).error();
      found = *r ? "boolean `true`" : "boolean `false`";
      break;
    }
    case Kind::integer:
    case Kind::floating: {
      auto r = number("a number");
      if (!r) return std::move(r).error();
      found = describe_number(*r);
      break;
    }
    case Kind::string: {
      auto r = string("a string");
      if (!r) return std::move(r).error();
      found = describe_string(*r);
      break;
    }
    // Arrays and objects are only named and are not entered.
    case Kind::array:
      found = "sequence";
      break;
    case Kind::object:
      found = "map";
      break;
  }
  std::string message = "invalid type: ";
  message += found;
  message += ", expected ";
  message += expected;
  return fail(std::move(message));
}

// Accepts a record as an object matched by key or as an array matched by position. read_field gets
// the field's table index and must consume exactly one value. It is not called for absent fields,
// so the caller must give them their values beforehand.
Status read_record(Source& src, std::string_view record_name, std::span<const Field> fields,
                   FunctionRef<Status(std::size_t)> read_field) {
  auto kind = src.peek();
  if (!kind) return std::unexpected(std::move(kind).error());
  const std::size_t n = fields.size();
  if (*kind == Kind::object) {
    if (auto st = src.begin_object(); !st) return st;
    // Bit i is set once field i has been met, which limits a table to 64 fields; a larger shift
    // would be undefined.
    std::uint64_t seen = 0;
    std::size_t next = 0;
    for (;;) {
      auto key = src.next_member();
      if (!key) return std::unexpected(std::move(key).error());
      if (!*key) break;
      const std::size_t index = find_field(fields, **key, next);
      if (index == kNotFound) {
        // Unknown members are ignored, but their values still have to be consumed.
        if (auto st = src.skip(); !st) return st;
        continue;
      }
      const std::uint64_t bit = std::uint64_t{1} << index;
      // A field's name and its alias share one index, so an object holding both is a duplicate
      // too.
      if (seen & bit) {
        return std::unexpected(src.fail("duplicate field " + backticked(fields[index].name)));
      }
      seen |= bit;
      next = index + 1 < n ? index + 1 : 0;
      if (auto st = read_field(index); !st) return st;
    }
    // Checked in table order, so with several fields missing the message names the first one in
    // the table.
    for (std::size_t i = 0; i < n; ++i) {
      if (fields[i].need == Need::required && !(seen & (std::uint64_t{1} << i))) {
        return std::unexpected(src.fail("missing field " + backticked(fields[i].name)));
      }
    }
    return {};
  }
  if (*kind == Kind::array) {
    if (auto st = src.begin_array(); !st) return st;
    for (std::size_t i = 0; i < n; ++i) {
      auto more = src.next_element();
      if (!more) return std::unexpected(std::move(more).error());
      if (!*more) {
        // The array ended early, which is allowed only if every remaining field is defaulted. A
        // field that is merely not required may be missing from an object but not here. With three
        // fields, one element and only the second defaulted, the message says "invalid length 2".
        for (std::size_t j = i; j < n; ++j) {
          if (fields[j].need != Need::defaulted) {
            return std::unexpected(src.fail("invalid length " + std::to_string(j) +
                                            ", expected struct " + std::string(record_name) +
                                            " with " + std::to_string(n) + " elements"));
          }
        }
        return {};
      }
      if (auto st = read_field(i); !st) return st;
    }
    // All fields are read but the end of the array has not been reached yet, so it is finished
    // here; in the early return above next_element had already met it.
    return src.end_array();
  }
  return std::unexpected(src.invalid_type("struct " + std::string(record_name)));
}

// The wording follows the number of variants: "expected `a`", "expected `a` or `b`", or "expected
// one of `a`, `b`, `c`".
std::string unknown_variant(std::string_view name, std::span<const Variant> variants) {
  std::string message = "unknown variant " + backticked(name) + ", expected ";
  if (variants.empty()) return "unknown variant " + backticked(name) + ", there are no variants";
  if (variants.size() == 1) return message + backticked(variants[0].name);
  if (variants.size() == 2) {
    return message + backticked(variants[0].name) + " or " + backticked(variants[1].name);
  }
  message += "one of ";
  for (std::size_t i = 0; i < variants.size(); ++i) {
    if (i > 0) message += ", ";
    message += backticked(variants[i].name);
  }
  return message;
}

// Accepts a bare string for a variant without a value, or an object whose single key names the
// variant. Returns the variant's index; read_value runs only for variants that carry a value.
Result<std::size_t> read_variant(Source& src, std::span<const Variant> variants,
                                 FunctionRef<Status(std::size_t)> read_value) {
  auto kind = src.peek();
  if (!kind) return std::unexpected(std::move(kind).error());
  if (*kind == Kind::string) {
    auto name = src.string("a string");
    if (!name) return std::unexpected(std::move(name).error());
    const std::size_t index = find_variant(variants, *name);
    if (index == kNotFound) return std::unexpected(src.fail(unknown_variant(*name, variants)));
    if (variants[index].carries_value) {
      return std::unexpected(src.fail("invalid type: unit variant, expected newtype variant"));
    }
    return index;
  }
  if (*kind != Kind::object) return std::unexpected(src.not_an_enumeration());

  // A source that knows the size up front reports a wrong count before anything is read; otherwise
  // the next_member calls below find it.
  if (auto size = src.object_size(); size && *size != 1) {
    return std::unexpected(src.fail(std::string(kSingleKey)));
  }
  if (auto st = src.begin_object(); !st) return std::unexpected(std::move(st).error());
  auto key = src.next_member();
  if (!key) return std::unexpected(std::move(key).error());
  if (!*key) return std::unexpected(src.fail(std::string(kSingleKey)));
  // Looked up before the value is read, because the key's text may not survive that.
  const std::size_t index = find_variant(variants, **key);
  if (index == kNotFound) return std::unexpected(src.fail(unknown_variant(**key, variants)));
  if (variants[index].carries_value) {
    if (auto st = read_value(index); !st) return std::unexpected(std::move(st).error());
  } else {
    // A variant without a value may still be written as an object, but then its value must be
    // null.
    auto is_null = src.null();
    if (!is_null) return std::unexpected(std::move(is_null).error());
    if (!*is_null) return std::unexpected(src.invalid_type("unit"));
  }
  // Rules out a second key and also takes the source past the end of the object.
  auto rest = src.next_member();
  if (!rest) return std::unexpected(std::move(rest).error());
  if (*rest) return std::unexpected(src.fail(std::string(kSingleKey)));
  return index;
}

// read_element is called once per element and must consume it. An empty array succeeds without a
// call.
Status read_sequence(Source& src, FunctionRef<Status()> read_element) {
  auto kind = src.peek();
  if (!kind) return std::unexpected(std::move(kind).error());
  if (*kind != Kind::array) return std::unexpected(src.invalid_type("a sequence"));
  if (auto st = src.begin_array(); !st) return st;
  for (;;) {
    auto more = src.next_element();
    if (!more) return std::unexpected(std::move(more).error());
    if (!*more) return {};
    if (auto st = read_element(); !st) return st;
  }
}

// Repeated keys are not detected here: read_value gets each one in turn and decides which wins.
Status read_map(Source& src, FunctionRef<Status(std::string&& key)> read_value) {
  auto kind = src.peek();
  if (!kind) return std::unexpected(std::move(kind).error());
  if (*kind != Kind::object) return std::unexpected(src.invalid_type("a map"));
  if (auto st = src.begin_object(); !st) return st;
  for (;;) {
    auto key = src.next_member();
    if (!key) return std::unexpected(std::move(key).error());
    if (!*key) return {};
    // The key may live in the source's scratch space, which reading the value reuses.
    if (auto st = read_value(std::string(**key)); !st) return st;
  }
}

Status read_json(Source& src, std::string& out) {
  auto s = src.string("a string");
  if (!s) return std::unexpected(std::move(s).error());
  // Copied, since the text belongs to the source.
  out.assign(s->data(), s->size());
  return {};
}

Status read_json(Source& src, bool& out) {
  auto b = src.boolean("a boolean");
  if (!b) return std::unexpected(std::move(b).error());
  out = *b;
  return {};
}

namespace {

// For an integer that the type cannot hold; wrong_type below is for a number that is not an
// integer at all.
std::string out_of_range(const Number& n, std::string_view type) {
  return "invalid value: " + describe_number(n) + ", expected " + std::string(type);
}
std::string wrong_type(const Number& n, std::string_view type) {
  return "invalid type: " + describe_number(n) + ", expected " + std::string(type);
}

// Converts without ever wrapping or rounding. The source is needed only to report failures.
template <typename T>
Result<T> to_integer(Source& src, const Number& n, std::string_view type) {
  using L = std::numeric_limits<T>;
  switch (n.type) {
    case Number::Type::unsigned_integer:
      // For i32, 3000000000 exceeds 2147483647 and gives "invalid value: integer `3000000000`,
      // expected i32".
      if (n.u > static_cast<std::uint64_t>(L::max())) {
        return std::unexpected(src.fail(out_of_range(n, type)));
      }
      return static_cast<T>(n.u);
    case Number::Type::signed_integer:
      // Only the lower bound is tested, so this form must hold negative numbers, with others in
      // the unsigned form. An unsigned target therefore refuses the form outright.
      if constexpr (L::is_signed) {
        if (n.i < static_cast<std::int64_t>(L::min())) {
          return std::unexpected(src.fail(out_of_range(n, type)));
        }
        return static_cast<T>(n.i);
      } else {
        return std::unexpected(src.fail(out_of_range(n, type)));
      }
    case Number::Type::floating:
      break;
  }
  // Even a whole floating number is refused: 2.0 gives "invalid type: floating point `2.0`,
  // expected i32".
  return std::unexpected(src.fail(wrong_type(n, type)));
}

// Writes to out only on success. The type name serves both as the expectation for a non-number and
// in the range messages.
template <typename T>
Status read_integer(Source& src, T& out, std::string_view type) {
  auto n = src.number(type);
  if (!n) return std::unexpected(std::move(n).error());
  auto v = to_integer<T>(src, *n, type);
  if (!v) return std::unexpected(std::move(v).error());
  out = *v;
  return {};
}

}  // namespace

// These four are for callers that have already taken the number from the source; the read_json
// overloads below take it themselves.
Result<std::int64_t> to_i64(Source& src, const Number& n) {
  return to_integer<std::int64_t>(src, n, "i64");
}
Result<std::int32_t> to_i32(Source& src, const Number& n) {
  return to_integer<std::int32_t>(src, n, "i32");
}
Result<std::uint32_t> to_u32(Source& src, const Number& n) {
  return to_integer<std::uint32_t>(src, n, "u32");
}
Result<std::uint64_t> to_u64(Source& src, const Number& n) {
  return to_integer<std::uint64_t>(src, n, "u64");
}

Status read_json(Source& src, std::int64_t& out) { return read_integer(src, out, "i64"); }
Status read_json(Source& src, std::int32_t& out) { return read_integer(src, out, "i32"); }
Status read_json(Source& src, std::uint32_t& out) { return read_integer(src, out, "u32"); }
Status read_json(Source& src, std::uint64_t& out) { return read_integer(src, out, "u64"); }

}  // namespace pel::json
