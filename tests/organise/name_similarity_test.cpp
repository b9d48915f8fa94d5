/*
 * Checks the name similarity functions against a plain edit distance and the 0.8 ratio. Fixed
 * examples cover the limits, random words compare bounded_levenshtein with the full table, and
 * random stem sets compare similar_pairs with a loop over all pairs. The engines have fixed seeds,
 * so a failing round can be repeated.
 */
#include "agents/duplicate/name_similarity.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "organise/organise_fixtures.hpp"

namespace ns = pel::agents::name_similarity;

namespace {

using pel::organise_test::reference_levenshtein;

// The ratio rule written out directly, as the yardstick for similar_pairs. Empty stems are refused
// first, so even two empty ones do not match.
bool plain_rule(const std::u32string& a, const std::u32string& b) {
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  const double d = static_cast<double>(reference_levenshtein(a, b));
  const double m = static_cast<double>(std::max(a.size(), b.size()));
  return 1.0 - d / m >= 0.8;
}

std::u32string random_word(std::mt19937& rng, std::size_t max_length,
                           std::u32string_view alphabet) {
  // Lengths start at 1, so a word is never empty. The alphabet must hold at least one character,
  // or the upper bound below would wrap around.
  std::uniform_int_distribution<std::size_t> length(1, max_length);
  std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
  std::u32string s(length(rng), U'a');
  for (auto& c : s) c = alphabet[letter(rng)];
  return s;
}

TEST(NameSimilarity, AllowedDistanceFollowsTheRatio) {
  // Stems of 1 to 4 characters must be equal, 5 to 9 allow one edit, 10 to 14 two, ...
  for (std::size_t m = 1; m <= 20000; ++m) {
    // A ratio of at least 0.8 means at most m / 5 edits, rounded down: 9 characters allow 1 and 10
    // allow 2. The long range would expose a floating-point slip at any multiple of 5.
    ASSERT_EQ(ns::max_distance(m), m / 5) << m;
  }
  EXPECT_TRUE(ns::similar(U"abcde", U"abcdx"));
  EXPECT_FALSE(ns::similar(U"abcd", U"abcx"));
  EXPECT_TRUE(ns::similar(U"abcdefghij", U"abcdefghxx"));  // 10 characters, two edits
  EXPECT_FALSE(ns::similar(U"abcdefghi", U"abcdefgxx"));   // 9 characters, two edits
  EXPECT_TRUE(ns::similar(U"abcde", U"abcdef"));           // m = 6, one insertion
  EXPECT_FALSE(ns::similar(U"", U""));
  // Counted in characters: four characters must be equal, although in UTF-8 bytes (5 bytes,
  // one byte apart) they would pass.
  EXPECT_FALSE(ns::similar(U"abc\u00e9", U"abc\u00e8"));
  EXPECT_TRUE(ns::similar(U"abcd\u00e9", U"abcd\u00e8"));
}

TEST(NameSimilarity, BoundedDistanceAgreesWithFullTable) {
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    const auto a = random_word(rng, 12, U"abc\u00e9");
    const auto b = random_word(rng, 12, U"abc\u00e9");
    const std::size_t d = reference_levenshtein(a, b);
    for (std::size_t limit = 0; limit <= 6; ++limit) {
      // Beyond the limit the exact distance is not given, only limit + 1: a distance of 4 with
      // limit 2 must return 3.
      ASSERT_EQ(ns::bounded_levenshtein(a, b, limit), std::min(d, limit + 1));
    }
  }
}

TEST(NameSimilarity, JoinFindsExactlyTheSimilarPairs) {
  std::mt19937 rng(11);
  for (int round = 0; round < 60; ++round) {
    // Near variants of a few seeds, so that many pairs sit at the boundary.
    std::set<std::u32string> unique;
    std::vector<std::u32string> seeds;
    for (int s = 0; s < 4; ++s) seeds.push_back(random_word(rng, 16, U"abcd"));
    std::uniform_int_distribution<int> pick(0, 3), edits(0, 3), where(0, 40), letter(0, 3);
    // Runs until 80 different stems exist; repeated variants are dropped by the set.
    while (unique.size() < 80) {
      std::u32string w = seeds[pick(rng)];
      for (int e = edits(rng); e > 0; --e) {
        // The position may equal the length, so an insertion can append. Adding 1 also avoids a
        // remainder by zero once deletions have emptied the word.
        const std::size_t at = static_cast<std::size_t>(where(rng)) % (w.size() + 1);
        // The draw runs from 0 to 3, so replacement, the default, is twice as likely as insertion
        // or deletion.
        switch (pick(rng)) {
          case 0:
            w.insert(w.begin() + static_cast<std::ptrdiff_t>(at), U"abcd"[letter(rng)]);
            break;
          case 1:
            if (at < w.size()) w.erase(at, 1);
            break;
          default:
            if (at < w.size()) w[at] = U"abcd"[letter(rng)];
            break;
        }
      }
      if (!w.empty()) unique.insert(w);
    }
    const std::vector<std::u32string> stems(unique.begin(), unique.end());
    std::set<std::pair<std::uint32_t, std::uint32_t>> expected;
    // Pairs are stored with the smaller index first, and similar_pairs must report them the same
    // way to compare equal.
    for (std::uint32_t i = 0; i < stems.size(); ++i) {
      for (std::uint32_t j = i + 1; j < stems.size(); ++j) {
        if (plain_rule(stems[i], stems[j])) expected.emplace(i, j);
      }
    }
    const auto found = ns::similar_pairs(stems);
    const std::set<std::pair<std::uint32_t, std::uint32_t>> got(found.begin(), found.end());
    // The set swallows repeats, so a smaller size than the raw list reveals them.
    ASSERT_EQ(got.size(), found.size()) << "a pair was reported twice";
    ASSERT_EQ(got, expected) << "round " << round;
  }
}

}  // namespace
