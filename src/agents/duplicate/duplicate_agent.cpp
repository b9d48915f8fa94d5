#include "agents/duplicate/duplicate_agent.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>

#include "agents/duplicate/name_similarity.hpp"
#include "agents/models/text.hpp"
#include "base/ascii.hpp"

// How the groups are found without testing every pair:
//   1. Items that lack a value an enabled rule reads can never be linked and drop out.
//   2. The equality rules (size, type, frames, dimensions, length) split the rest into buckets:
//      only items of one bucket can be linked.
//   3. With the name rule, a bucket splits further into classes of equal stems; the stems of a
//      bucket are joined once (name_similarity::similar_pairs) to tell which classes are linked.
//   4. The depth-first walk then pulls, for each item it takes, every still unvisited item of the
//      item's own class and of the linked classes (with the fps rule, only those within the
//      frame-rate window, found by search in the class's fps order) that no shared id or path
//      excludes, and pushes them in library order: the same walk as over a list of pairs. Visited
//      items leave their class, so each is pulled once; only excluded pairs are looked at twice.

namespace pel::agents {
namespace {

constexpr double kFpsTolerance = 0.01;  // in frames per second

bool any_rule(const DuplicateRules& r) {
  return r.similar_file_name || r.same_frames || r.same_fps || r.same_dimensions || r.same_length ||
         r.same_file_size || r.same_file_type;
}

bool has_fps(const GifItem& item) {
  return item.frame_count.has_value() && item.duration_ms.has_value() && *item.duration_ms != 0;
}

double fps_of(const GifItem& item) {
  return static_cast<double>(*item.frame_count) * 1000.0 / static_cast<double>(*item.duration_ms);
}

bool fps_close(double a, double b) { return std::abs(a - b) <= kFpsTolerance; }

template <typename T>
bool both_equal(const std::optional<T>& a, const std::optional<T>& b) {
  return a.has_value() && b.has_value() && *a == *b;
}

// The rules in their order of testing, cheapest first. `stem_a`/`stem_b` give the stems lazily.
template <typename StemA, typename StemB>
bool rules_hold(const GifItem& a, const GifItem& b, const DuplicateRules& r, StemA&& stem_a,
                StemB&& stem_b) {
  if (r.same_file_size && a.file_size != b.file_size) return false;
  if (r.same_file_type && !base::ascii_iequals(a.file_type, b.file_type)) return false;
  if (r.same_frames && !both_equal(a.frame_count, b.frame_count)) return false;
  if (r.same_dimensions && !(both_equal(a.width, b.width) && both_equal(a.height, b.height))) {
    return false;
  }
  if (r.same_length && !both_equal(a.duration_ms, b.duration_ms)) return false;
  if (r.same_fps && !(has_fps(a) && has_fps(b) && fps_close(fps_of(a), fps_of(b)))) return false;
  if (r.similar_file_name && !name_similarity::similar(stem_a(), stem_b())) return false;
  return true;
}

// Orders eligible items so that each bucket (equal values of the enabled equality rules) and,
// within it, each class (equal stems) is one run; inside a class by frame rate (with the fps
// rule), then by library position.
class ClassOrder {
 public:
  ClassOrder(std::span<const GifItem> items, const DuplicateRules& rules,
             const std::vector<std::string>& stems, const std::vector<double>& fps)
      : items_(items), rules_(rules), stems_(stems), fps_(fps) {}

  // <0, 0, >0 as the buckets of a and b compare.
  int bucket(std::uint32_t x, std::uint32_t y) const {
    const GifItem& a = items_[x];
    const GifItem& b = items_[y];
    if (rules_.same_file_size && a.file_size != b.file_size)
      return a.file_size < b.file_size ? -1 : 1;
    if (rules_.same_frames && *a.frame_count != *b.frame_count)
      return *a.frame_count < *b.frame_count ? -1 : 1;
    if (rules_.same_dimensions) {
      if (*a.width != *b.width) return *a.width < *b.width ? -1 : 1;
      if (*a.height != *b.height) return *a.height < *b.height ? -1 : 1;
    }
    if (rules_.same_length && *a.duration_ms != *b.duration_ms)
      return *a.duration_ms < *b.duration_ms ? -1 : 1;
    if (rules_.same_file_type) {
      const std::string_view ta = a.file_type, tb = b.file_type;
      for (std::size_t i = 0; i < std::min(ta.size(), tb.size()); ++i) {
        const char ca = base::ascii_lower(ta[i]), cb = base::ascii_lower(tb[i]);
        if (ca != cb)
          return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb) ? -1 : 1;
      }
      if (ta.size() != tb.size()) return ta.size() < tb.size() ? -1 : 1;
    }
    return 0;
  }

  int cls(std::uint32_t x, std::uint32_t y) const {
    if (const int b = bucket(x, y); b != 0) return b;
    if (rules_.similar_file_name) {
      const auto c = stems_[x].compare(stems_[y]);
      if (c != 0) return c < 0 ? -1 : 1;
    }
    return 0;
  }

  bool operator()(std::uint32_t x, std::uint32_t y) const {
    if (const int c = cls(x, y); c != 0) return c < 0;
    if (rules_.same_fps && fps_[x] != fps_[y]) return fps_[x] < fps_[y];
    return x < y;
  }

 private:
  std::span<const GifItem> items_;
  const DuplicateRules& rules_;
  const std::vector<std::string>& stems_;
  const std::vector<double>& fps_;
};

// One run of GroupFinder's members: the items of one bucket with one stem.
struct ItemClass {
  std::uint32_t begin;
  std::uint32_t end;
  std::uint32_t alive;  // members not yet taken
  std::uint32_t bucket;
  std::u32string stem;  // with the name rule
};

class GroupFinder {
 public:
  GroupFinder(std::span<const GifItem> items, const DuplicateRules& rules,
              std::span<const char> left_out)
      : items_(items),
        rules_(rules),
        left_out_(left_out),
        n_(static_cast<std::uint32_t>(items.size())) {}

  std::vector<DuplicateGroup> run() {
    prepare();
    link_similar_names();
    std::vector<DuplicateGroup> groups;
    walk([&](const std::vector<std::uint32_t>& walk_order) {
      groups.push_back(make_group(walk_order));
    });
    std::stable_sort(groups.begin(), groups.end(),
                     [](const DuplicateGroup& a, const DuplicateGroup& b) { return a.id < b.id; });
    return groups;
  }

 private:
  bool eligible(const GifItem& item) const {
    if (rules_.same_frames && !item.frame_count) return false;
    if (rules_.same_dimensions && !(item.width && item.height)) return false;
    if (rules_.same_length && !item.duration_ms) return false;
    if (rules_.same_fps && !has_fps(item)) return false;
    return true;
  }

  // Lays the eligible items out class by class in `members_`.
  void prepare() {
    std::vector<std::string> stems;
    if (rules_.similar_file_name) stems.resize(n_);
    if (rules_.same_fps) fps_.assign(n_, 0.0);
    members_.reserve(n_);
    for (std::uint32_t i = 0; i < n_; ++i) {
      const GifItem& item = items_[i];
      if ((i < left_out_.size() && left_out_[i]) || !eligible(item)) continue;
      if (rules_.similar_file_name) {
        stems[i] = normalized_stem(item.file_name);
        if (stems[i].empty()) continue;
      }
      if (rules_.same_fps) fps_[i] = fps_of(item);
      members_.push_back(i);
    }
    const ClassOrder order(items_, rules_, stems, fps_);
    std::sort(members_.begin(), members_.end(), order);

    const auto m = static_cast<std::uint32_t>(members_.size());
    slot_of_.assign(n_, kNone);
    class_of_.assign(n_, kNone);
    for (std::uint32_t p = 0; p < m; ++p) {
      const std::uint32_t item = members_[p];
      if (p == 0 || order.cls(members_[p - 1], item) != 0) {
        const bool new_bucket = p == 0 || order.bucket(members_[p - 1], item) != 0;
        classes_.push_back({p, p, 0, new_bucket ? bucket_count_++ : bucket_count_ - 1, {}});
        if (rules_.similar_file_name) classes_.back().stem = text::to_code_points(stems[item]);
      }
      ItemClass& c = classes_.back();
      c.end = p + 1;
      ++c.alive;
      slot_of_[item] = p;
      class_of_[item] = static_cast<std::uint32_t>(classes_.size() - 1);
    }
    next_.resize(m + 1);
    for (std::uint32_t p = 0; p <= m; ++p) next_[p] = p;
    if (rules_.same_fps) {
      member_fps_.resize(m);
      for (std::uint32_t p = 0; p < m; ++p) member_fps_[p] = fps_[members_[p]];
    }
    linked_.assign(classes_.size(), {});
  }

  void link_similar_names() {
    if (!rules_.similar_file_name) return;
    std::vector<std::u32string> stems;
    // The classes of one bucket are neighbours in `classes_`.
    for (std::size_t first = 0; first < classes_.size();) {
      std::size_t last = first + 1;
      while (last < classes_.size() && classes_[last].bucket == classes_[first].bucket) ++last;
      if (last - first >= 2) {
        stems.clear();
        for (std::size_t c = first; c < last; ++c) stems.push_back(classes_[c].stem);
        for (const auto& [a, b] : name_similarity::similar_pairs(stems)) {
          linked_[first + a].push_back(static_cast<std::uint32_t>(first + b));
          linked_[first + b].push_back(static_cast<std::uint32_t>(first + a));
        }
      }
      first = last;
    }
  }

  std::uint32_t next_alive(std::uint32_t p) {
    while (next_[p] != p) {
      next_[p] = next_[next_[p]];
      p = next_[p];
    }
    return p;
  }

  bool alive(std::uint32_t item) { return next_alive(slot_of_[item]) == slot_of_[item]; }

  void take(std::uint32_t p) {
    next_[p] = p + 1;
    --classes_[class_of_[members_[p]]].alive;
  }

  bool may_link(std::uint32_t x, std::uint32_t y) const {
    const GifItem& a = items_[x];
    const GifItem& b = items_[y];
    if (a.id == b.id || a.file_path == b.file_path) return false;
    return !rules_.same_fps || fps_close(fps_[x], fps_[y]);
  }

  // Takes every member of class `c` that `x` links to out of the class, into `pulled`.
  void pull(std::uint32_t x, const ItemClass& c, std::vector<std::uint32_t>& pulled) {
    std::uint32_t p = c.begin;
    double upper = 0.0;
    if (rules_.same_fps) {
      // A window a little wider than the tolerance; fps_close decides each member exactly.
      const double f = fps_[x];
      const double margin = kFpsTolerance + 1e-9 * std::max(1.0, std::abs(f));
      const auto first = member_fps_.begin() + c.begin;
      p = static_cast<std::uint32_t>(
          std::lower_bound(first, member_fps_.begin() + c.end, f - margin) - member_fps_.begin());
      upper = f + margin;
    }
    for (p = next_alive(p); p < c.end; p = next_alive(p + 1)) {
      if (rules_.same_fps && member_fps_[p] > upper) break;
      const std::uint32_t y = members_[p];
      if (!may_link(x, y)) continue;
      take(p);
      pulled.push_back(y);
    }
  }

  // The depth-first walk from each item not yet reached, in library order: take the item on top
  // of the stack, then push its unvisited partners in library order. Partners are found through
  // the classes rather than a list of pairs, which gives the same walk.
  template <typename OnGroup>
  void walk(OnGroup&& on_group) {
    std::vector<std::uint32_t> stack, pulled, order;
    for (std::uint32_t s = 0; s < n_; ++s) {
      if (class_of_[s] == kNone || !alive(s)) continue;
      take(slot_of_[s]);
      stack.assign(1, s);
      order.clear();
      while (!stack.empty()) {
        const std::uint32_t x = stack.back();
        stack.pop_back();
        order.push_back(x);
        pulled.clear();
        const std::uint32_t cx = class_of_[x];
        if (classes_[cx].alive != 0) pull(x, classes_[cx], pulled);
        auto& linked = linked_[cx];
        for (std::size_t t = 0; t < linked.size();) {
          if (classes_[linked[t]].alive == 0) {  // emptied for good: forget the link
            linked[t] = linked.back();
            linked.pop_back();
            continue;
          }
          pull(x, classes_[linked[t]], pulled);
          ++t;
        }
        std::sort(pulled.begin(), pulled.end());
        stack.insert(stack.end(), pulled.begin(), pulled.end());
      }
      if (order.size() >= 2) on_group(order);
    }
  }

  DuplicateGroup make_group(const std::vector<std::uint32_t>& walk_order) const {
    const std::size_t k = walk_order.size();
    std::vector<std::string> lowered(k);
    for (std::size_t i = 0; i < k; ++i)
      lowered[i] = text::to_lower(items_[walk_order[i]].file_name);
    std::vector<std::uint32_t> rank(k);
    std::iota(rank.begin(), rank.end(), 0u);
    std::stable_sort(rank.begin(), rank.end(), [&](std::uint32_t a, std::uint32_t b) {
      const auto by_name = text::compare_code_points(lowered[a], lowered[b]);
      if (by_name != 0) return by_name < 0;
      return text::compare_code_points(items_[walk_order[a]].file_path,
                                       items_[walk_order[b]].file_path) < 0;
    });
    DuplicateGroup group;
    group.id.reserve(k * 37);
    group.items.reserve(k);
    for (std::size_t i = 0; i < k; ++i) {
      const GifItem& member = items_[walk_order[rank[i]]];
      if (i != 0) group.id += ':';
      member.id.append_to(group.id);
      group.items.push_back(member);
    }
    return group;
  }

  static constexpr std::uint32_t kNone = UINT32_MAX;

  std::span<const GifItem> items_;
  const DuplicateRules& rules_;
  std::span<const char> left_out_;  // by item; items past its end take part
  std::uint32_t n_;
  std::uint32_t bucket_count_ = 0;
  std::vector<double> fps_;              // by item, with the fps rule
  std::vector<std::uint32_t> members_;   // eligible items, class by class
  std::vector<double> member_fps_;       // beside members_, with the fps rule
  std::vector<std::uint32_t> next_;      // next_[p] == p while members_[p] is not taken
  std::vector<std::uint32_t> slot_of_;   // position in members_, kNone when not eligible
  std::vector<std::uint32_t> class_of_;  // kNone when not eligible
  std::vector<ItemClass> classes_;
  std::vector<std::vector<std::uint32_t>> linked_;  // classes of one bucket with similar stems
};

}  // namespace

bool duplicate_pair_matches(const GifItem& a, const GifItem& b, const DuplicateRules& rules) {
  if (a.id == b.id || a.file_path == b.file_path) return false;
  std::u32string stem_a, stem_b;
  return rules_hold(
      a, b, rules,
      [&] {
        return std::u32string_view(stem_a = text::to_code_points(normalized_stem(a.file_name)));
      },
      [&] {
        return std::u32string_view(stem_b = text::to_code_points(normalized_stem(b.file_name)));
      });
}

std::vector<DuplicateGroup> DuplicateAgent::find_groups(std::span<const GifItem> items,
                                                        const DuplicateRules& rules,
                                                        std::span<const char> left_out) const {
  if (!any_rule(rules) || items.size() < 2) return {};
  return GroupFinder(items, rules, left_out).run();
}

}  // namespace pel::agents
