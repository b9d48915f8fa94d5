#include "json/writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/utf8.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pel::json {
namespace {

// 1 for the bytes written escaped: '"', '\\' and the control characters; in ASCII text also
// every byte of a character above U+007F.
constexpr auto needs_escape_table(bool ascii) {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['"'] = 1;
  t['\\'] = 1;
  if (ascii) {
    for (int c = 0x80; c < 0x100; ++c) t[c] = 1;
  }
  return t;
}
constexpr std::array<std::uint8_t, 256> kNeedsEscape = needs_escape_table(false);
constexpr std::array<std::uint8_t, 256> kNeedsEscapeAscii = needs_escape_table(true);

constexpr char kHex[] = "0123456789abcdef";
constexpr std::size_t kIndentWidth = 2;  // spaces per level
constexpr std::size_t kSlack = 16;       // room for one speculative 16-byte store
constexpr char kNewlineSpaces[] =
    "\n                                                                "
    "                                                                ";
constexpr std::size_t kMaxSpaces = sizeof kNewlineSpaces - 2;

// Writes the escape of byte `c` at `p`; answers its length.
std::size_t write_escape(char* p, unsigned char c) {
  switch (c) {
    case '"':
      std::memcpy(p, "\\\"", 2);
      return 2;
    case '\\':
      std::memcpy(p, "\\\\", 2);
      return 2;
    case '\b':
      std::memcpy(p, "\\b", 2);
      return 2;
    case '\t':
      std::memcpy(p, "\\t", 2);
      return 2;
    case '\n':
      std::memcpy(p, "\\n", 2);
      return 2;
    case '\f':
      std::memcpy(p, "\\f", 2);
      return 2;
    case '\r':
      std::memcpy(p, "\\r", 2);
      return 2;
    default: {
      const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      std::memcpy(p, esc, 6);
      return 6;
    }
  }
}

// Writes `\uXXXX` for the UTF-16 code unit `unit` at `p`.
void write_unit_escape(char* p, char32_t unit) {
  const char esc[6] = {'\\',
                       'u',
                       kHex[(unit >> 12) & 0xF],
                       kHex[(unit >> 8) & 0xF],
                       kHex[(unit >> 4) & 0xF],
                       kHex[unit & 0xF]};
  std::memcpy(p, esc, 6);
}

// Writes the escape of the character at `s[0]` (above U+007F, or an invalid sequence) at `p`: six
// bytes, or twelve for a surrogate pair. Answers the bytes read and the bytes written.
std::pair<std::size_t, std::size_t> write_char_escape(char* p, const char* s, const char* e) {
  const base::Utf8Char c =
      base::decode_utf8(std::string_view(s, static_cast<std::size_t>(e - s)), 0);
  if (c.code_point < 0x10000) {
    write_unit_escape(p, c.code_point);
    return {c.length, 6};
  }
  const char32_t v = c.code_point - 0x10000;
  write_unit_escape(p, 0xD800 + (v >> 10));
  write_unit_escape(p + 6, 0xDC00 + (v & 0x3FF));
  return {c.length, 12};
}

}  // namespace

Writer::Writer(Style style, std::size_t reserve_bytes, Text text) : style_(style), text_(text) {
  grow(reserve_bytes);
  has_elements_.reserve(32);
}

Writer::Writer(Style style, std::size_t piece_bytes, Text text, Sink sink)
    : style_(style), text_(text), sink_(std::move(sink)) {
  grow(piece_bytes);
  has_elements_.reserve(32);
}

void Writer::flush() {
  if (!sink_ || len_ == 0) return;
  sink_(std::string_view(out_.data(), len_));
  len_ = 0;
}

void Writer::grow(std::size_t n) {
  if (sink_ && len_ > 0) {
    flush();
    if (out_.size() >= n) return;
  }
  std::size_t size = out_.size() * 2;
  if (size < len_ + n + kSlack) size = len_ + n + kSlack;
  // The new room is left unwritten (no zero fill); only out_[0, len_) is ever read.
  out_.resize_and_overwrite(size, [](char*, std::size_t m) { return m; });
}

std::string Writer::take() && {
  out_.resize(len_);
  len_ = 0;
  return std::move(out_);
}

void Writer::newline_indent(std::size_t depth) {
  std::size_t spaces = depth * kIndentWidth;
  char* p = ensure(std::max<std::size_t>(spaces + 1, 32));
  if (spaces < 32) {
    // A fixed-size copy compiles to two vector stores; the bytes past the indentation are
    // overwritten by what follows.
    std::memcpy(p, kNewlineSpaces, 32);
    len_ += spaces + 1;
    return;
  }
  if (spaces <= kMaxSpaces) {
    std::memcpy(p, kNewlineSpaces, spaces + 1);
    len_ += spaces + 1;
    return;
  }
  *p++ = '\n';
  std::memset(p, ' ', spaces);
  len_ += spaces + 1;
}

// The tail step reads up to 15 bytes past the text, never past its memory page.
__attribute__((no_sanitize_address)) void Writer::append_escaped(std::string_view text) {
  const char* s = text.data();
  const char* const e = s + text.size();
  char* p = ensure(text.size() + kSlack);
  const bool ascii = text_ == Text::ascii;
  const auto& needs_escape = ascii ? kNeedsEscapeAscii : kNeedsEscape;
  // The bytes of characters above U+007F are the ones with their top bit set.
  const int high = ascii ? 0xFFFF : 0;
  for (;;) {
#if defined(__SSE2__)
    // Copy 16 bytes at a time and look for a byte that needs escaping in the same pass.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i control = _mm_set1_epi8(0x1F);
    while (e - s >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
      const __m128i hit =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                       _mm_cmpeq_epi8(_mm_min_epu8(v, control), v));
      const int mask = _mm_movemask_epi8(hit) | (_mm_movemask_epi8(v) & high);
      if (mask != 0) {
        const auto k = static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        s += k;
        p += k;
        break;
      }
      s += 16;
      p += 16;
    }
    // The last 1 to 15 bytes in one step too, when a 16-byte load from `s` stays inside its
    // memory page (a load that cannot fault; the bytes past the end are masked off).
    if (s < e && e - s < 16 && (reinterpret_cast<std::uintptr_t>(s) & 4095) <= 4096 - 16) {
      const auto rest = static_cast<unsigned>(e - s);
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
      const __m128i hit =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                       _mm_cmpeq_epi8(_mm_min_epu8(v, control), v));
      const unsigned mask =
          static_cast<unsigned>(_mm_movemask_epi8(hit) | (_mm_movemask_epi8(v) & high)) &
          ((1u << rest) - 1);
      const unsigned k = mask != 0 ? static_cast<unsigned>(__builtin_ctz(mask)) : rest;
      s += k;
      p += k;
    }
#endif
    while (s < e && !needs_escape[static_cast<unsigned char>(*s)]) *p++ = *s++;
    if (s == e) break;
    // An escape takes up to six bytes for one (twelve for a character of four).
    len_ = static_cast<std::size_t>(p - out_.data());
    p = ensure(static_cast<std::size_t>(e - s) * 6 + kSlack);
    if (static_cast<unsigned char>(*s) < 0x80) {
      p += write_escape(p, static_cast<unsigned char>(*s++));
    } else {
      const auto [read, written] = write_char_escape(p, s, e);
      s += read;
      p += written;
    }
  }
  len_ = static_cast<std::size_t>(p - out_.data());
}

// Separator and indentation before an array element or an object key.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_elements_.empty()) return;  // the top-level value
  char& has = has_elements_.back();
  if (has) {
    *ensure(1) = ',';
    ++len_;
  } else {
    has = 1;
  }
  if (style_ == Style::indented) newline_indent(has_elements_.size());
}

void Writer::open(char bracket) {
  before_value();
  *ensure(1) = bracket;
  ++len_;
  has_elements_.push_back(0);
}

void Writer::close(char bracket) {
  const bool had = has_elements_.back() != 0;
  has_elements_.pop_back();
  if (had && style_ == Style::indented) newline_indent(has_elements_.size());
  *ensure(1) = bracket;
  ++len_;
}

void Writer::begin_object() { open('{'); }
void Writer::end_object() { close('}'); }
void Writer::begin_array() { open('['); }
void Writer::end_array() { close(']'); }

void Writer::key(std::string_view name) {
  before_value();
  *ensure(1) = '"';
  ++len_;
  append_escaped(name);
  char* p = ensure(3);
  if (style_ == Style::indented) {
    std::memcpy(p, "\": ", 3);
    len_ += 3;
  } else {
    std::memcpy(p, "\":", 2);
    len_ += 2;
  }
  after_key_ = true;
}

void Writer::string(std::string_view text) {
  before_value();
  *ensure(1) = '"';
  ++len_;
  append_escaped(text);
  *ensure(1) = '"';
  ++len_;
}

void Writer::integer(std::int64_t value) {
  before_value();
  char* p = ensure(24);
  len_ += static_cast<std::size_t>(std::to_chars(p, p + 24, value).ptr - p);
}

void Writer::unsigned_integer(std::uint64_t value) {
  before_value();
  char* p = ensure(24);
  len_ += static_cast<std::size_t>(std::to_chars(p, p + 24, value).ptr - p);
}

void Writer::boolean(bool value) {
  before_value();
  char* p = ensure(5);
  if (value) {
    std::memcpy(p, "true", 4);
    len_ += 4;
  } else {
    std::memcpy(p, "false", 5);
    len_ += 5;
  }
}

void Writer::null() {
  before_value();
  std::memcpy(ensure(4), "null", 4);
  len_ += 4;
}

}  // namespace pel::json
