#pragma once
// Streaming source over JSON text (the snapshot file, imported libraries).
//
// One pass over the bytes, no tree: record readers pull values as they go. Strings without
// escapes are handed out as views into the text. Every message ends with
// " at line L column C" (line from 1; column = byte column of the last byte read, 0 when none).
// Nesting of 128 or more arrays and objects fails with "recursion limit exceeded"; strings must
// be valid UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

#include "json/source.hpp"

namespace pel::json {

class TextSource final : public Source {
 public:
  static constexpr std::size_t kDepthLimit = 128;

  struct Options {
    // Nesting of this many arrays and objects fails with "recursion limit exceeded"; the
    // command runner splits its input lines with no limit and leaves the limit to the reader
    // of the arguments.
    std::size_t depth_limit = kDepthLimit;
    // Maps insert their members in the byte order of their keys, as when they are read from a
    // parsed value (see insert_maps_in_key_order in source.hpp).
    bool maps_in_key_order = false;
  };

  explicit TextSource(std::string_view text) : text_(text) {}
  TextSource(std::string_view text, Options options)
      : text_(text),
        depth_limit_(options.depth_limit),
        maps_in_key_order_(options.maps_in_key_order) {}

  Result<Kind> peek() override;
  Status begin_object() override;
  Result<std::optional<std::string_view>> next_member() override;
  Status begin_array() override;
  Result<bool> next_element() override;
  Status end_array() override;
  Result<std::string_view> string(std::string_view expected) override;
  Result<bool> boolean(std::string_view expected) override;
  Result<Number> number(std::string_view expected) override;
  Result<bool> null() override;
  Status skip() override;
  std::string fail(std::string message) override;
  std::string not_an_enumeration() override;

  std::optional<std::size_t> bytes_left() const override { return text_.size() - pos_; }
  bool insert_maps_in_key_order() const override { return maps_in_key_order_; }

  // After the top-level value: only white space may follow ("trailing characters").
  Status finish();

  // Bytes consumed so far. After peek() it is the offset of the next value's first byte.
  std::size_t offset() const { return pos_; }

 private:
  // Message with the position of the last byte read (`peeked` counts the next byte as read).
  std::string error_at(std::string_view message, bool peeked);
  void skip_space();
  Result<std::string_view> parse_string();
  Result<Number> parse_number();
  Status parse_literal(std::string_view rest);
  Status enter();

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  std::size_t depth_limit_ = kDepthLimit;
  bool maps_in_key_order_ = false;
  // A member's value follows its key only after the ":". The colon is consumed with the value,
  // so faults found right after a key (duplicate fields, unknown variants) point at the key.
  bool colon_pending_ = false;
  // Per open container: whether its first element or member has been seen. Bit i = depth i.
  std::string first_;
  std::string scratch_;  // unescaped strings
};

}  // namespace pel::json
