/*
 * Both commands forward to the tag agent in the application state and answer with its list.
 */
#include "commands/tags.hpp"

namespace pel::commands {

Answer<std::vector<std::string>> get_tag_suggestions(const CommandContext& ctx,
                                                     std::string prefix) {
  // The agent is locked before the snapshot; code needing both should keep this order.
  auto tag_agent = ctx.state.tag.lock();
  auto snapshot = ctx.state.snapshot.lock();
  return tag_agent->get_suggestions(snapshot->gifs, prefix);
}

Answer<std::vector<std::string>> normalize_tags(const CommandContext& ctx,
                                                std::vector<std::string> tags) {
  auto tag_agent = ctx.state.tag.lock();
  return tag_agent->normalize(tags);
}

}  // namespace pel::commands
