// Our GIF decoder against giflib's DGifSlurp on a generated corpus, damaged files included: both
// must agree on whether the file reads, on its frame count and total delay, and on the first
// frame's pixels.
//
// Where the two differ on purpose, the cases below say so: giflib accepts some LZW codes that no
// table entry defines yet (it decodes garbage), which we reject, as strict decoders do; and giflib
// refuses a file without any image, which for us is an animation of no frames.

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>

#include "agents/indexer/gif_decoder.hpp"
#include "support/media_fixtures.hpp"

namespace pel::agents::indexer {
namespace {

struct Reading {
  bool header = false;
  bool complete = false;
  std::uint32_t frames = 0;
  std::uint32_t duration_ms = 0;
  std::vector<std::uint8_t> first_frame;  // composed canvas, when complete

  bool operator==(const Reading&) const = default;
};

struct Memory {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

int read_memory(GifFileType* gif, GifByteType* out, int length) {
  auto* m = static_cast<Memory*>(gif->UserData);
  const std::size_t take =
      std::min<std::size_t>(static_cast<std::size_t>(length), m->bytes.size() - m->at);
  std::memcpy(out, m->bytes.data() + m->at, take);
  m->at += take;
  return static_cast<int>(take);
}

Reading with_giflib(std::span<const std::uint8_t> bytes) {
  Reading r;
  Memory memory{bytes};
  int error = 0;
  GifFileType* gif = DGifOpen(&memory, read_memory, &error);
  if (gif == nullptr) return r;
  r.header = true;
  if (DGifSlurp(gif) == GIF_OK) {
    r.complete = true;
    r.frames = static_cast<std::uint32_t>(gif->ImageCount);
    for (int i = 0; i < gif->ImageCount; ++i) {
      GraphicsControlBlock gcb;
      if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK) {
        r.duration_ms += static_cast<std::uint32_t>(gcb.DelayTime) * 10;
      }
    }
    if (gif->ImageCount > 0) {
      const SavedImage& image = gif->SavedImages[0];
      const ColorMapObject* map =
          image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
      GraphicsControlBlock gcb;
      int transparent = -1;
      if (DGifSavedExtensionToGCB(gif, 0, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      r.first_frame.assign(static_cast<std::size_t>(gif->SWidth) * gif->SHeight * 4, 0);
      const GifImageDesc& d = image.ImageDesc;
      for (int y = 0; y < d.Height; ++y) {
        for (int x = 0; x < d.Width; ++x) {
          const int cx = d.Left + x, cy = d.Top + y;
          if (cx >= gif->SWidth || cy >= gif->SHeight) continue;
          const int index = image.RasterBits[y * d.Width + x];
          if (index == transparent || map == nullptr || index >= map->ColorCount) continue;
          std::uint8_t* px = &r.first_frame[(static_cast<std::size_t>(cy) * gif->SWidth + cx) * 4];
          px[0] = map->Colors[index].Red;
          px[1] = map->Colors[index].Green;
          px[2] = map->Colors[index].Blue;
          px[3] = 255;
        }
      }
    }
  }
  DGifCloseFile(gif, &error);
  return r;
}

Reading with_ours(std::span<const std::uint8_t> bytes) {
  ByteReader in(bytes);
  const gif::Result result = gif::decode(in, {.animation = true, .first_frame = true});
  Reading r;
  r.header = result.screen.has_value();
  if (result.animation) {
    r.complete = true;
    r.frames = result.animation->frame_count;
    r.duration_ms = result.animation->duration_ms;
    if (result.first_frame == gif::FirstFrame::kDecoded) r.first_frame = result.canvas.pixels;
  }
  return r;
}

std::string describe(const Reading& r) {
  return "header=" + std::to_string(r.header) + " complete=" + std::to_string(r.complete) +
         " frames=" + std::to_string(r.frames) + " ms=" + std::to_string(r.duration_ms) +
         " first_frame_bytes=" + std::to_string(r.first_frame.size());
}

TEST(GifDifferential, AgreesWithGiflibOnGeneratedAndDamagedFiles) {
  std::size_t compared = 0, complete = 0;
  const auto compare = [&](const std::vector<std::uint8_t>& bytes, const std::string& name) {
    const Reading ours = with_ours(bytes);
    const Reading theirs = with_giflib(bytes);
    ++compared;
    complete += theirs.complete;
    EXPECT_EQ(ours, theirs) << name << "\n ours:   " << describe(ours)
                            << "\n giflib: " << describe(theirs);
  };
  for (std::uint32_t seed = 0; seed < 300; ++seed) {
    const auto spec = test::random_gif_spec(seed, {.noise = seed % 2 == 0});
    const auto gif = test::encode_gif(spec);
    const std::string name = "seed " + std::to_string(seed);
    compare(gif.bytes, name);
    const std::size_t frames = gif.layout.frames.size();
    for (auto kind : {test::GifCorruption::kTruncateInData, test::GifCorruption::kInvalidCode,
                      test::GifCorruption::kEarlyEndCode, test::GifCorruption::kDataTerminatedEarly,
                      test::GifCorruption::kBadIntroducer}) {
      auto damaged = gif;
      const std::size_t frame = seed % frames;
      const auto& f = damaged.layout.frames[frame];
      const std::uint64_t pixels =
          static_cast<std::uint64_t>(
              (spec.frames[frame].width ? spec.frames[frame].width : spec.width)) *
          (spec.frames[frame].height ? spec.frames[frame].height : spec.height);
      // An early end code after one pixel damages only frames of two or more pixels; an
      // invalid code needs a first block of at least three bytes.
      if (kind == test::GifCorruption::kEarlyEndCode && pixels < 2) continue;
      if (kind == test::GifCorruption::kInvalidCode && damaged.bytes[f.code_size + 1] < 3) {
        continue;
      }
      test::corrupt_frame(damaged, frame, kind);
      compare(damaged.bytes, name + " corruption " + std::to_string(static_cast<int>(kind)) +
                                 " in frame " + std::to_string(frame));
    }
    // Cut at a few points, from inside the header to just before the trailer.
    for (std::size_t cut : {std::size_t{5}, std::size_t{12}, gif.bytes.size() / 3,
                            gif.bytes.size() / 2, gif.bytes.size() - 1}) {
      auto cut_gif = gif;
      test::truncate(cut_gif, cut);
      compare(cut_gif.bytes, name + " cut at " + std::to_string(cut));
    }
  }
  // Every cut of one small file.
  const auto small = test::encode_gif(test::random_gif_spec(7, {.max_side = 12}));
  for (std::size_t cut = 0; cut < small.bytes.size(); ++cut) {
    auto cut_gif = small;
    test::truncate(cut_gif, cut);
    compare(cut_gif.bytes, "small cut at " + std::to_string(cut));
  }
  EXPECT_GT(compared, 2000u);
  EXPECT_GE(complete, 300u);
}

TEST(GifDifferential, RandomDamageDiffersOnlyWhereGiflibAcceptsUndefinedCodes) {
  // Single-byte damage inside compressed data. giflib decodes a code that no table entry defines
  // yet into garbage and reports success; we reject the frame with "invalid LZW code". Every other
  // outcome must match, pixels included.
  int differ = 0, both_ok = 0, both_fail = 0;
  for (std::uint32_t seed = 0; seed < 100; ++seed) {
    const auto gif = test::encode_gif(test::random_gif_spec(seed));
    for (std::uint32_t k = 0; k < 40; ++k) {
      auto damaged = gif;
      const auto& f = damaged.layout.frames[k % damaged.layout.frames.size()];
      const std::size_t span = f.data_end - f.code_size;
      const std::size_t at = f.code_size + 2 + (k * 7919u) % std::max<std::size_t>(1, span - 3);
      damaged.bytes[at] ^= static_cast<std::uint8_t>(1 + (k * 37) % 255);
      const Reading ours = with_ours(damaged.bytes), theirs = with_giflib(damaged.bytes);
      if (ours.complete == theirs.complete) {
        (ours.complete ? both_ok : both_fail)++;
        EXPECT_EQ(ours, theirs) << "seed " << seed << " flip " << k;
        continue;
      }
      ++differ;
      EXPECT_TRUE(theirs.complete) << "seed " << seed << " flip " << k;
      ByteReader in(damaged.bytes);
      EXPECT_EQ(gif::decode(in, {.animation = true, .first_frame = false}).animation.error(),
                "invalid LZW code")
          << "seed " << seed << " flip " << k;
    }
  }
  EXPECT_GT(differ, 0);
  EXPECT_GT(both_ok, 0);
  EXPECT_GT(both_fail, 0);
}

TEST(GifDifferential, AFileWithoutImagesIsAnEmptyAnimationForUs) {
  const auto gif = test::encode_gif({.width = 5, .height = 5});
  EXPECT_FALSE(with_giflib(gif.bytes).complete);
  const Reading ours = with_ours(gif.bytes);
  EXPECT_TRUE(ours.complete);
  EXPECT_EQ(ours.frames, 0u);
  EXPECT_EQ(ours.duration_ms, 0u);
}

// Frame `frame`'s indices in stream order (rows as stored, interlaced or not), for re-encoding
// it.
std::vector<std::uint8_t> stream_indices(const test::GifSpec& spec, std::size_t frame) {
  const test::GifFrame& f = spec.frames[frame];
  const std::size_t w = f.width ? f.width : spec.width - f.left;
  const std::size_t h = f.height ? f.height : spec.height - f.top;
  std::vector<std::uint8_t> rows = f.indices;
  if (rows.empty()) rows.assign(w * h, f.fill);
  if (!f.interlaced) return rows;
  std::vector<std::uint8_t> out;
  static constexpr std::size_t kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (std::size_t y = kStart[pass]; y < h; y += kStep[pass]) {
      out.insert(out.end(), rows.begin() + static_cast<std::ptrdiff_t>(y * w),
                 rows.begin() + static_cast<std::ptrdiff_t>((y + 1) * w));
    }
  }
  return out;
}

// The fixture writer that the wider code sizes below rely on writes what giflib reads, at the
// sizes giflib writes itself.
TEST(GifDifferential, RecodedFramesReadAlikeInGiflib) {
  for (std::uint32_t seed = 0; seed < 40; ++seed) {
    const auto spec = test::random_gif_spec(seed, {.max_side = 120, .noise = seed % 2 == 0});
    const auto original = test::encode_gif(spec);
    auto recoded = original;
    for (std::size_t f = 0; f < spec.frames.size(); ++f) {
      const unsigned size =
          std::max(2u, static_cast<unsigned>(original.bytes[original.layout.frames[f].code_size]));
      test::recode_frame(recoded, f, stream_indices(spec, f), size);
    }
    EXPECT_EQ(with_giflib(recoded.bytes), with_giflib(original.bytes)) << "seed " << seed;
  }
}

// Codes of up to 12 bits hold literals of up to 11: such files read as if written at 8, the
// wider literals above 255 unused, as a photo of 256 colours written that way has them.
TEST(GifFrames, MinimumCodeSizesUpTo11ReadLikeTheSameFileAt8) {
  test::GifSpec spec{.width = 100, .height = 100};
  spec.global_palette.clear();
  for (unsigned i = 0; i < 256; ++i) {
    spec.global_palette.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                   static_cast<std::uint8_t>(i * 7)});
  }
  // Noise and long runs, so the table fills (and clears) and holds long strings.
  std::vector<std::uint8_t> photo = test::noise_indices(10000, 3, 256);
  std::fill(photo.begin() + 4000, photo.begin() + 7000, std::uint8_t{9});
  spec.frames = {
      {.delay_cs = 4, .indices = photo},
      {.delay_cs = 6, .interlaced = true, .indices = test::noise_indices(10000, 4, 256)}};
  const auto at8 = test::encode_gif(spec);
  const Reading expected = with_ours(at8.bytes);
  ASSERT_EQ(expected, with_giflib(at8.bytes));
  ASSERT_EQ(expected.frames, 2u);
  for (unsigned size : {9u, 10u, 11u}) {
    auto wider = at8;
    for (std::size_t f = 0; f < 2; ++f) test::recode_frame(wider, f, stream_indices(spec, f), size);
    EXPECT_EQ(with_ours(wider.bytes), expected) << "minimum code size " << size;
  }
  auto too_wide = at8;
  too_wide.bytes[too_wide.layout.frames[1].code_size] = 12;
  ByteReader in(too_wide.bytes);
  const auto result = gif::decode(in, {});
  EXPECT_EQ(result.animation.error(), "invalid LZW minimum code size");
  EXPECT_EQ(result.first_frame, gif::FirstFrame::kDecoded);  // the first frame is still fine
}

// GIF89a lets a decoder draw a frame without any colour table with a table of its own, black and
// white first; ours goes on with the grey levels. The transparent index still applies.
TEST(GifFrames, AFrameWithoutAnyColourTableIsDrawnBlackWhiteThenGrey) {
  test::GifSpec spec{.width = 3, .height = 2};
  spec.global_palette = test::default_palette();  // giflib needs one to write; removed below
  spec.frames = {{.delay_cs = 2, .transparent_index = 3, .indices = {0, 1, 2, 3, 15, 1}},
                 {.delay_cs = 3, .fill = 1}};
  auto gif = test::encode_gif(spec);
  test::remove_global_palette(gif);
  ByteReader in(gif.bytes);
  const auto result = gif::decode(in, {});
  ASSERT_TRUE(result.animation) << result.animation.error();
  EXPECT_EQ(result.animation->frame_count, 2u);
  EXPECT_EQ(result.animation->duration_ms, 50u);
  ASSERT_EQ(result.first_frame, gif::FirstFrame::kDecoded) << result.first_frame_error;
  EXPECT_EQ(result.canvas.pixels,
            (std::vector<std::uint8_t>{0, 0, 0, 255, 255, 255, 255, 255, 2,   2,   2,   255,
                                       0, 0, 0, 0,   15,  15,  15,  255, 255, 255, 255, 255}));
}

// Leaves `stale` in the stack below the caller, where the next call's locals will lie.
[[gnu::noinline]] void stain_stack(char stale) {
  volatile char bytes[4096];
  for (auto& c : bytes) c = stale;
}

gif::Result decode_text(const std::string& bytes, char stale = '\0') {
  ByteReader in(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  stain_stack(stale);
  return gif::decode(in, {});
}

TEST(GifHeader, AShortFileIsJudgedByTheBytesItHas) {
  // Every prefix of the header, each decoded over a stack that held other bytes: an answer taken
  // from bytes the file never had shows up as a wrong text.
  const std::string header("GIF89a\x05\x00\x05\x00\x00\x00\x00", 13);
  for (std::size_t cut = 0; cut < header.size(); ++cut) {
    for (char stale : {'\0', 'F', 'I', 'X'}) {
      const auto screen = decode_text(header.substr(0, cut), stale).screen;
      ASSERT_FALSE(screen) << cut;
      EXPECT_EQ(screen.error(), cut == 0 ? "not a GIF file" : "file ends inside the GIF header")
          << cut << " bytes over '" << stale << "'";
    }
  }
  EXPECT_TRUE(decode_text(header).screen);
  for (const std::string bytes : {"X", "GX", "GIX", "gif89a"}) {
    EXPECT_EQ(decode_text(bytes, 'F').screen.error(), "not a GIF file") << bytes;
  }
}

}  // namespace
}  // namespace pel::agents::indexer
