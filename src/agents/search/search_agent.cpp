#include "agents/search/search_agent.hpp"

#include <algorithm>
#include <compare>
#include <cstdint>
#include <numeric>

#include "agents/models/text.hpp"

namespace pel::agents {
namespace {

struct Terms {
  std::vector<std::string> tags;   // distinct
  std::vector<std::string> texts;  // distinct
};

Terms distinct_terms(const std::vector<Token>& tokens) {
  Terms terms;
  for (const Token& token : tokens) {
    auto& list = token.kind == Token::Kind::tag ? terms.tags : terms.texts;
    if (std::find(list.begin(), list.end(), token.value) == list.end()) list.push_back(token.value);
  }
  return terms;
}

// Tests one item at a time with reused buffers. Each item is tested against its own tags and
// text, found by position, so two items that share an id are still told apart.
class Matcher {
 public:
  explicit Matcher(const Terms& terms) : terms_(terms) {}

  bool matches(const GifItem& item) {
    tag_keys_.clear();
    for (const std::string& tag : item.tags) {
      key_.clear();
      text::append_lower(key_, text::trim(tag));
      if (std::find(tag_keys_.begin(), tag_keys_.end(), key_) == tag_keys_.end()) {
        tag_keys_.push_back(key_);
      }
    }
    for (const std::string& tag : terms_.tags) {
      if (std::find(tag_keys_.begin(), tag_keys_.end(), tag) == tag_keys_.end()) return false;
    }
    if (terms_.texts.empty()) return true;
    // Title, file name and tags joined by single spaces. Terms hold no white space, so a term
    // never matches across a separator.
    haystack_.clear();
    text::append_lower(haystack_, item.title);
    haystack_ += ' ';
    text::append_lower(haystack_, item.file_name);
    for (const std::string& key : tag_keys_) {
      haystack_ += ' ';
      haystack_ += key;
    }
    return std::all_of(terms_.texts.begin(), terms_.texts.end(), [&](const std::string& t) {
      return haystack_.find(t) != std::string::npos;
    });
  }

 private:
  const Terms& terms_;
  std::vector<std::string> tag_keys_;  // an item's distinct normalised tags (a handful)
  std::string key_;
  std::string haystack_;
};

// What a comparison reads of one item, packed together so that sorting touches no item. `head`
// is the first 8 bytes of the title key as a big-endian number (zero-padded), so most title
// comparisons end there; the key itself lives in one shared buffer.
struct SortEntry {
  std::uint64_t head;
  std::int64_t seconds;
  std::uint32_t nanos;
  std::int32_t usage_count;
  std::uint32_t key_start;
  std::uint32_t key_length;
  std::size_t position;
};

class SortEntries {
 public:
  SortEntries(std::span<const GifItem> items, std::span<const std::size_t> keep) {
    entries_.reserve(keep.size());
    for (const std::size_t i : keep) {
      const GifItem& item = items[i];
      const std::size_t start = keys_.size();
      text::append_lower(keys_, item.title);
      std::uint64_t head = 0;
      for (std::size_t b = 0; b < 8; ++b) {
        const std::size_t at = start + b;
        head = (head << 8) | (at < keys_.size() ? static_cast<unsigned char>(keys_[at]) : 0u);
      }
      entries_.push_back({head, item.date_added.seconds(), item.date_added.nanos(),
                          item.usage_count, static_cast<std::uint32_t>(start),
                          static_cast<std::uint32_t>(keys_.size() - start), i});
    }
  }

  std::strong_ordering title(const SortEntry& a, const SortEntry& b) const {
    if (a.head != b.head) {
      return a.head < b.head ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    const std::string_view all(keys_);
    return text::compare_code_points(all.substr(a.key_start, a.key_length),
                                     all.substr(b.key_start, b.key_length));
  }

  static std::strong_ordering date(const SortEntry& a, const SortEntry& b) {
    if (a.seconds != b.seconds) return a.seconds <=> b.seconds;
    return a.nanos <=> b.nanos;
  }

  std::vector<SortEntry>& entries() { return entries_; }

 private:
  std::string keys_;
  std::vector<SortEntry> entries_;
};

// Sorts positions into `items` by the option's keys, stably: `keep` is in library order, and
// entries that tie on both keys keep it through the final comparison of positions.
void sort_positions(std::span<const GifItem> items, std::vector<std::size_t>& keep,
                    SearchSortOption sort) {
  SortEntries sorter(items, keep);
  auto& entries = sorter.entries();
  const auto by = [&](auto&& order) {
    std::sort(entries.begin(), entries.end(), [&](const SortEntry& a, const SortEntry& b) {
      const auto c = order(a, b);
      return c != 0 ? c < 0 : a.position < b.position;
    });
  };
  switch (sort) {
    case SearchSortOption::DateAddedDescending:
      by([&](const SortEntry& a, const SortEntry& b) {
        const auto d = SortEntries::date(b, a);  // later first
        return d != 0 ? d : sorter.title(a, b);
      });
      break;
    case SearchSortOption::NameAscending:
      by([&](const SortEntry& a, const SortEntry& b) {
        const auto t = sorter.title(a, b);
        return t != 0 ? t : SortEntries::date(b, a);
      });
      break;
    case SearchSortOption::UsageCountDescending:
      by([&](const SortEntry& a, const SortEntry& b) {
        const auto u = b.usage_count <=> a.usage_count;  // larger first
        return u != 0 ? u : sorter.title(a, b);
      });
      break;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) keep[i] = entries[i].position;
}

}  // namespace

std::vector<Token> SearchAgent::tokenize(std::string_view query) {
  std::vector<Token> tokens;
  for (const std::string_view raw : text::split_white_space(text::trim(query))) {
    const std::string_view piece = text::trim(raw);
    if (piece.empty()) continue;
    std::string lowered = text::to_lower(piece);
    if (lowered.starts_with("tag:")) {
      // Only 'T', 'A', 'G' and ':' lower to "tag:", so the prefix is the piece's first 4 bytes.
      std::string value = text::to_lower(text::trim(piece.substr(4)));
      if (!value.empty()) tokens.push_back({Token::Kind::tag, std::move(value)});
      continue;
    }
    tokens.push_back({Token::Kind::text, std::move(lowered)});
  }
  return tokens;
}

std::vector<GifItem> SearchAgent::search(std::string_view query, std::span<const GifItem> items,
                                         SearchSortOption sort) const {
  const std::vector<Token> tokens = tokenize(query);
  std::vector<std::size_t> keep;
  keep.reserve(items.size());
  if (tokens.empty()) {
    keep.resize(items.size());
    std::iota(keep.begin(), keep.end(), std::size_t{0});
  } else {
    const Terms terms = distinct_terms(tokens);
    Matcher matcher(terms);
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (matcher.matches(items[i])) keep.push_back(i);
    }
  }
  sort_positions(items, keep, sort);
  std::vector<GifItem> out;
  out.reserve(keep.size());
  for (const std::size_t i : keep) out.push_back(items[i]);
  return out;
}

void sort_items(std::vector<GifItem>& items, SearchSortOption sort) {
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  sort_positions(items, order, sort);
  std::vector<GifItem> sorted;
  sorted.reserve(items.size());
  for (const std::size_t i : order) sorted.push_back(std::move(items[i]));
  items = std::move(sorted);
}

}  // namespace pel::agents
