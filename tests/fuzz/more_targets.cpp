#include <cstdlib>

#include "agents/models/exchange.hpp"
#include "agents/models/snapshot.hpp"
#include "fuzz_targets.hpp"
#include "json/reader.hpp"

namespace pel::fuzz {
namespace {

template <typename T>
void round_trip(std::string_view text) {
  auto value = json::from_text<T>(text);
  if (!value) return;
  auto again = json::from_text<T>(json::to_indented(*value));
  if (!again || !(*again == *value)) std::abort();
}

}  // namespace

void more_targets(std::string_view text) {
  round_trip<agents::GifLibrarySnapshot>(text);
  round_trip<agents::ExternalGifItem>(text);
  // Command arguments take the parsed-value road.
  if (auto value = json::parse_value(text)) {
    (void)json::from_value<agents::GifLibrarySnapshot>(*value);
    (void)json::from_value<agents::AppSettings>(*value);
  }
}

}  // namespace pel::fuzz
