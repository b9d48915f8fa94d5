// The merge of 100,000 library items with a re-scan of 100,000 files in which 1% moved to another
// folder, 1% were renamed in letter case only, 1% are new, 1% were removed and 1% are ambiguous
// (a removed file whose name and size now appear twice). Transparency of the new files is not
// decoded here (the files do not exist); that cost belongs to the media benchmark.

#include <benchmark/benchmark.h>

#include "agents/indexer/merge.hpp"
#include "json/writer.hpp"

namespace {

using namespace pel::agents;
using pel::agents::indexer::ScanPair;

struct Workload {
  std::vector<GifItem> existing;
  std::vector<ScanPair> pairs;
};

indexer::ScannedGif scanned(std::string folder, std::string name, std::int64_t size) {
  indexer::ScannedGif s;
  s.path = folder + "/" + name;
  s.file_name = std::move(name);
  s.file_size = size;
  s.file_type = "gif";
  s.width = s.height = 64;
  s.frame_count = 12;
  s.duration_ms = 1200;
  return s;
}

Workload make_workload(std::size_t n) {
  Workload w;
  w.existing.reserve(n);
  w.pairs.reserve(n + n / 100);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string folder = "/home/user/Pictures/library " + std::to_string(i % 20);
    const std::string name = "Clip " + std::to_string(i) + ".gif";
    const auto size = static_cast<std::int64_t>(10'000 + i);
    GifItem item = GifItem::with_metadata(folder + "/" + name, name, size, name, 64, 64, 12, 1200);
    item.tags = {"cats", "reaction"};
    item.preview_path = "/previews/" + std::to_string(i) + ".png";
    w.existing.push_back(item);

    indexer::ScannedGif s = scanned(folder, name, size);
    switch (i % 100) {
      case 0:
        s = scanned("/home/user/Pictures/moved", name, size);
        break;  // moved
      case 1:
        s = scanned(folder, "clip " + std::to_string(i) + ".GIF", size);
        break;  // case
      case 2:
        continue;  // removed
      case 3:      // ambiguous: two copies elsewhere
        w.pairs.push_back({scanned("/home/user/Copies A", name, size), std::nullopt});
        s = scanned("/home/user/Copies B", name, size);
        break;
      case 4:  // a new file beside a known one
        w.pairs.push_back({scanned(folder, "New " + std::to_string(i) + ".gif", 5), std::nullopt});
        break;
    }
    w.pairs.push_back({std::move(s), "/previews/" + std::to_string(i) + ".png"});
  }
  return w;
}

const indexer::TransparencyTest kNoDecode = [](const std::string&) {
  return std::optional<bool>(false);
};

void BM_Merge(benchmark::State& state) {
  const Workload w = make_workload(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto result = indexer::merge_with_previews(w.existing, w.pairs, kNoDecode);
    benchmark::DoNotOptimize(result);
    state.PauseTiming();
    result = {};  // freeing the answer is not part of the merge
    state.ResumeTiming();
  }
  const auto result = indexer::merge_with_previews(w.existing, w.pairs, kNoDecode);
  state.counters["moved"] = static_cast<double>(result.changes.moved.size());
  state.counters["added"] = static_cast<double>(result.changes.added.size());
  state.counters["removed"] = static_cast<double>(result.changes.removed.size());
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Merge)
    ->RangeMultiplier(10)
    ->Range(1'000, 100'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

void BM_WriteSyncResult(benchmark::State& state) {
  const Workload w = make_workload(static_cast<std::size_t>(state.range(0)));
  const auto result = indexer::merge_with_previews(w.existing, w.pairs, kNoDecode);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = pel::json::to_compact(result);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteSyncResult)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The same answer written without a size hint, into a buffer that regrows by doubling from
// 256 bytes (how list answers were written before they carried hints).
void BM_WriteSyncResultUnsized(benchmark::State& state) {
  const Workload w = make_workload(static_cast<std::size_t>(state.range(0)));
  const auto result = indexer::merge_with_previews(w.existing, w.pairs, kNoDecode);
  std::size_t bytes = 0;
  for (auto _ : state) {
    pel::json::Writer writer(pel::json::Writer::Style::compact, 256);
    write_json(writer, result);
    std::string text = std::move(writer).take();
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteSyncResultUnsized)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
