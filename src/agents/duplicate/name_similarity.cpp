#include "agents/duplicate/name_similarity.hpp"

#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace pel::agents::name_similarity {
namespace {

bool ratio_holds(std::size_t d, std::size_t m) {
  return 1.0 - static_cast<double>(d) / static_cast<double>(m) >= 0.8;
}

// max_distance for every m up to the longest stem of one call, and for each length l the
// distances that a pair with a shorter stem of length l can be held to (kmax of each partner
// length m >= l with m - l <= kmax(m); usually one or two values).
class DistanceTable {
 public:
  explicit DistanceTable(std::size_t max_length) : k_(max_length + 1), partner_k_(max_length + 1) {
    for (std::size_t m = 0; m <= max_length; ++m) k_[m] = max_distance(m);
    for (std::size_t l = 1; l <= max_length; ++l) {
      for (std::size_t m = l; m <= max_length && m - l <= k_[m]; ++m) {
        auto& ks = partner_k_[l];
        if (k_[m] != 0 && (ks.empty() || ks.back() != k_[m])) ks.push_back(k_[m]);
      }
    }
  }
  std::size_t k(std::size_t m) const { return k_[m]; }
  const std::vector<std::size_t>& partner_k(std::size_t l) const { return partner_k_[l]; }

 private:
  std::vector<std::size_t> k_;
  std::vector<std::vector<std::size_t>> partner_k_;
};

// Polynomial hashes modulo 2^64 of every prefix, so any substring hashes in O(1). Collisions only
// add candidates, which the edit distance then rejects.
constexpr std::uint64_t kBase = 0x9E3779B97F4A7C15ULL;

std::uint64_t mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ULL;
  h ^= h >> 33;
  return h;
}

std::uint64_t piece_key(std::size_t length, std::size_t k, std::size_t piece,
                        std::uint64_t content) {
  return mix(content ^ mix((static_cast<std::uint64_t>(length) << 40) ^
                           (static_cast<std::uint64_t>(k) << 20) ^ piece));
}

// Piece `p` of `parts` pieces of a stem of `length` code points: the first pieces are one shorter.
std::pair<std::size_t, std::size_t> piece_span(std::size_t length, std::size_t parts,
                                               std::size_t p) {
  const std::size_t base = length / parts;
  const std::size_t longer = length % parts;  // the last `longer` pieces have base + 1
  const std::size_t shorter = parts - longer;
  if (p < shorter) return {p * base, base};
  return {shorter * base + (p - shorter) * (base + 1), base + 1};
}

}  // namespace

std::size_t max_distance(std::size_t m) {
  if (m == 0) return 0;
  // 5 * d <= m up to rounding; settle the exact value with the double test itself, which falls
  // as d grows.
  std::size_t d = m / 5;
  while (d > 0 && !ratio_holds(d, m)) --d;
  while (d < m && ratio_holds(d + 1, m)) ++d;
  return d;
}

std::size_t bounded_levenshtein(std::u32string_view a, std::u32string_view b, std::size_t limit) {
  if (a.size() > b.size()) std::swap(a, b);
  const std::size_t la = a.size();
  const std::size_t lb = b.size();
  const std::size_t over = limit + 1;
  if (lb - la > limit) return over;
  if (la == 0) return lb;

  // Two rows; cells outside the band |i - j| <= limit hold `over`.
  thread_local std::vector<std::size_t> prev_row, cur_row;
  prev_row.assign(lb + 1, over);
  cur_row.assign(lb + 1, over);
  for (std::size_t j = 0; j <= std::min(lb, limit); ++j) prev_row[j] = j;

  for (std::size_t i = 1; i <= la; ++i) {
    const std::size_t lo = i > limit ? i - limit : 1;
    const std::size_t hi = std::min(lb, i + limit);
    cur_row[lo - 1] = lo == 1 && i <= limit ? i : over;
    std::size_t row_min = cur_row[lo - 1];
    const char32_t ca = a[i - 1];
    for (std::size_t j = lo; j <= hi; ++j) {
      std::size_t v = prev_row[j - 1] + (ca == b[j - 1] ? 0 : 1);
      v = std::min(v, prev_row[j] + 1);
      v = std::min(v, cur_row[j - 1] + 1);
      v = std::min(v, over);
      cur_row[j] = v;
      row_min = std::min(row_min, v);
    }
    if (hi < lb) cur_row[hi + 1] = over;
    if (row_min >= over) return over;
    std::swap(prev_row, cur_row);
  }
  return std::min(prev_row[lb], over);
}

bool similar(std::u32string_view a, std::u32string_view b) {
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  const std::size_t m = std::max(a.size(), b.size());
  const std::size_t k = max_distance(m);
  return bounded_levenshtein(a, b, k) <= k;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> similar_pairs(
    std::span<const std::u32string> stems) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  const std::size_t n = stems.size();
  if (n < 2) return pairs;

  std::size_t max_length = 0;
  for (const auto& s : stems) max_length = std::max(max_length, s.size());
  const DistanceTable table(max_length);

  std::vector<std::uint64_t> power(max_length + 1, 1);
  for (std::size_t i = 1; i <= max_length; ++i) power[i] = power[i - 1] * kBase;
  std::vector<std::vector<std::uint64_t>> prefix(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto& h = prefix[i];
    h.resize(stems[i].size() + 1, 0);
    for (std::size_t j = 0; j < stems[i].size(); ++j) {
      h[j + 1] = h[j] * kBase + static_cast<std::uint64_t>(stems[i][j]) + 1;
    }
  }
  const auto substring_hash = [&](std::size_t s, std::size_t from, std::size_t length) {
    return prefix[s][from + length] - prefix[s][from] * power[length];
  };

  // Shortest first: each stem probes the pieces of the stems indexed before it (none longer than
  // itself), then indexes its own. A stem of length l is cut into k + 1 pieces for each distance
  // k it may be held to; a partner within k edits holds one piece unchanged, and (multi-match
  // aware selection) piece i then starts within [p - i, p + i] and within
  // [p + D - (k - i), p + D + (k - i)] of its place p in the shorter stem, D being the length
  // difference. Stems of up to 4 characters must be equal and, being distinct, never pair.
  std::vector<std::uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
    return stems[x].size() < stems[y].size();
  });

  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> index;
  index.reserve(n * 2);
  std::vector<bool> length_indexed(max_length + 1, false);
  std::vector<std::uint32_t> seen(n, UINT32_MAX);
  std::vector<std::uint32_t> candidates;

  for (const std::uint32_t b : order) {
    const std::size_t lb = stems[b].size();
    const std::size_t k = table.k(lb);
    candidates.clear();
    for (std::size_t la = lb > k ? lb - k : 1; k != 0 && la <= lb; ++la) {
      if (!length_indexed[la]) continue;
      const std::size_t shift = lb - la;
      for (std::size_t i = 0; i <= k; ++i) {
        const auto [p, length] = piece_span(la, k + 1, i);
        if (length > lb) continue;
        const auto lo = std::max<std::ptrdiff_t>(
            {0, static_cast<std::ptrdiff_t>(p) - static_cast<std::ptrdiff_t>(i),
             static_cast<std::ptrdiff_t>(p + shift) - static_cast<std::ptrdiff_t>(k - i)});
        const auto hi = std::min<std::ptrdiff_t>({static_cast<std::ptrdiff_t>(lb - length),
                                                  static_cast<std::ptrdiff_t>(p + i),
                                                  static_cast<std::ptrdiff_t>(p + shift + k - i)});
        for (auto q = lo; q <= hi; ++q) {
          const auto it = index.find(
              piece_key(la, k, i, substring_hash(b, static_cast<std::size_t>(q), length)));
          if (it == index.end()) continue;
          for (const std::uint32_t a : it->second) {
            if (seen[a] == b) continue;
            seen[a] = b;
            candidates.push_back(a);
          }
        }
      }
    }
    for (const std::uint32_t a : candidates) {
      if (bounded_levenshtein(stems[a], stems[b], k) <= k) {
        pairs.emplace_back(std::min(a, b), std::max(a, b));
      }
    }
    for (const std::size_t pk : table.partner_k(lb)) {
      for (std::size_t i = 0; i <= pk; ++i) {
        const auto [p, length] = piece_span(lb, pk + 1, i);
        index[piece_key(lb, pk, i, substring_hash(b, p, length))].push_back(b);
      }
    }
    length_indexed[lb] = true;
  }
  return pairs;
}

}  // namespace pel::agents::name_similarity
