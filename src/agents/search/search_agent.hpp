#pragma once
// Library search: a query of tag terms ("tag:funny") and text terms ("cat") keeps the items that
// carry every tag term as a whole tag and contain every text term in their title, file name or
// tags, all compared in lower case; the kept items come out in one of three orders.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agents/models/gif_item.hpp"
#include "agents/models/snapshot.hpp"

namespace pel::agents {

struct Token {
  enum class Kind { tag, text };
  Kind kind;
  std::string value;  // lower case, never empty
  friend bool operator==(const Token&, const Token&) = default;
};

struct SearchAgent {
  // Copies of the matching items, sorted by `sort`. Never fails; `items` is not changed.
  std::vector<GifItem> search(std::string_view query, std::span<const GifItem> items,
                              SearchSortOption sort) const;

  // The query's terms in query order, repeats included.
  static std::vector<Token> tokenize(std::string_view query);
};

// Sorts stably by the option's keys (the title key is the lower-cased title, in code-point order):
//   DateAddedDescending:  date added, later first; then title key
//   NameAscending:        title key; then date added, later first
//   UsageCountDescending: usage count, larger first; then title key
void sort_items(std::vector<GifItem>& items, SearchSortOption sort);

}  // namespace pel::agents
