// Times our snapshot writers and typed text reader on a generated library of 100,000 items,
// side by side with nlohmann::json (parse, dump) and simdjson (DOM parse) on the same text, the
// argument reading of save_snapshot beside the typed read of the same text, and measures the
// peak memory of a read in a fresh child process.
//
//   bench_snapshot [items=100000] [rounds=5]
//   bench_snapshot --write FILE [items]  (write a generated library to FILE and stop)
//   bench_snapshot --read-peak FILE      (internal: read FILE, print peak RSS in KiB)

#include <malloc.h>
#include <simdjson.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "agents/models/snapshot.hpp"
#include "json/reader.hpp"
#include "library.hpp"

namespace {

using pel::agents::GifLibrarySnapshot;
using pel::bench::make_library;
using pel::bench::time_ms;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

long peak_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Reads the file the way the store does (whole file, then the typed reader).
int read_peak(const char* path) {
  const long before = peak_rss_kib();
  std::string text = read_file(path);
  auto snapshot = pel::json::from_text<GifLibrarySnapshot>(text);
  if (!snapshot) {
    std::fprintf(stderr, "%s\n", snapshot.error().c_str());
    return 1;
  }
  std::printf("%ld %ld %zu\n", before, peak_rss_kib(), snapshot->gifs.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--read-peak") return read_peak(argv[2]);
  if (argc >= 3 && std::string(argv[1]) == "--write") {
    const std::size_t n = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 100'000;
    std::ofstream(argv[2], std::ios::binary) << pel::json::to_indented(make_library(n));
    return 0;
  }
  // Freed memory stays in the process between rounds for every contender (as simdjson's parser
  // keeps its buffers), so the best round measures the code rather than the kernel's page
  // zeroing, which costs more than the parse itself on some virtual machines.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  const std::size_t items = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100'000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;

  const GifLibrarySnapshot library = make_library(items);
  std::string indented, compact, scratch;
  const auto drop_scratch = [&] { std::string().swap(scratch); };
  const double t_indented = time_ms(
      rounds, [&] { scratch = pel::json::to_indented(library); }, drop_scratch);
  indented = pel::json::to_indented(library);
  const double t_compact = time_ms(
      rounds, [&] { scratch = pel::json::to_compact(library); }, drop_scratch);
  compact = pel::json::to_compact(library);

  std::size_t read_items = 0;
  std::optional<GifLibrarySnapshot> read_back;
  const auto drop_read = [&] { read_back.reset(); };
  const auto typed_read = [&](const std::string& text) {
    auto r = pel::json::from_text<GifLibrarySnapshot>(text);
    if (!r) {
      std::fprintf(stderr, "read failed: %s\n", r.error().c_str());
      std::exit(1);
    }
    read_items = r->gifs.size();
    read_back.emplace(std::move(*r));
  };
  const double t_read = time_ms(
      rounds, [&] { typed_read(indented); }, drop_read);
  const double t_read_compact = time_ms(
      rounds, [&] { typed_read(compact); }, drop_read);

  // Command arguments: the body of save_snapshot, read as the dispatcher reads it (straight from
  // the text), and by the road it took before (the text parsed into a tree, then read).
  const std::string arguments = "{\"snapshot\":" + compact + "}";
  constexpr std::string_view kKeys[] = {"snapshot"};
  const double t_arguments = time_ms(
      rounds,
      [&] {
        if (!pel::json::try_read_members(arguments, kKeys, read_back)) {
          std::fprintf(stderr, "argument read failed\n");
          std::exit(1);
        }
      },
      drop_read);
  const double t_arguments_tree = time_ms(
      rounds,
      [&] {
        auto tree = pel::json::parse_value(arguments);
        auto r = pel::json::from_value<GifLibrarySnapshot>((*tree)["snapshot"]);
        if (!r) std::exit(1);
        read_back.emplace(std::move(*r));
      },
      drop_read);

  nlohmann::json tree;
  const double t_nl_parse = time_ms(
      rounds, [&] { tree = nlohmann::json::parse(indented); }, [&] { tree = nullptr; });
  tree = nlohmann::json::parse(indented);
  const double t_nl_dump = time_ms(
      rounds, [&] { scratch = tree.dump(2); }, drop_scratch);

  simdjson::dom::parser parser;
  const simdjson::padded_string padded(indented);
  const double t_simd = time_ms(rounds, [&] {
    simdjson::dom::element doc;
    if (parser.parse(padded).get(doc) != simdjson::SUCCESS) std::exit(1);
  });

  // Peak memory of one read, in a fresh process so that the generation above does not count.
  const auto file = std::filesystem::temp_directory_path() /
                    ("pel-bench-snapshot-" + std::to_string(getpid()) + ".json");
  { std::ofstream(file, std::ios::binary) << indented; }
  long before_kib = 0, peak_kib = 0;
  {
    const std::string cmd = std::filesystem::read_symlink("/proc/self/exe").string() +
                            " --read-peak '" + file.string() + "'";
    if (FILE* p = popen(cmd.c_str(), "r")) {
      std::size_t n = 0;
      if (std::fscanf(p, "%ld %ld %zu", &before_kib, &peak_kib, &n) != 3) peak_kib = -1;
      pclose(p);
    }
  }
  std::filesystem::remove(file);

  const double mb = static_cast<double>(indented.size()) / 1e6;
  std::printf("library: %zu items (%zu read back), indented %.1f MB, compact %.1f MB\n", items,
              read_items, mb, static_cast<double>(compact.size()) / 1e6);
  std::printf("%-32s %9.1f ms %8.0f MB/s\n", "ours: write indented", t_indented,
              mb / t_indented * 1e3);
  std::printf("%-32s %9.1f ms\n", "ours: write compact", t_compact);
  std::printf("%-32s %9.1f ms %8.0f MB/s\n", "ours: typed read (indented)", t_read,
              mb / t_read * 1e3);
  std::printf("%-32s %9.1f ms\n", "ours: typed read (compact)", t_read_compact);
  std::printf("%-32s %9.1f ms\n", "ours: arguments from the text", t_arguments);
  std::printf("%-32s %9.1f ms\n", "arguments via a parsed tree", t_arguments_tree);
  std::printf("%-32s %9.1f ms\n", "nlohmann::json parse", t_nl_parse);
  std::printf("%-32s %9.1f ms\n", "nlohmann::json dump(2)", t_nl_dump);
  std::printf("%-32s %9.1f ms\n", "simdjson DOM parse", t_simd);
  std::printf(
      "ratios: read vs nlohmann parse %.1fx faster (goal >= 5x); read vs simdjson %.1fx "
      "slower (goal <= 5x); indented write vs nlohmann dump %.1fx faster (goal >= 10x)\n",
      t_nl_parse / t_read, t_read / t_simd, t_nl_dump / t_indented);
  std::printf(
      "arguments (save_snapshot body) vs the typed read of the same compact text: %.2fx (goal "
      "<= 1.5x); via a parsed tree %.2fx\n",
      t_arguments / t_read_compact, t_arguments_tree / t_read_compact);
  const double file_kib = static_cast<double>(indented.size()) / 1024.0;
  std::printf("read peak memory: %.1f MB above a %.1f MB baseline = %.2fx the file (goal < 3x)\n",
              static_cast<double>(peak_kib - before_kib) / 1024.0,
              static_cast<double>(before_kib) / 1024.0,
              static_cast<double>(peak_kib - before_kib) / file_kib);
  return 0;
}
