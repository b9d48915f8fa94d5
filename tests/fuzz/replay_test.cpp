#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::string> corpus() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(PEL_FUZZ_CORPUS_DIR)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    files.push_back(s.str());
  }
  return files;
}

void run(const std::string& input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

TEST(TextReaderFuzz, ReplaysCorpus) {
  const auto files = corpus();
  ASSERT_FALSE(files.empty());
  for (const auto& f : files) run(f);
}

// Truncations, byte flips and splices of the corpus: a cheap stand-in for a fuzzing run that
// keeps every CI run probing the reader's error paths.
TEST(TextReaderFuzz, MutatedCorpus) {
  const auto files = corpus();
  std::mt19937_64 rng(20240501);
  for (const auto& f : files) {
    for (std::size_t cut = 0; cut <= f.size(); cut += 1 + f.size() / 64) run(f.substr(0, cut));
    for (int i = 0; i < 3000; ++i) {
      std::string m = f;
      const int edits = 1 + static_cast<int>(rng() % 4);
      for (int e = 0; e < edits && !m.empty(); ++e) {
        const std::size_t at = rng() % m.size();
        switch (rng() % 4) {
          case 0:
            m[at] = static_cast<char>(rng());
            break;
          case 1:
            m.erase(at, 1 + rng() % 8);
            break;
          case 2:
            m.insert(at, files[rng() % files.size()].substr(0, 1 + rng() % 16));
            break;
          default:
            m.insert(at, 1, "{}[],:\"\\0-e."[rng() % 13]);
            break;
        }
      }
      run(m);
    }
  }
}

}  // namespace
