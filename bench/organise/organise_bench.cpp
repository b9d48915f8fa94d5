// Timings of search, tag suggestions and duplicate detection on synthetic libraries.
// Run: build/bench/organise/bench_organise --benchmark_repetitions=9
//        --benchmark_report_aggregates_only=true
// The median of the repetitions is the figure quoted in docs/performance.md.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "agents/duplicate/duplicate_agent.hpp"
#include "agents/search/search_agent.hpp"
#include "agents/tag/tag_agent.hpp"
#include "synthetic_library.hpp"

namespace {

using pel::agents::GifItem;

// The default shape: 100,000 items from a fixed seed. The static is built on the first call and
// then shared by the benchmarks that ask for it, which take their reference before the timed loop
// so that building is not measured.
const std::vector<GifItem>& library_100k() {
  static const auto items = pel::bench::synthetic_library({});
  return items;
}

// Uses the same seed as library_100k, so names, titles and tags are equal. Only the metadata of
// the first 5,000 items, and of later items that copy one of them, differs.
const std::vector<GifItem>& library_100k_with_cluster() {
  static const auto items = [] {
    pel::bench::LibraryShape shape;
    shape.equal_size_cluster = 5'000;
    return pel::bench::synthetic_library(shape);
  }();
  return items;
}

const std::vector<GifItem>& names_20k() {
  static const auto items = [] {
    pel::bench::LibraryShape shape;
    shape.items = 20'000;
    shape.seed = 777;
    return pel::bench::synthetic_library(shape);
  }();
  return items;
}

// The result is also destroyed inside the loop, so freeing it is part of the time. The counter
// shows the last round's hits, a quick check that the query still matches something.
void search(benchmark::State& state, std::string query, pel::agents::SearchSortOption sort) {
  const auto& items = library_100k();
  std::size_t found = 0;
  for (auto _ : state) {
    auto result = pel::agents::SearchAgent{}.search(query, items, sort);
    found = result.size();
    benchmark::DoNotOptimize(result.data());
  }
  state.counters["found"] = static_cast<double>(found);
}

void tag_suggestions(benchmark::State& state, std::string prefix) {
  const auto& items = library_100k();
  std::size_t found = 0;
  for (auto _ : state) {
    auto result = pel::agents::TagAgent{}.get_suggestions(items, prefix);
    found = result.size();
    benchmark::DoNotOptimize(result.data());
  }
  state.counters["found"] = static_cast<double>(found);
}

// Takes a function rather than a library, because the arguments are set up when the benchmarks are
// registered. This way a library is built only when a benchmark that needs it runs.
void duplicates(benchmark::State& state, const std::vector<GifItem>& (*library)(),
                pel::agents::DuplicateRules rules) {
  const auto& items = library();
  std::size_t groups = 0, largest = 0;
  for (auto _ : state) {
    auto result = pel::agents::DuplicateAgent{}.find_groups(items, rules);
    groups = result.size();
    // Reset each round so the counter describes one answer. This short pass over the groups is
    // timed together with find_groups.
    largest = 0;
    for (const auto& g : result) largest = std::max(largest, g.items.size());
    benchmark::DoNotOptimize(result.data());
  }
  state.counters["groups"] = static_cast<double>(groups);
  state.counters["largest"] = static_cast<double>(largest);
}

// Sets each of the seven flags by hand, so the name comparison is measured alone whatever the
// defaults of DuplicateRules are.
pel::agents::DuplicateRules name_rule_only() {
  pel::agents::DuplicateRules r;
  r.similar_file_name = true;
  r.same_frames = r.same_fps = r.same_dimensions = r.same_length = r.same_file_size =
      r.same_file_type = false;
  return r;
}

pel::agents::DuplicateRules every_rule() {
  pel::agents::DuplicateRules r;
  r.similar_file_name = r.same_frames = r.same_fps = r.same_dimensions = r.same_length =
      r.same_file_size = r.same_file_type = true;
  return r;
}

using Sort = pel::agents::SearchSortOption;

BENCHMARK_CAPTURE(search, empty_query, std::string(""), Sort::DateAddedDescending)
    ->Unit(benchmark::kMillisecond);
// Differs from the run above only in the sort order, so the gap between them is the cost of
// ordering by name instead of by date.
BENCHMARK_CAPTURE(search, empty_query_by_name, std::string(""), Sort::NameAscending)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search, cat, std::string("cat"), Sort::DateAddedDescending)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search, tag_funny_dog, std::string("tag:funny dog"), Sort::DateAddedDescending)
    ->Unit(benchmark::kMillisecond);
// The query is one of twelve non-ASCII words that the library puts before about 5% of its titles,
// so roughly 400 of 100,000 titles carry it.
BENCHMARK_CAPTURE(search, istanbul_upper, std::string("\u0130STANBUL"), Sort::DateAddedDescending)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tag_suggestions, empty_prefix, std::string(""))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tag_suggestions, prefix_c, std::string("c"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(duplicates, default_rules_100k, &library_100k, pel::agents::DuplicateRules{})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(duplicates, default_rules_100k_cluster_5k, &library_100k_with_cluster,
                  pel::agents::DuplicateRules{})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(duplicates, every_rule_100k, &library_100k, every_rule())
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(duplicates, name_rule_20k, &names_20k, name_rule_only())
    ->Unit(benchmark::kMillisecond);
// Five times the items of the run above: time that grows linearly would be about 5 times as long,
// and comparing every pair about 25 times.
BENCHMARK_CAPTURE(duplicates, name_rule_100k, &library_100k, name_rule_only())
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
