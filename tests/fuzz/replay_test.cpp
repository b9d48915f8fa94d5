// Every fuzz target over its corpus, then over truncations, byte flips and splices of it: a
// cheap stand-in for a fuzzing run that keeps every CI run probing the parsers' error paths
// (the sanitizer build runs it too). tools/fuzz.sh runs the same targets coverage-guided.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_targets.hpp"

namespace pel::fuzz {
namespace {

std::vector<std::string> corpus(std::string_view target) {
  std::vector<std::string> files;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(PEL_FUZZ_CORPUS_DIR) / target)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    files.push_back(s.str());
  }
  return files;
}

class FuzzReplay : public ::testing::TestWithParam<Target> {};

}  // namespace

// Names the target in test listings instead of dumping its bytes.
void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }

namespace {

TEST_P(FuzzReplay, Corpus) {
  const auto files = corpus(GetParam().name);
  ASSERT_GE(files.size(), 5u);
  for (const auto& f : files) GetParam().run(f);
}

TEST_P(FuzzReplay, MutatedCorpus) {
  const auto files = corpus(GetParam().name);
  std::mt19937_64 rng(20240501);
  const int rounds = 3000;  // per corpus file
  for (const auto& f : files) {
    for (std::size_t cut = 0; cut <= f.size(); cut += 1 + f.size() / 64) {
      GetParam().run(f.substr(0, cut));
    }
    for (int i = 0; i < rounds; ++i) {
      std::string m = f;
      const int edits = 1 + static_cast<int>(rng() % 4);
      for (int e = 0; e < edits && !m.empty(); ++e) {
        const std::size_t at = rng() % m.size();
        switch (rng() % 5) {
          case 0:
            m[at] = static_cast<char>(rng());
            break;
          case 1:
            m.erase(at, 1 + rng() % 8);
            break;
          case 2: {
            const std::string& other = files[rng() % files.size()];
            if (!other.empty()) m.insert(at, other.substr(rng() % other.size(), 1 + rng() % 16));
            break;
          }
          case 3:  // large values: lengths, sizes, codes
            m.replace(at, std::min<std::size_t>(m.size() - at, 1 + rng() % 4),
                      std::string(1 + rng() % 4, '\xFF'));
            break;
          default:
            m.insert(at, 1, "{}[],:\"\\0-e.\x00"[rng() % 14]);
            break;
        }
      }
      GetParam().run(m);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pel::fuzz
