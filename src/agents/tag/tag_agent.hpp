#pragma once
// Tag completions for the tag editor and the stored form of tag lists. A tag's key is the tag
// trimmed of white space and lower-cased.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agents/models/gif_item.hpp"

namespace pel::agents {

// The trimmed, lower-cased form of a tag.
std::string tag_key(std::string_view tag);

struct TagAgent {
  // The keys of the library's tags that begin with the lower-cased (untrimmed) prefix, most used
  // first (every occurrence counts), equal counts in code-point order. All of them; never fails.
  std::vector<std::string> get_suggestions(std::span<const GifItem> items,
                                           std::string_view prefix) const;

  // The keys of `tags` in input order, without empty keys and without repeats.
  std::vector<std::string> normalize(std::span<const std::string> tags) const;
};

}  // namespace pel::agents
