#pragma once
// Duplicate detection: items that the enabled rules link, directly or through a chain of linked
// pairs, form one group. Two items with the same id or the same path are never linked directly.
//
// A group's members are ordered by lower-cased file name, then by path (code-point order, ties in
// the order of a depth-first walk from the group's first item in library order); its id is the
// members' ids joined by ":"; groups come out ordered by id.

#include <span>
#include <vector>

#include "agents/duplicate/stem.hpp"
#include "agents/models/exchange.hpp"
#include "agents/models/gif_item.hpp"
#include "agents/models/settings.hpp"

namespace pel::agents {

struct DuplicateAgent {
  // Never fails. Costs about linear time in the number of items plus the number of similar name
  // pairs, not the number of item pairs. Items whose entry in `left_out` is non-zero take no
  // part, as if the list did not hold them (items past its end take part), so a caller can test
  // a library where it lies instead of copying the rest of it.
  std::vector<DuplicateGroup> find_groups(std::span<const GifItem> items,
                                          const DuplicateRules& rules,
                                          std::span<const char> left_out = {}) const;
};

// Whether the enabled rules link two items (the same-id and same-path exclusions included).
bool duplicate_pair_matches(const GifItem& a, const GifItem& b, const DuplicateRules& rules);

}  // namespace pel::agents
