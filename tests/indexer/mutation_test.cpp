// Damaged GIF and WebP files of every kind through the whole media path: nothing may crash (the
// suite also runs under AddressSanitizer), the answers must hang together, and one probe must
// answer exactly what the three single operations answer.

#include <gtest/gtest.h>

#include "agents/indexer/media_probe.hpp"
#include "agents/indexer/preview.hpp"
#include "agents/indexer/transparency.hpp"
#include "support/media_fixtures.hpp"
#include "temp_dir.hpp"

namespace pel::agents::indexer {
namespace {

std::vector<std::uint8_t> mutate(std::vector<std::uint8_t> bytes, std::uint32_t seed) {
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  const auto next = [&](std::uint64_t bound) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return bound ? state % bound : 0;
  };
  switch (next(4)) {
    case 0:  // flip a few bytes
      for (int i = 0, n = 1 + static_cast<int>(next(8)); i < n && !bytes.empty(); ++i) {
        bytes[next(bytes.size())] ^= static_cast<std::uint8_t>(1 + next(255));
      }
      break;
    case 1:  // cut
      bytes.resize(next(bytes.size() + 1));
      break;
    case 2:  // insert junk
      bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(next(bytes.size() + 1)),
                   static_cast<std::size_t>(1 + next(16)), static_cast<std::uint8_t>(next(256)));
      break;
    default:  // overwrite a run with 0xFF (large codes, lengths and sizes)
      if (!bytes.empty()) {
        const std::size_t at = next(bytes.size());
        for (std::size_t i = at; i < std::min(bytes.size(), at + 1 + next(12)); ++i)
          bytes[i] = 0xFF;
      }
  }
  return bytes;
}

TEST(MediaMutation, DamagedFilesGiveConsistentAnswers) {
  test::TempDir dir;
  const std::string previews = dir / "previews";
  std::filesystem::create_directory(previews);
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seeds;
  for (std::uint32_t s = 0; s < 6; ++s) {
    seeds.emplace_back(".gif", test::encode_gif(test::random_gif_spec(s, {.max_side = 24})).bytes);
  }
  seeds.emplace_back(".webp", test::encode_animated_webp(
                                  {.width = 9, .height = 7, .frames = {{.a = 100}, {.r = 7}}}));
  seeds.emplace_back(".webp",
                     test::encode_animated_webp(
                         {.width = 5, .height = 5, .frames = {{}, {.g = 9}}, .lossless = false}));
  int decoded = 0;
  for (std::size_t k = 0; k < seeds.size(); ++k) {
    for (std::uint32_t m = 0; m < 150; ++m) {
      const std::string path =
          dir / ("m-" + std::to_string(k) + "-" + std::to_string(m) + seeds[k].first);
      test::write_file(path, mutate(seeds[k].second, static_cast<std::uint32_t>(k * 1000 + m)));
      testing::internal::CaptureStderr();
      const MediaMetadata metadata = extract_media_metadata(path);
      const auto transparency = detect_transparency(path);
      const auto preview = generate_preview(path, previews);
      MediaProbe probe(path);
      const MediaMetadata probe_metadata = probe.metadata();
      std::filesystem::remove_all(previews);
      std::filesystem::create_directory(previews);
      const auto probe_preview = probe.generate_preview(previews);
      const auto probe_transparency = probe.detect_transparency();
      testing::internal::GetCapturedStderr();
      std::filesystem::remove_all(previews);
      std::filesystem::create_directory(previews);

      EXPECT_EQ(probe_metadata, metadata) << path;
      EXPECT_EQ(probe_preview, preview) << path;
      EXPECT_EQ(probe_transparency, transparency) << path;
      EXPECT_TRUE(!metadata.frame_count || metadata.width) << path;
      EXPECT_EQ(metadata.frame_count.has_value(), metadata.duration_ms.has_value()) << path;
      // Both come from the first frame: one can be made exactly when the other can.
      EXPECT_EQ(preview.has_value(), transparency.has_value()) << path;
      // A WebP's size comes from the bytes its preview is made from.
      EXPECT_TRUE(!path.ends_with(".webp") || !preview || metadata.width) << path;
      decoded += preview.has_value();
    }
  }
  EXPECT_GT(decoded, 0);
}

}  // namespace
}  // namespace pel::agents::indexer
