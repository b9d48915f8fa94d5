#include "json/writer.hpp"

#include <array>
#include <charconv>
#include <cstring>

namespace pel::json {
namespace {

// 0: copy as is; 1: escape by letter or as \u00XX.
constexpr std::array<std::uint8_t, 256> kNeedsEscape = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['"'] = 1;
  t['\\'] = 1;
  return t;
}();

constexpr char kHex[] = "0123456789abcdef";
constexpr std::size_t kIndentWidth = 2;  // spaces per level
constexpr std::string_view kSpaces =
    "                                                                                ";

void append_escaped(std::string& out, std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* run = p;
    while (p < end && !kNeedsEscape[static_cast<unsigned char>(*p)]) ++p;
    out.append(run, static_cast<std::size_t>(p - run));
    if (p == end) break;
    const auto c = static_cast<unsigned char>(*p++);
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\f': out.append("\\f"); break;
      case '\r': out.append("\\r"); break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(esc, sizeof esc);
      }
    }
  }
}

}  // namespace

Writer::Writer(Style style, std::size_t reserve_bytes) : style_(style) {
  out_.reserve(reserve_bytes);
  has_elements_.reserve(32);
}

void Writer::newline_indent(std::size_t depth) {
  out_.push_back('\n');
  std::size_t n = depth * kIndentWidth;
  while (n > 0) {
    const std::size_t chunk = n < kSpaces.size() ? n : kSpaces.size();
    out_.append(kSpaces.data(), chunk);
    n -= chunk;
  }
}

// Separator and indentation before an array element or an object key.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_elements_.empty()) return;  // the top-level value
  if (has_elements_.back()) {
    out_.push_back(',');
  } else {
    has_elements_.back() = true;
  }
  if (style_ == Style::indented) newline_indent(has_elements_.size());
}

void Writer::open(char bracket) {
  before_value();
  out_.push_back(bracket);
  has_elements_.push_back(false);
}

void Writer::close(char bracket) {
  const bool had = has_elements_.back();
  has_elements_.pop_back();
  if (had && style_ == Style::indented) newline_indent(has_elements_.size());
  out_.push_back(bracket);
}

void Writer::begin_object() { open('{'); }
void Writer::end_object() { close('}'); }
void Writer::begin_array() { open('['); }
void Writer::end_array() { close(']'); }

void Writer::key(std::string_view name) {
  before_value();
  out_.push_back('"');
  append_escaped(out_, name);
  if (style_ == Style::indented) {
    out_.append("\": ");
  } else {
    out_.append("\":");
  }
  after_key_ = true;
}

void Writer::string(std::string_view text) {
  before_value();
  out_.push_back('"');
  append_escaped(out_, text);
  out_.push_back('"');
}

void Writer::integer(std::int64_t value) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

void Writer::unsigned_integer(std::uint64_t value) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

void Writer::boolean(bool value) {
  before_value();
  out_.append(value ? "true" : "false");
}

void Writer::null() {
  before_value();
  out_.append("null");
}

}  // namespace pel::json
