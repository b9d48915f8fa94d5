#pragma once
// The name rule of duplicate detection: two stems are similar when 1.0 - d / m >= 0.8 in double
// precision, with d their Levenshtein distance over code points and m the larger length.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pel::agents::name_similarity {

// The largest distance that the rule allows between stems whose larger length is `m`.
std::size_t max_distance(std::size_t m);

// Levenshtein distance of `a` and `b`, or `limit + 1` once it is known to exceed `limit`.
// Only the diagonal band of width 2 * limit + 1 is computed.
std::size_t bounded_levenshtein(std::u32string_view a, std::u32string_view b, std::size_t limit);

// The rule for two stems (both non-empty).
bool similar(std::u32string_view a, std::u32string_view b);

// Every pair (i, j), i < j, of the given distinct non-empty stems that the rule links, in no
// particular order. Candidates come from a pigeonhole filter: when d <= k, one of k + 1 pieces of
// the shorter stem appears unchanged in the longer one, shifted by at most k; only those
// candidates pay for an edit distance.
std::vector<std::pair<std::uint32_t, std::uint32_t>> similar_pairs(
    std::span<const std::u32string> stems);

}  // namespace pel::agents::name_similarity
