// Any text fed to the record readers answers a value or a message; whatever reads must write as
// valid UTF-8 and read back to the same value, and the parsed-value road must agree with itself.

#include <cstdlib>
#include <vector>

#include "agents/models/exchange.hpp"
#include "agents/models/gif_item.hpp"
#include "agents/models/indexed_folder.hpp"
#include "agents/models/snapshot.hpp"
#include "base/utf8.hpp"
#include "fuzz_targets.hpp"
#include "json/reader.hpp"

namespace pel::fuzz {
namespace {

template <typename T>
void check_round_trip(std::string_view text) {
  auto value = json::from_text<T>(text);
  if (!value) {
    if (value.error().empty()) std::abort();
    return;
  }
  for (const auto& written : {json::to_compact(*value), json::to_indented(*value)}) {
    if (!base::is_valid_utf8(written)) std::abort();
    auto again = json::from_text<T>(written);
    if (!again || !(*again == *value)) std::abort();
  }
}

}  // namespace

void snapshot_text(std::string_view text) {
  check_round_trip<std::vector<agents::GifItem>>(text);
  check_round_trip<std::vector<agents::IndexedFolder>>(text);
  check_round_trip<agents::GifLibrarySnapshot>(text);
  check_round_trip<agents::ExternalGifItem>(text);
  more_targets(text);
  number_rule(text);
  if (auto value = json::parse_value(text)) {
    auto again = json::parse_value(value->dump());
    if (!again || *again != *value) std::abort();
  }
}

}  // namespace pel::fuzz
