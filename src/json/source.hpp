#pragma once
// JSON readers: one record reader, two sources.
//
// A record reader is written once against `Source`, and works unchanged on JSON text
// (`TextSource`, text_source.hpp: positions, depth limit 128, duplicate keys detected) and on an
// already parsed value (`ValueSource`, value_source.hpp: members visited in the byte order of
// their keys, no positions). Readers answer `Status`; the first fault wins and its message is
// final (the text source has already appended " at line L column C").
//
// A record's reader comes from its field table (record.hpp), which also drives its writer:
//
//   constexpr pel::json::Record kMovedGif{"MovedGif", pel::json::field<&MovedGif::id>("id"), ...};
//   pel::json::Status read_json(pel::json::Source& src, MovedGif& out) {
//     return pel::json::read_record(src, out, kMovedGif);
//   }
//
//   auto a = pel::json::from_text<MovedGif>(R"({"id": "...", ...})");   // reader.hpp
//   auto b = pel::json::from_value<MovedGif>(args.at("moved"));          // nlohmann::json
//
// `read_record` handles the object form (unknown keys skipped, "duplicate field `k`",
// "missing field `k`" for the first missing required field in declaration order) and the array
// form (elements in declaration order, "invalid length N, expected struct X with M elements",
// surplus elements refused). Basic types, std::optional (null = absent), std::vector and maps
// with text keys already have readers below; enumerations use `read_variant`.

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pel::json {

template <typename T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

// Kinds of JSON values. Integers are told apart from numbers with a fraction or an exponent.
enum class Kind : std::uint8_t { null, boolean, integer, floating, string, array, object };

// A JSON number as read: non-negative integers as unsigned, negative ones as signed when they
// fit, everything else (fractions, exponents, integers beyond 64 bits) as floating point.
struct Number {
  enum class Type : std::uint8_t { unsigned_integer, signed_integer, floating };
  Type type = Type::unsigned_integer;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

// A non-owning reference to a callable, for callbacks that never outlive the call.
template <typename Signature>
class FunctionRef;
template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
 public:
  template <typename F>
  requires(!std::same_as<std::remove_cvref_t<F>, FunctionRef> && std::invocable<F&, Args...>)
      FunctionRef(F&& f)  // NOLINT: implicit by design, like std::function_ref
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* object, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(object))(std::forward<Args>(args)...);
        }) {}
  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

class Source {
 public:
  virtual ~Source() = default;

  // The kind of the next value, consuming nothing (text: white space is skipped; malformed text
  // or the end of the text answers the syntax error).
  virtual Result<Kind> peek() = 0;

  // Objects: begin_object() consumes "{" (the depth limit applies); next_member() answers the
  // next key, or nullopt once the closing "}" is consumed. The key stays valid until the next
  // call on the source; the member's value must be read or skipped before the next key.
  virtual Status begin_object() = 0;
  virtual Result<std::optional<std::string_view>> next_member() = 0;

  // Arrays: begin_array() consumes "["; next_element() answers whether another element follows,
  // consuming "]" when none does. A reader that takes no more elements calls end_array(), which
  // refuses surplus elements ("trailing characters" in text; "invalid length N, expected fewer
  // elements in array" for a parsed value).
  virtual Status begin_array() = 0;
  virtual Result<bool> next_element() = 0;
  virtual Status end_array() = 0;

  // Scalars. Any other kind of value fails with the invalid-type message expecting `expected`
  // ("a string", "a boolean", "u32", ...). A string view stays valid until the next call.
  virtual Result<std::string_view> string(std::string_view expected) = 0;
  virtual Result<bool> boolean(std::string_view expected) = 0;
  virtual Result<Number> number(std::string_view expected) = 0;
  // Consumes a null and answers true; answers false, consuming nothing, for any other value.
  virtual Result<bool> null() = 0;
  // Skips the next value whatever it holds (text: it must still be well-formed).
  virtual Status skip() = 0;

  // The final form of a fault found at the current place: text adds " at line L column C".
  virtual std::string fail(std::string message) = 0;
  // The fault for a value that is neither a string nor an object where an enumeration is
  // expected: "expected value" in text, the invalid-type message expecting "string or map" for
  // a parsed value.
  virtual std::string not_an_enumeration() = 0;
  // The member count of the next value when it is an object and the source knows it up front
  // (parsed values); nullopt otherwise.
  virtual std::optional<std::size_t> object_size() { return std::nullopt; }
  // Bytes of text still to read, for sources that read text; lists use it to size themselves.
  virtual std::optional<std::size_t> bytes_left() const { return std::nullopt; }
  // True for text read in place of its parsed value (command arguments): a map gathers its
  // members and inserts them in the byte order of their keys, as it does from a parsed value,
  // so that the map iterates (and is written) in the same order whichever reader built it.
  virtual bool insert_maps_in_key_order() const { return false; }

  // "invalid type: <the next value>, expected <expected>"; a scalar is consumed to describe it.
  std::string invalid_type(std::string_view expected);
};

// Describes a value for the reader's messages: "null", "boolean `true`", "integer `-1`",
// "floating point `1.5`", "string \"text\"", "sequence", "map".
std::string describe_number(const Number& n);
std::string describe_string(std::string_view text);
std::string format_floating(double value);

// Fields of a record, in declaration order.
enum class Need : std::uint8_t {
  required,   // missing key or element fails
  optional,   // missing key leaves it absent; the array form still needs its element
  defaulted,  // missing key or trailing element takes the record's default
};
struct Field {
  std::string_view name;
  Need need = Need::required;
  std::string_view alias = {};  // a second key that reads into the same field
};

// Reads a record in its object or array form; `read_field(i)` reads the value of field i into
// the caller's record. At most 64 fields. `record_name` is the bare name ("GifItem").
Status read_record(Source& src, std::string_view record_name, std::span<const Field> fields,
                   FunctionRef<Status(std::size_t)> read_field);

// Enumerations. A unit variant reads from its name as a string or from a one-key object whose
// value is null; a variant that carries a value only from a one-key object, whose value
// `read_value(i)` reads. Answers the variant's index.
struct Variant {
  std::string_view name;
  bool carries_value = false;
};
Result<std::size_t> read_variant(Source& src, std::span<const Variant> variants,
                                 FunctionRef<Status(std::size_t)> read_value);
// "unknown variant `x`, expected `A` or `B`" / "..., expected one of `A`, `B`, `C`".
std::string unknown_variant(std::string_view name, std::span<const Variant> variants);

// Lists: the value must be an array (else the invalid-type message expecting "a sequence").
Status read_sequence(Source& src, FunctionRef<Status()> read_element);
// Maps with text keys: the value must be an object (else expecting "a map"); a repeated key is
// handed over again, so the later member wins when the callback assigns.
Status read_map(Source& src, FunctionRef<Status(std::string&& key)> read_value);

// Readers of the basic types.
Status read_json(Source& src, std::string& out);
Status read_json(Source& src, bool& out);
Status read_json(Source& src, std::int64_t& out);
Status read_json(Source& src, std::int32_t& out);
Status read_json(Source& src, std::uint32_t& out);
Status read_json(Source& src, std::uint64_t& out);

// Conversions of a number read with `src.number(...)` to an integer type, with the reader's
// messages ("invalid value: integer `-1`, expected u32", "invalid type: floating point ...").
Result<std::int64_t> to_i64(Source& src, const Number& n);
Result<std::int32_t> to_i32(Source& src, const Number& n);
Result<std::uint32_t> to_u32(Source& src, const Number& n);
Result<std::uint64_t> to_u64(Source& src, const Number& n);

// null (or nothing, for a missing key) is absent.
template <typename T>
Status read_json(Source& src, std::optional<T>& out) {
  auto is_null = src.null();
  if (!is_null) return std::unexpected(std::move(is_null).error());
  if (*is_null) {
    out.reset();
    return {};
  }
  return read_json(src, out.emplace());
}

// A list read from text reserves room once its first element is read, by the bytes that element
// took: long lists of records then grow once instead of a dozen times.
template <typename T>
Status read_json(Source& src, std::vector<T>& out) {
  out.clear();
  std::optional<std::size_t> before = src.bytes_left();
  return read_sequence(src, [&]() -> Status {
    if (auto st = read_json(src, out.emplace_back()); !st) return st;
    if (before && out.size() == 1) {
      const std::size_t left = src.bytes_left().value_or(0);
      const std::size_t used = *before - left;
      if (used >= 64) out.reserve(1 + left / used + left / used / 8);
      before.reset();
    }
    return {};
  });
}

template <typename T, typename Hash, typename Eq, typename Alloc>
Status read_json(Source& src, std::unordered_map<std::string, T, Hash, Eq, Alloc>& out) {
  out.clear();
  if (src.insert_maps_in_key_order()) {
    std::vector<std::pair<std::string, T>> members;
    auto st = read_map(src, [&](std::string&& key) -> Status {
      T value{};
      if (auto read = read_json(src, value); !read) return read;
      members.emplace_back(std::move(key), std::move(value));
      return {};
    });
    if (!st) return st;
    // Stable, so that of a repeated key the later member is assigned last and wins.
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [key, value] : members) out.insert_or_assign(std::move(key), std::move(value));
    return {};
  }
  return read_map(src, [&](std::string&& key) -> Status {
    T value{};
    if (auto st = read_json(src, value); !st) return st;
    out.insert_or_assign(std::move(key), std::move(value));
    return {};
  });
}

template <typename T, typename Compare, typename Alloc>
Status read_json(Source& src, std::map<std::string, T, Compare, Alloc>& out) {
  out.clear();
  return read_map(src, [&](std::string&& key) -> Status {
    T value{};
    if (auto st = read_json(src, value); !st) return st;
    out.insert_or_assign(std::move(key), std::move(value));
    return {};
  });
}

}  // namespace pel::json
