#include "json/reader.hpp"

namespace pel::json {

Result<nlohmann::json> parse_value(std::string_view text) {
  TextSource src(text);
  nlohmann::json value;
  if (auto st = read_json(src, value); !st) return std::unexpected(std::move(st).error());
  if (auto st = src.finish(); !st) return std::unexpected(std::move(st).error());
  return value;
}

}  // namespace pel::json
