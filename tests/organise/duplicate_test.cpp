/*
 * Checks duplicate_pair_matches and DuplicateAgent::find_groups in three ways: a table of single
 * pairs, small hand-built lists, and random libraries whose answers are compared with a slow
 * reference. The reference tests each pair of items, records the matches as edges and collects the
 * connected items into groups, so two members of a group need not match each other. LibraryMaker
 * supplies the random items and rule sets from one seeded engine, which makes the order of its
 * calls part of the test data. Comparisons cover the group ids and the full member lists, so the
 * order of members and groups counts as well as their content.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "agents/duplicate/duplicate_agent.hpp"
#include "agents/models/text.hpp"
#include "organise/organise_fixtures.hpp"

namespace {

using pel::organise_test::reference_levenshtein;

using pel::agents::DuplicateAgent;
using pel::agents::DuplicateGroup;
using pel::agents::DuplicateRules;
using pel::agents::GifItem;
using pel::organise_test::id_of;
using pel::organise_test::item;
namespace text = pel::agents::text;

// Every flag is cleared by hand because a default-constructed DuplicateRules has some rules
// switched on. Tests start from this and enable just the rule they are about.
DuplicateRules none() {
  DuplicateRules r;
  r.similar_file_name = r.same_frames = r.same_fps = r.same_dimensions = r.same_length =
      r.same_file_size = r.same_file_type = false;
  return r;
}

// ---- A direct transcription of the pair loop and the depth-first walk, kept simple on purpose:
// the fast path must give exactly its answers.

bool reference_rules(const GifItem& a, const GifItem& b, const DuplicateRules& r) {
  // Enabled rules are combined with "and": each step can only reject the pair, and reaching the
  // end means a match. With no rule enabled nothing rejects, so the result is true;
  // reference_find_groups has to handle that case before it calls this.
  if (r.same_file_size && a.file_size != b.file_size) return false;
  if (r.same_file_type) {
    // Equal lengths are needed before the loop, which uses one index for both strings.
    if (a.file_type.size() != b.file_type.size()) return false;
    for (std::size_t i = 0; i < a.file_type.size(); ++i) {
      // Only the bytes A to Z move, by 32, so 'G' (71) becomes 'g' (103). The bytes of an accented
      // letter stay as they are, and its upper and lower case forms remain different.
      auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
      if (fold(a.file_type[i]) != fold(b.file_type[i])) return false;
    }
  }
  // The optionals are tested for presence, not for a nonzero value: two counts of 0 match, while
  // two missing counts do not.
  if (r.same_frames && !(a.frame_count && b.frame_count && *a.frame_count == *b.frame_count))
    return false;
  // All four values must be present. A shared width of 5 with no heights is not a match.
  if (r.same_dimensions && !(a.width && b.width && *a.width == *b.width && a.height && b.height &&
                             *a.height == *b.height)) {
    return false;
  }
  // Two durations of 0 are equal here, although the frame rate rule below refuses a zero duration.
  if (r.same_length && !(a.duration_ms && b.duration_ms && *a.duration_ms == *b.duration_ms))
    return false;
  if (r.same_fps) {
    // A zero duration is turned away before it can become a divisor. A frame count of 0 is allowed
    // and gives a rate of 0.0.
    if (!(a.frame_count && a.duration_ms && *a.duration_ms != 0 && b.frame_count && b.duration_ms &&
          *b.duration_ms != 0)) {
      return false;
    }
    // Frames over milliseconds, scaled to frames per second: 20 frames in 2000 ms give 20 * 1000.0
    // / 2000 = 10.0. The factor 1000.0 also turns the integer arithmetic into floating point
    // before the division.
    const double fa = *a.frame_count * 1000.0 / *a.duration_ms;
    const double fb = *b.frame_count * 1000.0 / *b.duration_ms;
    // The tolerance is inclusive. 1001 frames in 100000 ms are 10.01 and match 10.0, while 1002
    // frames are 10.02 and do not.
    if (!(std::abs(fa - fb) <= 0.01)) return false;
  }
  if (r.similar_file_name) {
    // The distance is counted in code points, so replacing one accented letter costs one edit
    // however many bytes it takes in UTF-8.
    const auto sa = text::to_code_points(pel::agents::normalized_stem(a.file_name));
    const auto sb = text::to_code_points(pel::agents::normalized_stem(b.file_name));
    // Without this check two names that both normalize to nothing would compare equal and be
    // linked.
    if (sa.empty() || sb.empty()) return false;
    if (sa != sb) {
      const double d = static_cast<double>(reference_levenshtein(sa, sb));
      const double m = static_cast<double>(std::max(sa.size(), sb.size()));
      // abcde and abcdx give 1 - 1/5 = 0.8 and pass; abcd and abcx give 1 - 1/4 = 0.75 and fail.
      // The longer stem is the divisor.
      if (!(1.0 - d / m >= 0.8)) return false;
    }
  }
  return true;
}

std::vector<DuplicateGroup> reference_find_groups(const std::vector<GifItem>& items,
                                                  const DuplicateRules& r) {
  // reference_rules accepts any pair when no rule is on, so without this return unrelated items
  // would all be grouped.
  if (!(r.similar_file_name || r.same_frames || r.same_fps || r.same_dimensions || r.same_length ||
        r.same_file_size || r.same_file_type)) {
    return {};
  }
  const std::size_t n = items.size();
  // Edges are kept by list index, because ids and paths may occur more than once in a library.
  std::vector<std::vector<std::size_t>> adjacency(n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      // Items sharing an id or a path get no direct edge, but both can still land in one group
      // through a third item that matches each of them.
      if (items[i].id == items[j].id) continue;
      if (items[i].file_path == items[j].file_path) continue;
      if (!reference_rules(items[i], items[j], r)) continue;
      // Each edge is stored at both ends. Since i and j only grow, every neighbour list ends up in
      // ascending index order, which fixes the order of the walk below.
      adjacency[i].push_back(j);
      adjacency[j].push_back(i);
    }
  }
  std::vector<bool> visited(n, false);
  std::vector<DuplicateGroup> groups;
  for (std::size_t s = 0; s < n; ++s) {
    // An item without edges forms no group, so a group has at least two members.
    if (visited[s] || adjacency[s].empty()) continue;
    visited[s] = true;
    std::vector<std::size_t> stack{s};
    std::vector<GifItem> members;
    while (!stack.empty()) {
      // Taking from the back visits the neighbour pushed last, the one with the highest index,
      // first. This order shows in the result when the sort below finds ties.
      const std::size_t top = stack.back();
      stack.pop_back();
      members.push_back(items[top]);
      for (const std::size_t k : adjacency[top]) {
        if (!visited[k]) {
          // Marking on push rather than on pop keeps an item with several matching neighbours from
          // entering the stack twice.
          visited[k] = true;
          stack.push_back(k);
        }
      }
    }
    // The sort must be stable: members with the same lower-case name and the same path have no
    // other order than the one in which the walk reached them.
    std::stable_sort(members.begin(), members.end(), [](const GifItem& a, const GifItem& b) {
      const std::string la = text::to_lower(a.file_name), lb = text::to_lower(b.file_name);
      if (la != lb) return la < lb;
      return a.file_path < b.file_path;
    });
    DuplicateGroup group;
    // The id is built after the sort, so it spells out the members in their final order: first id,
    // colon, second id and so on.
    for (std::size_t m = 0; m < members.size(); ++m) {
      if (m) group.id += ":";
      group.id += members[m].id.to_string();
    }
    group.items = std::move(members);
    groups.push_back(std::move(group));
  }
  // Groups are ordered by the id text, not by where their first item stands in the list. Equal ids
  // can occur when the library repeats ids, and then the order of discovery stays.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const DuplicateGroup& a, const DuplicateGroup& b) { return a.id < b.id; });
  return groups;
}

std::vector<std::string> group_ids(const std::vector<DuplicateGroup>& groups) {
  std::vector<std::string> ids;
  for (const auto& g : groups) ids.push_back(g.id);
  return ids;
}

std::vector<std::string> member_paths(const DuplicateGroup& group) {
  std::vector<std::string> paths;
  for (const auto& m : group.items) paths.push_back(m.file_path);
  return paths;
}

// ---- Pair rules, one row each.

struct PairCase {
  // Printed when a row fails, to tell which one it was.
  const char* what;
  DuplicateRules rules;
  GifItem a, b;
  // The expected answer, used both for the direct pair check and for whether find_groups returns a
  // group.
  bool linked;
};

// Works on a copy, so the shared a and b of the table stay unchanged. It overwrites all three
// fields each time: passing {} clears a frame count or duration instead of keeping the old one.
GifItem with(GifItem it, std::int64_t size, std::optional<std::uint32_t> frames,
             std::optional<std::uint32_t> duration) {
  it.file_size = size;
  it.frame_count = frames;
  it.duration_ms = duration;
  return it;
}

// The rule is passed as a pointer to member, so one helper serves every flag:
// only(&DuplicateRules::same_fps) is none() with same_fps set.
DuplicateRules only(bool DuplicateRules::*rule) {
  DuplicateRules r = none();
  r.*rule = true;
  return r;
}

TEST(DuplicatePairs, EachRuleAsItsTableSays) {
  using R = DuplicateRules;
  // The two items differ in id and path, so neither exclusion applies unless a row replaces one of
  // them. Frame count and duration are left unset, which the rows about missing values depend on.
  auto a = item(1, "/l/a.gif"), b = item(2, "/l/b.gif");
  auto typed = [](GifItem it, const char* type) {
    it.file_type = type;
    return it;
  };
  auto named = [](GifItem it, const char* name) {
    it.file_name = name;
    return it;
  };
  auto sized = [](GifItem it, std::optional<std::uint32_t> w, std::optional<std::uint32_t> h) {
    it.width = w;
    it.height = h;
    return it;
  };
  // Rows come in pairs around each limit where possible, one just inside and one just outside. The
  // last two use the default rules and differ only in the duration, so the missing length alone
  // turns the match into a refusal.
  const PairCase cases[] = {
      {"same id never links", only(&R::same_file_size), a, item(1, "/l/other.gif"), false},
      {"same path never links", only(&R::same_file_size), a, item(2, "/l/a.gif"), false},
      {"equal sizes", only(&R::same_file_size), a, b, true},
      {"different sizes", only(&R::same_file_size), with(a, 1, {}, {}), with(b, 2, {}, {}), false},
      {"type ignores ASCII case", only(&R::same_file_type), typed(a, "gif"), typed(b, "GIF"), true},
      {"gif is not webp", only(&R::same_file_type), typed(a, "gif"), typed(b, "webp"), false},
      {"type folds only A-Z", only(&R::same_file_type), typed(a, "\u00c9"), typed(b, "\u00e9"),
       false},
      {"frames both missing", only(&R::same_frames), a, b, false},
      {"frames equal", only(&R::same_frames), with(a, 0, 10, {}), with(b, 0, 10, {}), true},
      {"width without height", only(&R::same_dimensions), sized(a, 5, {}), sized(b, 5, {}), false},
      {"dimensions equal", only(&R::same_dimensions), sized(a, 5, 6), sized(b, 5, 6), true},
      {"length missing", only(&R::same_length), with(a, 0, {}, 5), with(b, 0, {}, {}), false},
      {"length zero equals zero", only(&R::same_length), with(a, 0, {}, 0), with(b, 0, {}, 0),
       true},
      {"fps 10/1000 and 20/2000", only(&R::same_fps), with(a, 0, 10, 1000), with(b, 0, 20, 2000),
       true},
      {"fps 10/1000 and 10/999", only(&R::same_fps), with(a, 0, 10, 1000), with(b, 0, 10, 999),
       false},
      {"fps 10.00 and 10.01 (boundary)", only(&R::same_fps), with(a, 0, 10, 1000),
       with(b, 0, 1001, 100000), true},
      {"fps 10.00 and 10.02", only(&R::same_fps), with(a, 0, 10, 1000), with(b, 0, 1002, 100000),
       false},
      {"fps exactly 0.01 apart", only(&R::same_fps), with(a, 0, 1, 100000), with(b, 0, 0, 1000),
       true},
      {"fps with zero duration", only(&R::same_fps), with(a, 0, 0, 0), with(b, 0, 0, 0), false},
      {"fps with duration missing", only(&R::same_fps), with(a, 0, 10, {}), with(b, 0, 10, {}),
       false},
      {"name: equal stems", only(&R::similar_file_name), named(a, "cat.gif"),
       named(b, "Cat copy.gif"), true},
      {"name: 5 chars, one edit", only(&R::similar_file_name), named(a, "abcde.gif"),
       named(b, "abcdx.gif"), true},
      {"name: 4 chars, one edit", only(&R::similar_file_name), named(a, "abcd.gif"),
       named(b, "abcx.gif"), false},
      {"name: 10 chars, two edits", only(&R::similar_file_name), named(a, "abcdefghij.gif"),
       named(b, "abcdefghxy.gif"), true},
      {"name: 10 chars, three edits", only(&R::similar_file_name), named(a, "abcdefghij.gif"),
       named(b, "abcdefgxyz.gif"), false},
      {"name: empty stems", only(&R::similar_file_name), named(a, "123.gif"), named(b, "456.gif"),
       false},
      {"all default rules, all equal", R{}, with(sized(a, 5, 6), 9, 10, 1000),
       with(sized(b, 5, 6), 9, 10, 1000), true},
      {"default rules stop at a missing length", R{}, with(sized(a, 5, 6), 9, 10, {}),
       with(sized(b, 5, 6), 9, 10, {}), false},
  };
  for (const auto& c : cases) {
    // Each row is checked directly and again through find_groups on a list of two, which must give
    // one group or none. This keeps the pair function and the grouping in agreement.
    EXPECT_EQ(pel::agents::duplicate_pair_matches(c.a, c.b, c.rules), c.linked) << c.what;
    const std::vector<GifItem> both{c.a, c.b};
    EXPECT_EQ(DuplicateAgent{}.find_groups(both, c.rules).size(), c.linked ? 1u : 0u) << c.what;
  }
}

// ---- Grouping.

TEST(DuplicateGroups, NoRuleEnabledFindsNothing) {
  // The items have equal sizes and types, so they would be grouped if an empty rule set were taken
  // to mean that nothing rejects.
  const std::vector<GifItem> items{item(1, "/a.gif"), item(2, "/b.gif")};
  EXPECT_TRUE(DuplicateAgent{}.find_groups(items, none()).empty());
}

TEST(DuplicateGroups, EqualSizesGroupAndOthersStayOut) {
  // Sizes are 10, 10, 11, 10: the third item stays out, and the other three come back by name as
  // w, x, y rather than in list order.
  std::vector<GifItem> items{
      with(item(1, "/l/x.gif"), 10, {}, {}), with(item(2, "/l/y.gif"), 10, {}, {}),
      with(item(3, "/l/z.gif"), 11, {}, {}), with(item(4, "/l/w.gif"), 10, {}, {})};
  const auto groups = DuplicateAgent{}.find_groups(items, only(&DuplicateRules::same_file_size));
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(member_paths(groups[0]),
            (std::vector<std::string>{"/l/w.gif", "/l/x.gif", "/l/y.gif"}));
}

TEST(DuplicateGroups, ChainLinksItemsThatDoNotMatchEachOther) {
  // abcde-abcdx and abcdx-abcxx are one edit apart, abcde-abcxx two: one group of three.
  const std::vector<GifItem> items{item(1, "/l/abcde.gif"), item(2, "/l/abcxx.gif"),
                                   item(3, "/l/abcdx.gif")};
  // abcde against abcxx scores 1 - 2/5 = 0.6, so the first two items can only be joined through
  // the third, which stands last in the list.
  ASSERT_FALSE(pel::agents::duplicate_pair_matches(items[0], items[1],
                                                   only(&DuplicateRules::similar_file_name)));
  const auto groups = DuplicateAgent{}.find_groups(items, only(&DuplicateRules::similar_file_name));
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(member_paths(groups[0]),
            (std::vector<std::string>{"/l/abcde.gif", "/l/abcdx.gif", "/l/abcxx.gif"}));
}

TEST(DuplicateGroups, MembersByLowerCaseNameThenPathAndIdsInLowerCase) {
  auto upper = [](const char* text) { return pel::agents::Uuid::parse(text).value(); };
  // Plain byte order would put "C.gif" before "b.gif"; lower-cased it comes last. The two b.gif
  // entries tie on the name, so their paths decide, and /x precedes /y although it is listed
  // later.
  std::vector<GifItem> items{item(1, "/z/C.gif"), item(2, "/y/b.gif"), item(3, "/x/b.gif")};
  items[0].id = upper("6F9619FF-8B86-D011-B42D-00C04FC964FF");
  items[1].id = upper("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
  items[2].id = upper("0A9619FF-8B86-D011-B42D-00C04FC964FF");
  const auto groups = DuplicateAgent{}.find_groups(items, only(&DuplicateRules::same_file_size));
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(member_paths(groups[0]),
            (std::vector<std::string>{"/x/b.gif", "/y/b.gif", "/z/C.gif"}));
  EXPECT_EQ(groups[0].id,
            "0a9619ff-8b86-d011-b42d-00c04fc964ff:aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee:"
            "6f9619ff-8b86-d011-b42d-00c04fc964ff");
}

TEST(DuplicateGroups, GroupsOrderedById) {
  // Two size groups; the one whose first member id sorts first comes first whatever the library
  // order.
  std::vector<GifItem> items{
      with(item(9, "/a1.gif"), 1, {}, {}), with(item(8, "/a2.gif"), 1, {}, {}),
      with(item(2, "/b1.gif"), 2, {}, {}), with(item(3, "/b2.gif"), 2, {}, {})};
  const auto groups = DuplicateAgent{}.find_groups(items, only(&DuplicateRules::same_file_size));
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].id, id_of(2).to_string() + ":" + id_of(3).to_string());
  EXPECT_EQ(groups[1].id, id_of(9).to_string() + ":" + id_of(8).to_string());
}

TEST(DuplicateGroups, SharedPathsKeepTheWalkOrder) {
  // p and q share a path and a name; they are linked only through r. Their order is the order in
  // which the walk from the first item reaches them.
  std::vector<GifItem> items{item(1, "/s/p.gif", "same.gif"), item(2, "/s/r.gif", "other.gif"),
                             item(3, "/s/p.gif", "same.gif"), item(4, "/s/t.gif", "same.gif")};
  // With sizes alone, index 0 has edges to 1 and 3 but not to 2, which has its path. The walk
  // takes 0, 3, 2, 1, and sorting gives 1, 0, 2, 3: the two items that tie keep 0 before 2.
  for (const auto& rules : {only(&DuplicateRules::same_file_size), DuplicateRules{}}) {
    auto copy = items;
    // Only the default rules get here. They reject missing values, so every item receives the same
    // frame count, duration and dimensions.
    if (rules.same_frames) {
      for (auto& it : copy) {
        it = with(it, 0, 1, 1);
        it.width = it.height = 1;
      }
    }
    EXPECT_EQ(group_ids(DuplicateAgent{}.find_groups(copy, rules)),
              group_ids(reference_find_groups(copy, rules)));
    const auto fast = DuplicateAgent{}.find_groups(copy, rules);
    const auto slow = reference_find_groups(copy, rules);
    ASSERT_EQ(fast.size(), 1u);
    // Whole items are compared; the two tied ones differ only in their id, which is enough to
    // reveal a swap.
    EXPECT_EQ(fast[0].items, slow[0].items);
  }
}

// ---- Against the transcription, on random small libraries.

struct LibraryMaker {
  // All draws share this engine and advance it. Adding, removing or reordering a draw changes
  // every library and rule set that follows.
  std::mt19937 rng;
  explicit LibraryMaker(unsigned seed) : rng(seed) {}

  template <typename T>
  const T& pick(const std::vector<T>& from) {
    // The list must not be empty, as size() - 1 would wrap around to a huge upper bound.
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
  }
  bool coin(double p = 0.5) { return std::bernoulli_distribution(p)(rng); }

  std::vector<GifItem> library() {
    // Names form clusters that are equal or close once normalized: copy suffixes, case changes,
    // one-letter edits, digits only, and accented and Greek letters in both cases.
    static const std::vector<std::string> names = {"cat.gif",
                                                   "Cat copy.gif",
                                                   "cat (2).gif",
                                                   "abcde.gif",
                                                   "abcdx.gif",
                                                   "abcxx.gif",
                                                   "abcd.gif",
                                                   "abcx.gif",
                                                   "123.gif",
                                                   "456.gif",
                                                   "Funny Cat (1).gif",
                                                   "funny_cat copy 2.GIF",
                                                   "funnycats.gif",
                                                   "\u00c9T\u00c9.gif",
                                                   "\u00e9t\u00e9 copy.gif",
                                                   "\u00e9t\u00e8.gif",
                                                   "b.gif",
                                                   "C.gif",
                                                   "dog.webp",
                                                   "doge.webp",
                                                   "dogs.webp",
                                                   "IMG_1234.gif",
                                                   "IMG_5678.gif",
                                                   "\u03a3\u039f\u03a6\u0399\u0391.gif",
                                                   "\u03c3\u03bf\u03c6\u03b9\u03b1 copy.gif"};
    // (frames, duration): 10.0 fps three ways, 10.01 (the boundary), 10.01001, 10.02, 9.99, zero,
    // and 0.01 against 0.0.
    static const std::vector<std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>>>
        timing = {{10, 1000},
                  {20, 2000},
                  {1001, 100000},
                  {10, 999},
                  {1002, 100000},
                  {999, 100000},
                  {10, 0},
                  {0, 0},
                  {std::nullopt, 1000},
                  {10, std::nullopt},
                  {std::nullopt, std::nullopt},
                  {5, 500},
                  {1, 100000},
                  {0, 1000}};  // 0.01 and 0.0: exactly the tolerance apart
    static const std::vector<std::string> types = {"gif", "GIF", "webp", "Gif"};
    // Most libraries hold 0 to 24 items and about a fifth are drawn from 0 to 60, so the empty
    // list is covered too.
    const std::size_t n = std::uniform_int_distribution<std::size_t>(0, coin(0.2) ? 60 : 24)(rng);
    // Fewer ids than items forces collisions: for n = 24 the pool is 18, draws run from 0 to 18,
    // and 19 ids must serve 24 items. The lower bound of 1 covers n = 0.
    const std::uint32_t id_pool = static_cast<std::uint32_t>(std::max<std::size_t>(1, n - n / 4));
    const std::size_t path_pool = std::max<std::size_t>(1, n - n / 4);
    std::vector<GifItem> items;
    for (std::size_t i = 0; i < n; ++i) {
      const auto id = std::uniform_int_distribution<std::uint32_t>(0, id_pool)(rng);
      // Drawn separately from the id, so items may share an id, a path, both or neither.
      const auto path = std::uniform_int_distribution<std::size_t>(0, path_pool)(rng);
      GifItem it = item(id, "/lib/" + std::to_string(path) + ".gif", pick(names));
      it.file_size = std::uniform_int_distribution<int>(1, 3)(rng) * 100;
      it.file_type = pick(types);
      const auto& t = pick(timing);
      it.frame_count = t.first;
      it.duration_ms = t.second;
      // Width and height are set independently, so some items have one without the other. The
      // uneven odds make 100 by 50 common enough to produce matches.
      if (coin(0.85)) it.width = coin(0.8) ? 100 : 200;
      if (coin(0.85)) it.height = coin(0.8) ? 50 : 60;
      items.push_back(std::move(it));
    }
    return items;
  }

  // Every enabled rule narrows the matches, so several rules get lower odds to keep groups likely.
  // All flags may also come out false, which tests the empty rule set.
  DuplicateRules rules() {
    DuplicateRules r;
    r.similar_file_name = coin();
    r.same_frames = coin(0.3);
    r.same_fps = coin();
    r.same_dimensions = coin(0.3);
    r.same_length = coin(0.3);
    r.same_file_size = coin(0.3);
    r.same_file_type = coin(0.4);
    return r;
  }
};

TEST(DuplicateGroups, FastPathGivesTheTranscriptionsAnswers) {
  LibraryMaker maker(2024);
  int nonempty = 0;
  for (int round = 0; round < 600; ++round) {
    const auto items = maker.library();
    // Every tenth round uses the default rules and draws nothing for them from the engine.
    const auto rules = round % 10 == 0 ? DuplicateRules{} : maker.rules();
    const auto fast = DuplicateAgent{}.find_groups(items, rules);
    const auto slow = reference_find_groups(items, rules);
    // Equal id lists also prove equal group counts, so slow[g] below stays in range.
    ASSERT_EQ(group_ids(fast), group_ids(slow)) << "round " << round;
    for (std::size_t g = 0; g < fast.size(); ++g) {
      ASSERT_EQ(fast[g].items, slow[g].items) << "round " << round << " group " << g;
    }
    nonempty += !slow.empty();
  }
  EXPECT_GT(nonempty, 200);  // the generator must actually produce groups
}

TEST(DuplicateGroups, LeftOutItemsAnswerAsIfTheListDidNotHoldThem) {
  LibraryMaker maker(77);
  for (int round = 0; round < 300; ++round) {
    const auto items = maker.library();
    const auto rules = round % 10 == 0 ? DuplicateRules{} : maker.rules();
    // One flag per item, at the same index; nonzero takes the item out.
    std::vector<char> left_out(items.size());
    std::vector<GifItem> kept;
    for (std::size_t i = 0; i < items.size(); ++i) {
      left_out[i] = maker.coin(0.3);
      // The copy keeps the order of the remaining items, which matters because ties are settled by
      // the order of the walk.
      if (!left_out[i]) kept.push_back(items[i]);
    }
    // A masked item must not serve as a bridge either: if it was the only link between two others,
    // they must fall apart as they do in the shortened list.
    const auto masked = DuplicateAgent{}.find_groups(items, rules, left_out);
    const auto copied = DuplicateAgent{}.find_groups(kept, rules);
    ASSERT_EQ(group_ids(masked), group_ids(copied)) << "round " << round;
    for (std::size_t g = 0; g < masked.size(); ++g) {
      ASSERT_EQ(masked[g].items, copied[g].items) << "round " << round << " group " << g;
    }
  }
}

}  // namespace
