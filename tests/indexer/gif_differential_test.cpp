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
