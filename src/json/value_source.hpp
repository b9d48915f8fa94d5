#pragma once
// Source over an already parsed value (command arguments): an nlohmann::json whose objects are
// maps sorted by key bytes, so members are visited in the byte order of their keys. Messages
// carry no position.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "json/source.hpp"

namespace pel::json {

class ValueSource final : public Source {
 public:
  explicit ValueSource(const nlohmann::json& root);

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
  std::optional<std::size_t> object_size() override;

 private:
  struct Frame {
    const nlohmann::json* container;
    nlohmann::json::const_iterator it;
    std::size_t index = 0;  // arrays: elements handed out so far
  };
  // The value the next call reads; nullptr when the enclosing container has none left.
  const nlohmann::json* next_ = nullptr;
  std::vector<Frame> stack_;
  void advance();
};

// Reads any value whole into a parsed value (duplicate keys: the later member wins).
Status read_json(Source& src, nlohmann::json& out);

}  // namespace pel::json
