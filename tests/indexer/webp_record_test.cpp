// Damaged and huge WebP files: what the library records of each (size, preview, transparency)
// comes from the same bytes, so a file gets all of it or none of it, wherever the damage lies;
// and what decoding takes is counted, and bounded, by the decode budget.

#include <gtest/gtest.h>
#include <webp/mux.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "agents/indexer/decode_budget.hpp"
#include "agents/indexer/media.hpp"
#include "agents/indexer/media_probe.hpp"
#include "agents/indexer/preview.hpp"
#include "agents/indexer/transparency.hpp"
#include "agents/indexer/webp_decoder.hpp"
#include "support/media_fixtures.hpp"
#include "temp_dir.hpp"

namespace pel::agents::indexer {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t le32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

void put_le(Bytes& b, std::size_t at, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Where each ANMF chunk of a file begins.
std::vector<std::size_t> frame_chunks(const Bytes& file) {
  std::vector<std::size_t> out;
  for (std::size_t at = 12; at + 8 <= file.size();) {
    const std::uint32_t size = le32(file, at + 4);
    if (std::string(file.begin() + at, file.begin() + at + 4) == "ANMF") out.push_back(at);
    at += 8 + size + (size & 1);
  }
  return out;
}

// Three frames of 40 x 30; with `big_first` the first is noise that takes the second past the
// file's first 64 KiB.
Bytes three_frames(bool big_first) {
  test::WebpSpec spec{.width = 40, .height = 30};
  if (big_first) {
    spec.width = spec.height = 200;
    test::WebpFrame noise;
    const auto indices = test::noise_indices(200 * 200 * 4, 3, 256);
    noise.rgba.assign(indices.begin(), indices.end());
    for (std::size_t i = 3; i < noise.rgba.size(); i += 4) noise.rgba[i] = 255;
    spec.frames.push_back(noise);
  } else {
    spec.frames.push_back({.r = 10, .g = 20, .b = 30, .a = 200});
  }
  spec.frames.push_back({.r = 1});
  spec.frames.push_back({.g = 2});
  return test::encode_animated_webp(spec);
}

// The second frame moved to the canvas's right edge, so that it lies outside.
Bytes second_frame_outside(Bytes file, std::uint32_t canvas_width) {
  const auto chunks = frame_chunks(file);
  if (chunks.size() < 2) throw std::runtime_error("fixture has no second frame");
  put_le(file, chunks[1] + 8, canvas_width / 2, 3);  // the X offset, in units of 2 pixels
  return file;
}

Bytes riff_size_short_by_one(Bytes file) {
  put_le(file, 4, le32(file, 4) - 1, 4);
  return file;
}

// Two frames of 1 x 1 pixel on a canvas of the given size, through the mux API: a file of a few
// hundred bytes whose canvas alone is almost the canvas limit.
Bytes tiny_frames_on_canvas(int width, int height) {
  const Bytes still = test::encode_still_webp(1, 1, {.r = 5, .a = 255});
  std::unique_ptr<WebPMux, decltype(&WebPMuxDelete)> mux(WebPMuxNew(), WebPMuxDelete);
  WebPMuxAnimParams params{.bgcolor = 0, .loop_count = 0};
  if (WebPMuxSetAnimationParams(mux.get(), &params) != WEBP_MUX_OK ||
      WebPMuxSetCanvasSize(mux.get(), width, height) != WEBP_MUX_OK) {
    throw std::runtime_error("mux setup failed");
  }
  for (int x : {0, 2}) {
    WebPMuxFrameInfo frame{};
    frame.bitstream = {still.data(), still.size()};
    frame.x_offset = x;
    frame.duration = 100;
    frame.id = WEBP_CHUNK_ANMF;
    frame.dispose_method = WEBP_MUX_DISPOSE_NONE;
    frame.blend_method = WEBP_MUX_NO_BLEND;
    if (WebPMuxPushFrame(mux.get(), &frame, 1) != WEBP_MUX_OK) throw std::runtime_error("push");
  }
  WebPData out;
  WebPDataInit(&out);
  if (WebPMuxAssemble(mux.get(), &out) != WEBP_MUX_OK) throw std::runtime_error("assemble");
  Bytes bytes(out.bytes, out.bytes + out.size);
  WebPDataClear(&out);
  return bytes;
}

// Nearly the canvas limit: 16384 x 8190 pixels, 128 KiB short of 512 MiB.
constexpr int kNearCapWidth = 16384, kNearCapHeight = 8190;

struct Record {
  MediaMetadata metadata;
  bool preview = false;
  std::optional<bool> transparency;
};

// What indexing a new file records (one probe), and what the single operations answer.
std::pair<Record, Record> records_of(const std::string& path, const std::string& previews) {
  testing::internal::CaptureStderr();
  Record probed, single;
  {
    MediaProbe probe(path);
    probed.metadata = probe.metadata();
    probed.preview = probe.generate_preview(previews).has_value();
    probed.transparency = probe.detect_transparency();
  }
  std::filesystem::remove_all(previews);
  std::filesystem::create_directory(previews);
  single.metadata = extract_media_metadata(path);
  single.preview = generate_preview(path, previews).has_value();
  single.transparency = detect_transparency(path);
  std::filesystem::remove_all(previews);
  std::filesystem::create_directory(previews);
  testing::internal::GetCapturedStderr();
  return {probed, single};
}

// The first frame's own chunk damaged (its place on the canvas).
Bytes first_frame_outside(Bytes file, std::uint32_t canvas_width) {
  put_le(file, frame_chunks(file)[0] + 8, canvas_width / 2, 3);
  return file;
}

TEST(WebpRecords, DamagedFilesGetAFullRecordOrARefusalNeverAPreviewWithoutASize) {
  test::TempDir dir;
  const std::string previews = dir / "previews";
  std::filesystem::create_directory(previews);
  const Bytes small = three_frames(false), big = three_frames(true);
  ASSERT_LT(frame_chunks(small)[1], 64u * 1024);
  ASSERT_GT(frame_chunks(big)[1], 64u * 1024);
  struct Size {
    std::uint32_t width, height;
  };
  const struct {
    const char* name;
    Bytes bytes;
    std::optional<Size> full;  // the full record's size; none: refused
  } cases[] = {
      {"RIFF size short by one", riff_size_short_by_one(small), Size{40, 30}},
      {"RIFF size short by one, past 64 KiB", riff_size_short_by_one(big), Size{200, 200}},
      {"later frame outside the canvas", second_frame_outside(small, 40), Size{40, 30}},
      {"later frame outside the canvas, past 64 KiB", second_frame_outside(big, 200),
       Size{200, 200}},
      {"first frame outside the canvas", first_frame_outside(small, 40), std::nullopt},
      {"first frame outside the canvas, past 64 KiB", first_frame_outside(big, 200), std::nullopt},
      {"canvas near the memory limit", tiny_frames_on_canvas(kNearCapWidth, kNearCapHeight),
       Size{kNearCapWidth, kNearCapHeight}},
      {"canvas past the memory limit", tiny_frames_on_canvas(kNearCapWidth, kNearCapHeight + 2),
       std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string path = dir / "damaged.webp";
    test::write_file(path, c.bytes);
    const auto [probed, single] = records_of(path, previews);
    EXPECT_EQ(probed.metadata, single.metadata) << c.name;
    EXPECT_EQ(probed.preview, single.preview) << c.name;
    EXPECT_EQ(probed.transparency, single.transparency) << c.name;
    if (c.full) {
      EXPECT_EQ(probed.metadata.width, c.full->width) << c.name;
      EXPECT_EQ(probed.metadata.height, c.full->height) << c.name;
      EXPECT_TRUE(probed.preview) << c.name;
      EXPECT_TRUE(probed.transparency) << c.name;
    } else {
      EXPECT_EQ(probed.metadata, MediaMetadata{}) << c.name;
      EXPECT_FALSE(probed.preview) << c.name;
      EXPECT_EQ(probed.transparency, std::nullopt) << c.name;
    }
  }
}

TEST(WebpRecords, TheNearLimitCanvasIsDecodedWithinTheLimitAloneAndInParallel) {
  const Bytes file = tiny_frames_on_canvas(kNearCapWidth, kNearCapHeight);
  ASSERT_LT(file.size(), 1000u);
  const std::uint64_t canvas = std::uint64_t{kNearCapWidth} * kNearCapHeight * 4;
  DecodeBudget& budget = DecodeBudget::process();
  budget.reset_peak();
  {
    const auto frame = webp::first_frame(file);
    ASSERT_TRUE(frame) << frame.error();
    EXPECT_EQ(frame->image.pixels.size(), canvas);
    EXPECT_EQ(budget.held(), canvas) << "the frame holds its canvas while it lives";
  }
  EXPECT_EQ(budget.held(), 0u);
  // Everything the decode held at once: the canvas, the file and the codec, under the limit.
  EXPECT_GE(budget.peak(), canvas);
  EXPECT_LE(budget.peak(), kCanvasByteLimit);

  // Four at once take turns: together they never hold more than one canvas limit.
  budget.reset_peak();
  std::vector<std::future<bool>> runs;
  for (int i = 0; i < 4; ++i) {
    runs.push_back(std::async(std::launch::async, [&] {
      const auto frame = webp::first_frame(file);
      return frame && frame->image.pixels.size() == canvas;
    }));
  }
  for (auto& run : runs) EXPECT_TRUE(run.get());
  EXPECT_LE(budget.peak(), kCanvasByteLimit);
  EXPECT_EQ(budget.held(), 0u);

  // Just past what fits, the canvas is refused before anything is allocated, and so is the size.
  const Bytes over = tiny_frames_on_canvas(kNearCapWidth, kNearCapHeight + 2);
  budget.reset_peak();
  EXPECT_FALSE(webp::first_frame(over));
  EXPECT_FALSE(webp::canvas_size(over));
  EXPECT_EQ(budget.peak(), 0u);
}

TEST(DecodeBudget, RefusesWhatCanNeverFitOrWouldWaitOnItselfAndMakesTheRestWait) {
  DecodeBudget budget(100);
  EXPECT_FALSE(budget.reserve(101));
  auto first = budget.reserve(60);
  ASSERT_TRUE(first);
  // A thread that holds bytes never waits (it could be waiting for itself): it gets what fits.
  EXPECT_FALSE(budget.reserve(50));
  EXPECT_TRUE(budget.reserve(40));
  std::atomic<bool> granted = false;
  std::thread second([&] {
    auto r = budget.reserve(60);
    granted = r.has_value();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(granted) << "60 + 60 bytes do not fit in 100";
  first->shrink_to(30);  // now 60 fit beside it
  second.join();
  EXPECT_TRUE(granted);
  EXPECT_EQ(budget.held(), 30u);
  first.reset();
  EXPECT_EQ(budget.held(), 0u);
  EXPECT_EQ(budget.peak(), 100u);
}

}  // namespace
}  // namespace pel::agents::indexer
