// Fuzz target: any byte string fed to the text readers answers a value or a message, never a
// crash; whatever reads must write and read back to the same value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "agents/models/gif_item.hpp"
#include "agents/models/indexed_folder.hpp"
#include "base/utf8.hpp"
#include "fuzz_targets.hpp"
#include "json/reader.hpp"

namespace {

template <typename T>
void check_round_trip(std::string_view text) {
  auto value = pel::json::from_text<T>(text);
  if (!value) {
    if (value.error().empty()) std::abort();
    return;
  }
  for (const auto& written : {pel::json::to_compact(*value), pel::json::to_indented(*value)}) {
    if (!pel::base::is_valid_utf8(written)) std::abort();
    auto again = pel::json::from_text<T>(written);
    if (!again || !(*again == *value)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_round_trip<std::vector<pel::agents::GifItem>>(text);
  check_round_trip<std::vector<pel::agents::IndexedFolder>>(text);
  pel::fuzz::more_targets(text);
  if (auto value = pel::json::parse_value(text); value) {
    auto again = pel::json::parse_value(value->dump());
    if (!again || *again != *value) std::abort();
  }
  return 0;
}
