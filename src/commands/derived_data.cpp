#include "commands/derived_data.hpp"

namespace pel::commands {

// Registered with their argument reading; they answer once this group is built.

Answer<std::vector<agents::GifItem>> reindex_gif_derived_data(const CommandContext&,
                                                              agents::ReindexDerivedDataOptions) {
  return std::unexpected(not_available("reindex_gif_derived_data"));
}

}  // namespace pel::commands
