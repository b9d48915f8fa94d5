#pragma once
// JSON writer: streams values into one growing byte buffer, compact or indented.
//
// Compact: no white space at all. Indented: every member and array element on a line of its
// own, two spaces per level, ": " between key and value, empty containers as [] and {}, no line
// feed after the last closing bracket. Strings are copied as UTF-8 (callers hand in valid UTF-8;
// see base/utf8.hpp for text from outside); only '"', '\\' and control characters below U+0020 are
// escaped: \b \t \n \f \r by letter, the others as \u00XX with lower-case hex digits.
//
// Text::ascii writes the same values in ASCII alone: every character above U+007F becomes a \u
// escape (a pair of surrogate escapes beyond U+FFFF), and an invalid UTF-8 sequence the U+FFFD
// that lossy conversion makes of it. For an answer that the page receives as one script string:
// WebKit keeps a string converted from UTF-8 at one byte a character only when all of it is ASCII
// (a single emoji anywhere makes the whole answer, and every string parsed from it, UTF-16), while
// JSON.parse of an escape gives each string the width its own characters need.
//
// A value becomes writable by declaring `write_json(pel::json::Writer&, const T&)` in its
// namespace (found by ADL); records write themselves from their field table (record.hpp):
//
//   void write_json(pel::json::Writer& w, const MovedGif& m) {
//     pel::json::write_record(w, m, kMovedGif);   // {"id":...,"from_path":...,"to_path":...}
//   }
//
//   std::string body = pel::json::to_compact(moved);      // {"id":"...","from_path":...}
//   std::string file = pel::json::to_indented(snapshot);
//
// Writing into memory never fails; there are no per-value allocations beyond buffer growth.
//
// With a sink the writer keeps only a piece of the text: whenever its buffer is full, what it
// holds goes to the sink and the buffer is written again from its start; flush() hands over the
// rest. A file of any size is then written with one piece's memory:
//
//   pel::json::write_indented(snapshot, [&](std::string_view piece) { put(piece); });

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace pel::json {

class Writer {
 public:
  enum class Style : std::uint8_t { compact, indented };
  enum class Text : std::uint8_t { utf8, ascii };
  using Sink = std::function<void(std::string_view)>;

  explicit Writer(Style style = Style::compact, std::size_t reserve_bytes = 256,
                  Text text = Text::utf8);
  // Hands the text to `sink` in pieces of about `piece_bytes` (one value longer than that makes
  // a longer piece).
  Writer(Style style, std::size_t piece_bytes, Text text, Sink sink);

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The key of the next object member; the member's value follows with one value call.
  void key(std::string_view name);

  void string(std::string_view text);
  void integer(std::int64_t value);
  void unsigned_integer(std::uint64_t value);
  void boolean(bool value);
  void null();

  // key(name) followed by write_json(*this, value).
  template <typename T>
  void member(std::string_view name, const T& value);

  Style style() const { return style_; }
  std::string_view buffer() const { return std::string_view(out_.data(), len_); }
  std::string take() &&;
  // With a sink: hands it what is not yet handed over.
  void flush();

 private:
  // Room for `n` more bytes; answers where they go.
  char* ensure(std::size_t n) {
    if (out_.size() - len_ < n) grow(n);
    return out_.data() + len_;
  }
  void grow(std::size_t n);
  void before_value();
  void open(char bracket);
  void close(char bracket);
  void newline_indent(std::size_t depth);
  void append_escaped(std::string_view text);

  // The bytes written are out_[0, len_); out_ beyond them is room not yet written.
  std::string out_;
  std::size_t len_ = 0;
  Style style_;
  Text text_;
  Sink sink_;
  bool after_key_ = false;
  // One flag per open container: whether it already holds an element.
  std::string has_elements_;
};

// Writers of the basic types. Records add their own overloads in their namespaces.
inline void write_json(Writer& w, std::string_view v) { w.string(v); }
inline void write_json(Writer& w, const std::string& v) { w.string(v); }
inline void write_json(Writer& w, const char* v) { w.string(v); }
inline void write_json(Writer& w, bool v) { w.boolean(v); }
template <std::signed_integral T>
requires(!std::same_as<T, bool>) void write_json(Writer& w, T v) {
  w.integer(static_cast<std::int64_t>(v));
}
template <std::unsigned_integral T>
requires(!std::same_as<T, bool>) void write_json(Writer& w, T v) {
  w.unsigned_integer(static_cast<std::uint64_t>(v));
}

// An absent optional is written as null. Records whose absent fields are left out test
// `has_value()` themselves and skip the member.
template <typename T>
void write_json(Writer& w, const std::optional<T>& v) {
  if (v) {
    write_json(w, *v);
  } else {
    w.null();
  }
}

template <typename T>
void write_json(Writer& w, const std::vector<T>& list) {
  w.begin_array();
  for (const auto& element : list) write_json(w, element);
  w.end_array();
}

// Maps with text keys become objects, members in the map's iteration order.
template <typename T, typename Hash, typename Eq, typename Alloc>
void write_json(Writer& w, const std::unordered_map<std::string, T, Hash, Eq, Alloc>& map) {
  w.begin_object();
  for (const auto& [k, v] : map) w.member(k, v);
  w.end_object();
}
template <typename T, typename Cmp, typename Alloc>
void write_json(Writer& w, const std::map<std::string, T, Cmp, Alloc>& map) {
  w.begin_object();
  for (const auto& [k, v] : map) w.member(k, v);
  w.end_object();
}

template <typename T>
void Writer::member(std::string_view name, const T& value) {
  key(name);
  write_json(*this, value);
}

// A record may declare `std::size_t json_size_hint(const Record&)` (found by ADL): the bytes to
// reserve up front, so that large answers are written into one buffer taken in one piece
// instead of one that regrows by doubling (each step a copy into fresh pages). Lists add up
// their elements' hints, so every list answer is sized from what it holds. Room that is
// reserved but never written costs address space only; an answer larger than its hint still
// grows as needed.
namespace detail {
template <typename T>
struct is_vector : std::false_type {};
template <typename T, typename A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};
}  // namespace detail

template <typename T>
std::size_t size_hint(const T& value) {
  if constexpr (requires { json_size_hint(value); }) {
    return json_size_hint(value);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string_view(value).size() + 8;
  } else if constexpr (detail::is_vector<T>::value) {
    std::size_t bytes = 16;
    for (const auto& element : value) bytes += size_hint(element) + 8;
    return bytes;
  } else if constexpr (detail::is_optional<T>::value) {
    return value ? size_hint(*value) : 8;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return 24;
  } else {
    return 256;
  }
}

// The whole value as compact or indented JSON text.
template <typename T>
std::string to_compact(const T& value, Writer::Text text = Writer::Text::utf8) {
  Writer w(Writer::Style::compact, size_hint(value), text);
  write_json(w, value);
  return std::move(w).take();
}
template <typename T>
std::string to_indented(const T& value) {
  Writer w(Writer::Style::indented, size_hint(value));
  write_json(w, value);
  return std::move(w).take();
}

// The bytes of to_indented(value), handed to `sink` in pieces as they are made. The piece stays
// below the allocator's large blocks, so a save reuses its memory instead of mapping fresh pages.
inline constexpr std::size_t kPieceBytes = std::size_t{256} << 10;
template <typename T>
void write_indented(const T& value, Writer::Sink sink, std::size_t piece_bytes = kPieceBytes) {
  Writer w(Writer::Style::indented, piece_bytes, Writer::Text::utf8, std::move(sink));
  write_json(w, value);
  w.flush();
}

}  // namespace pel::json
