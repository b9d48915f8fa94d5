// Preview images and transparency: names, first-frame composition, reuse, failures, log lines.

#include "agents/indexer/preview.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "agents/indexer/media_probe.hpp"
#include "agents/indexer/transparency.hpp"
#include "support/media_fixtures.hpp"
#include "temp_dir.hpp"

namespace pel::agents::indexer {
namespace {

using test::GifFrame;
using test::GifSpec;

using test::Png;
using test::read_png;

// Each element is the text before one newline, without the newline itself. A tail with no newline
// is dropped, so "a\nb" gives just "a", and empty text gives an empty list, on which back() must
// not be called.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The search result is kept in nl by the loop condition, and start then moves one past it; two
  // newlines in a row therefore give an empty string rather than being merged.
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    out.push_back(text.substr(start, nl - start));
  }
  return out;
}

// The order is whatever the directory iterator yields, so callers compare the count or emptiness
// and not positions. Sub-folders are listed by name but not entered, and a folder that does not
// exist throws.
std::vector<std::string> files_in(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    out.push_back(e.path().filename().string());
  }
  return out;
}

// The two functions share the digest and differ in how they cut the stem. The generated name drops
// one ending, and only in all-lower or all-upper case; the looked-up name loses each lower-case
// ".gif" wherever it stands. So "my.gifts.gif" becomes "my.gifts" for the first and "my" plus "ts"
// for the second, while "clip.Gif" stays whole in both.
TEST(PreviewNames, TwoStemRules) {
  const std::string md5 = "66237c2c6dac2bf5fa77fdfbf4c53820";  // of "/a/b/clip.gif"
  EXPECT_EQ(preview_file_name("/a/b/clip.gif"), md5 + "-clip.png");
  EXPECT_EQ(legacy_preview_file_name("/a/b/clip.gif"), md5 + "-clip.png");
  const struct {
    const char* name;
    const char* generated_stem;
    const char* looked_up_stem;
  } cases[] = {
      {"clip.GIF", "clip", "clip.GIF"},
      {"clip.webp", "clip", "clip.webp"},
      {"clip.WEBP", "clip", "clip.WEBP"},
      {"clip.gif.gif", "clip.gif", "clip"},
      {"my.gifts.gif", "my.gifts", "myts"},
      {"clip.Gif", "clip.Gif", "clip.Gif"},
      {"clip", "clip", "clip"},
      {"bad\xff.gif", "unknown", "unknown"},
  };
  // The digest is cut from the generated name itself, so this loop pins the stems and the fact
  // that both names carry the same 32 digits. The digest's own value is pinned by the literal
  // above.
  for (const auto& c : cases) {
    const std::string path = std::string("/lib/") + c.name;
    const std::string digest = preview_file_name(path).substr(0, 32);
    EXPECT_EQ(preview_file_name(path), digest + "-" + c.generated_stem + ".png") << c.name;
    EXPECT_EQ(legacy_preview_file_name(path), digest + "-" + c.looked_up_stem + ".png") << c.name;
  }
  // Same stem, different digest: the path text decides.
  EXPECT_NE(preview_file_name("/x/bad\xff.gif"), preview_file_name("/y/bad\xfe.gif"));
  // A slash at the end of the folder must not be doubled: these texts are compared and logged as
  // plain strings, where "/p//n.png" would be a different path.
  EXPECT_EQ(join_path("/p/", "n.png"), "/p/n.png");
  EXPECT_EQ(join_path("/p", "n.png"), "/p/n.png");
}

// Encodes a GIF with known pixels, renders it while standard error is captured, then checks three
// results apart: the returned path, the exact log lines, and each pixel of the PNG read back from
// disk.
TEST(GeneratePreview, WritesTheFirstFrameOnTheFullTransparentScreen) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.path() / "previews");
  // A 6x4 interlaced frame with a local palette at (3, 2) on a 12x8 screen; index 2 is
  // transparent. A second, full-screen frame must not show in the preview.
  std::vector<std::uint8_t> indices = test::noise_indices(24, 5, 3);
  GifSpec spec{.width = 12, .height = 8};
  // The frame needs 6 times 4, that is 24, indices. They are given in display order although the
  // frame is interlaced, so a preview that left the rows in their stored order would fail the
  // pixel loop below.
  spec.frames = {{.left = 3,
                  .top = 2,
                  .width = 6,
                  .height = 4,
                  .delay_cs = 5,
                  .transparent_index = 2,
                  .interlaced = true,
                  .local_palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {1, 1, 1}},
                  .indices = indices},
                 {.delay_cs = 5, .fill = 3}};
  const std::string source = dir / "clip.gif";
  test::write_file(source, test::encode_gif(spec).bytes);

  testing::internal::CaptureStderr();
  const auto preview = generate_preview(source, dir / "previews");
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(preview) << preview.error();
  // The name depends on the full source path, which lies in a fresh temporary folder, so it has to
  // be computed here and cannot be a literal.
  const std::string expected_path = dir / ("previews/" + preview_file_name(source));
  EXPECT_EQ(*preview, expected_path);
  // Comparing the whole list pins the order and also rules out extra lines. The path is bare in
  // the first line and quoted in the later ones that carry one.
  EXPECT_EQ(lines(log),
            (std::vector<std::string>{
                "[IndexerAgent] generate_preview called for: " + source,
                "[IndexerAgent] Preview path will be: \"" + expected_path + "\"",
                "[IndexerAgent] Generating new preview...",
                "[IndexerAgent] Extracting first frame from: \"" + source + "\"",
                "[IndexerAgent] Successfully saved preview to: \"" + expected_path + "\"",
            }));

  const Png png = read_png(*preview);
  // The size must be that of the screen, 12 by 8, and not that of the 6 by 4 frame. These are hard
  // assertions because the loop below indexes the pixel buffer on the strength of them.
  ASSERT_EQ(png.width, 12u);
  ASSERT_EQ(png.height, 8u);
  // Must stay equal to the frame's local palette above, as the expected colours are looked up
  // here.
  const std::uint8_t palette[4][3] = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {1, 1, 1}};
  for (std::uint32_t y = 0; y < 8; ++y) {
    for (std::uint32_t x = 0; x < 12; ++x) {
      // Rows follow each other without padding, four bytes to a pixel: the pixel at x 4, y 3
      // starts at (3 * 12 + 4) * 4 = 160.
      const std::uint8_t* px = &png.rgba[(y * 12 + x) * 4];
      // Pixels outside the frame, and those with index 2, must be zero in colour as well as in
      // alpha; a palette colour left behind under zero alpha would fail.
      std::array<std::uint8_t, 4> want{0, 0, 0, 0};
      if (x >= 3 && x < 9 && y >= 2 && y < 6) {
        // Screen coordinates minus the frame's offset give the position in the frame: x 4, y 3
        // becomes column 1 of row 1, index 1 * 6 + 1 = 7.
        const std::uint8_t index = indices[(y - 2) * 6 + (x - 3)];
        if (index != 2) want = {palette[index][0], palette[index][1], palette[index][2], 255};
      }
      EXPECT_EQ((std::array<std::uint8_t, 4>{px[0], px[1], px[2], px[3]}), want)
          << "at " << x << "," << y;
    }
  }
  EXPECT_EQ(files_in(dir.path() / "previews").size(), 1u);  // no temporary file left
}

// The source does not exist, so success is possible only if the look for an existing preview comes
// before the source is opened.
TEST(GeneratePreview, ReusesAnExistingPreviewWithoutOpeningTheSource) {
  test::TempDir dir;
  const std::string previews = dir / "previews";
  std::filesystem::create_directory(previews);
  const std::string source = dir / "gone.gif";  // never created
  const std::string existing = previews + "/" + preview_file_name(source);
  // Three bytes that are no PNG: the file's presence alone decides on reuse, and its content is
  // not examined.
  test::write_file(existing, std::vector<std::uint8_t>{'o', 'l', 'd'});

  testing::internal::CaptureStderr();
  const auto preview = generate_preview(source, previews);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(preview);
  EXPECT_EQ(*preview, existing);
  // This must be the last line, so nothing about extracting or saving may follow it.
  EXPECT_EQ(lines(log).back(), "[IndexerAgent] Preview already exists, skipping generation");
  // The old bytes must still be there; a preview rendered again would have replaced them.
  EXPECT_EQ(test::read_file(existing), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
}

// The preview goes into the same folder as the source here, which works because the two names
// differ.
TEST(GeneratePreview, WebpPreviewIsTheFirstFrameOfTheCanvas) {
  test::TempDir dir;
  const std::string source = dir / "anim.webp";
  test::write_file(
      source, test::encode_animated_webp(
                  {.width = 5, .height = 3, .frames = {{.r = 10, .g = 20, .b = 30}, {.r = 200}}}));
  testing::internal::CaptureStderr();
  const auto preview = generate_preview(source, dir.path().string());
  // The text is not needed, but the call is: it ends the capture, and GoogleTest allows one
  // capture of standard error at a time.
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(preview) << preview.error();
  const Png png = read_png(*preview);
  ASSERT_EQ(png.width, 5u);
  ASSERT_EQ(png.height, 3u);
  // One pixel is enough to tell the frames apart: red is 10 in the first and 200 in the second.
  // Alpha must come out as 255.
  EXPECT_EQ((std::vector<std::uint8_t>(png.rgba.begin(), png.rgba.begin() + 4)),
            (std::vector<std::uint8_t>{10, 20, 30, 255}));
}

// The failing cases share one previews folder, so the single check after the loop shows that no
// attempt left a finished or a temporary file there.
TEST(GeneratePreview, FailuresAnswerTheCauseAndLeaveNoFile) {
  test::TempDir dir;
  const std::string previews = dir / "previews";
  std::filesystem::create_directory(previews);
  // A screen size and no frames: the header can be read, yet there is nothing to render.
  GifSpec header_only{.width = 4, .height = 4};
  test::write_file(dir / "empty.gif", test::encode_gif(header_only).bytes);
  GifSpec one{.width = 4, .height = 4};
  one.frames = {{.indices = test::noise_indices(16, 1)}};
  auto corrupt = test::encode_gif(one);
  // The damaged frame is the only one, so no frame can be decoded at all and the expected message
  // is the same as for the file without frames.
  test::corrupt_frame(corrupt, 0, test::GifCorruption::kInvalidCode);
  test::write_file(dir / "corrupt.gif", corrupt.bytes);
  test::write_file(dir / "text.gif", std::vector<std::uint8_t>{'n', 'o', 'p', 'e'});
  // The bytes are a valid animated WebP, but the space after the ending means the name does not
  // end in ".webp". Failure is expected all the same, so the name and not the content picks the
  // decoder.
  test::write_file(dir / "anim.webp ",
                   test::encode_animated_webp({.width = 4, .height = 4, .frames = {{}, {.r = 1}}}));
  // Encoded anew from the same description, so this source is intact. Its case fails because of
  // the target folder, which generate_preview is expected not to create.
  test::write_file(dir / "fine.gif", test::encode_gif(one).bytes);
  const struct {
    std::string source;
    std::string folder;
    std::optional<std::string> error;  // none: any non-empty message
  } cases[] = {
      {dir / "empty.gif", previews, "No frames found in GIF"},
      {dir / "corrupt.gif", previews, "No frames found in GIF"},
      {dir / "text.gif", previews, {}},
      {dir / "missing.gif", previews, "No such file or directory (os error 2)"},
      {dir / "anim.webp ", previews, {}},
      {dir / "fine.gif", dir / "no-such-folder", "No such file or directory (os error 2)"},
  };
  testing::internal::CaptureStderr();
  for (const auto& c : cases) {
    const auto preview = generate_preview(c.source, c.folder);
    ASSERT_FALSE(preview) << c.source;
    // Exact texts are compared where the table gives one; elsewhere the message is left open and
    // just has to be non-empty.
    if (c.error) {
      EXPECT_EQ(preview.error(), *c.error) << c.source;
    }
    EXPECT_FALSE(preview.error().empty());
  }
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(files_in(previews).empty());
}

TEST(GeneratePreview, AWriteFailingMidwayLeavesNoPartialFile) {
  test::TempDir dir;
  GifSpec big{.width = 400, .height = 400};
  // Noise compresses badly, so the PNG of 400 by 400 pixels is far larger than the 4096 bytes
  // allowed below. A plain fill might fit and the write would then succeed.
  big.frames = {{.indices = test::noise_indices(160000, 9)}};
  const std::string source = dir / "big.gif";
  // The source has to be written before the limit is lowered, as the limit holds for each file
  // this process writes.
  test::write_file(source, test::encode_gif(big).bytes);
  const std::string previews = dir / "previews";
  std::filesystem::create_directory(previews);

  // Files may grow to 4 KiB only: the PNG encoder's writes fail partway through.
  rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // The default action of SIGXFSZ ends the process. With the signal ignored, a write past the
  // limit returns an error instead, which is the path under test.
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  // Starting from the saved values keeps the hard limit as it was and lowers the soft one alone.
  // An unprivileged process could not raise the hard limit again afterwards.
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The captured log goes to a file as well and falls under the same 4096 bytes; the few lines of
  // one preview fit.
  testing::internal::CaptureStderr();
  const auto preview = generate_preview(source, previews);
  const std::string log = testing::internal::GetCapturedStderr();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);

  // Checked after the limit and the signal handler are restored, so a failed assertion that leaves
  // the test early does not hand them on to later tests.
  ASSERT_FALSE(preview);
  EXPECT_FALSE(preview.error().empty());
  EXPECT_TRUE(files_in(previews).empty());
  EXPECT_EQ(log.find("Successfully saved"), std::string::npos);
  // The next attempt renders afresh instead of reusing a broken file.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(generate_preview(source, previews).has_value());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Successfully saved"), std::string::npos);
}

// Table of files with the expected answer and log line. An empty answer means that nothing could
// be determined, which is kept apart from false.
TEST(Transparency, FirstFrameOnTheScreenDecides) {
  test::TempDir dir;
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::optional<bool> expected;
    std::string log;  // the line written, if any ("{}" stands for the quoted path)
  };
  std::vector<Case> cases;
  const auto gif = [](GifSpec spec) { return test::encode_gif(spec).bytes; };
  cases.push_back({"opaque.gif", gif({.width = 4, .height = 4, .frames = {{}}}), false, ""});
  // The frame is 3 wide on a screen 4 wide, so the last column stays uncovered and counts as
  // transparent although the frame has no transparent index.
  cases.push_back({"smaller.gif",
                   gif({.width = 4, .height = 4, .frames = {{.width = 3, .height = 4}}}), true,
                   ""});
  cases.push_back({"transparent-index-used.gif",
                   gif({.width = 4, .height = 4, .frames = {{.transparent_index = 1}}}), true, ""});
  // Differs from the case before it in the index alone: 1 occurs among the default frame's pixels
  // and 5 does not. Declaring a transparent index is therefore not enough; a pixel must use it.
  cases.push_back({"transparent-index-unused.gif",
                   gif({.width = 4, .height = 4, .frames = {{.transparent_index = 5}}}), false,
                   ""});
  cases.push_back({"later-frames-transparent.gif",
                   gif({.width = 4,
                        .height = 4,
                        .frames = {{}, {.width = 1, .height = 1, .transparent_index = 1}}}),
                   false, ""});
  cases.push_back({"no-frames.gif",
                   gif({.width = 4, .height = 4}),
                   {},
                   "[IndexerAgent] No frames found in GIF: {}"});
  {
    auto broken = test::encode_gif({.width = 4, .height = 4, .frames = {{}}});
    test::corrupt_frame(broken, 0, test::GifCorruption::kEarlyEndCode);
    // A tiny file that asks for a huge canvas: 65535 * 65535 pixels at four bytes each are about
    // 17 GB. The size has to be refused, with the reason in the log.
    cases.push_back(
        {"huge-screen.gif",
         test::encode_gif({.width = 65535, .height = 65535, .frames = {{.width = 1, .height = 1}}})
             .bytes,
         {},
         "[IndexerAgent] Failed to extract frame for transparency detection: {} - "
         "screen exceeds the memory limit"});
    // The expected line stops after the dash, which leaves the decoder's wording open. Unlike the
    // preview, which reports a damaged sole frame as no frames found, this operation reports a
    // failed extraction.
    cases.push_back({"corrupt-first.gif",
                     broken.bytes,
                     {},
                     "[IndexerAgent] Failed to extract frame for transparency detection: {} - "});
  }
  cases.push_back({"text.gif",
                   {'h', 'i'},
                   {},
                   "[IndexerAgent] Failed to decode GIF for transparency detection: {} - "});
  cases.push_back({"opaque.webp",
                   test::encode_animated_webp({.width = 4, .height = 4, .frames = {{}, {.r = 1}}}),
                   false, ""});
  cases.push_back(
      {"alpha.webp",
       test::encode_animated_webp({.width = 4, .height = 4, .frames = {{.a = 128}, {.r = 1}}}),
       true, ""});
  // An unreadable WebP gives no answer and no log line, whereas unreadable GIFs are logged.
  cases.push_back({"garbage.webp", {'R', 'I', 'F', 'F'}, {}, ""});
  // With an ending other than ".webp" the bytes go to the GIF decoder, even though they are a
  // valid WebP.
  cases.push_back({"webp-named.png",
                   test::encode_animated_webp({.width = 4, .height = 4, .frames = {{}, {.r = 1}}}),
                   {},
                   "[IndexerAgent] Failed to decode GIF for transparency detection: {} - "});
  // Runs before the last case is added, so "missing.gif" is in the table but not on disk.
  for (const auto& c : cases) test::write_file(dir / c.name, c.bytes);
  cases.push_back({"missing.gif",
                   {},
                   {},
                   "[IndexerAgent] Failed to open file for transparency detection: {} - No such "
                   "file or directory"});
  for (const auto& c : cases) {
    const std::string path = dir / c.name;
    testing::internal::CaptureStderr();
    const auto result = detect_transparency(path);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, c.expected) << c.name;
    std::string want = c.log;
    if (const auto at = want.find("{}"); at != std::string::npos) {
      want.replace(at, 2, "\"" + path + "\"");
    }
    // An empty text needs its own branch, because it is a prefix of every log and the prefix test
    // below would then pass whatever was written.
    if (want.empty()) {
      EXPECT_EQ(log, "") << c.name;
    } else {
      // True only when the log starts with the expected text, so a cause may follow the dash. The
      // line count then makes sure nothing else was logged.
      EXPECT_EQ(log.rfind(want, 0), 0u) << c.name << ": " << log;
      EXPECT_EQ(lines(log).size(), 1u) << c.name;
    }
  }
}

// Runs the three operations separately for each file, then again through one probe, and compares
// results and log. The order metadata, preview, transparency must be the same in both halves,
// since the logs are compared as whole texts.
TEST(MediaProbe, OneDecodeAnswersLikeTheSingleOperationsWithLinesInCallOrder) {
  test::TempDir dir;
  const std::string previews = dir / "previews";
  std::filesystem::create_directory(previews);
  auto later_corrupt = test::encode_gif(
      {.width = 6, .height = 6, .frames = {{.delay_cs = 4}, {.delay_cs = 4, .fill = 2}}});
  // The first frame stays intact and the second is cut off within its data, so the operations that
  // need one frame and those that read all of them may answer differently; the probe has to match
  // each.
  test::corrupt_frame(later_corrupt, 1, test::GifCorruption::kTruncateInData);
  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files = {
      {"a.gif",
       test::encode_gif(
           {.width = 6, .height = 6, .frames = {{.width = 2, .delay_cs = 4}, {.delay_cs = 4}}})
           .bytes},
      {"later-corrupt.gif", later_corrupt.bytes},
      {"empty.gif", test::encode_gif({.width = 6, .height = 6}).bytes},
      {"b.webp",
       test::encode_animated_webp({.width = 6, .height = 6, .frames = {{.a = 10}, {.r = 1}}})},
      {"text.gif", {'x'}},
      {"huge-screen.gif",
       test::encode_gif({.width = 65535, .height = 65535, .frames = {{.width = 1, .height = 1}}})
           .bytes},
  };
  for (const auto& [name, bytes] : files) {
    const std::string path = dir / name;
    test::write_file(path, bytes);
    testing::internal::CaptureStderr();
    const MediaMetadata metadata = extract_media_metadata(path);
    const auto preview = generate_preview(path, previews);
    const auto transparency = detect_transparency(path);
    const std::string separate_log = testing::internal::GetCapturedStderr();
    // Without this the probe would find the preview just written and take the reuse path, and its
    // log would differ.
    std::filesystem::remove_all(previews);
    std::filesystem::create_directory(previews);

    testing::internal::CaptureStderr();
    // Created inside the capture, so lines written while the file is opened or decoded count in
    // the comparison too.
    MediaProbe probe(path);
    EXPECT_EQ(probe.metadata(), metadata) << name;
    // Compares the path on success and the error text on failure, so failing files are covered by
    // the same line.
    EXPECT_EQ(probe.generate_preview(previews), preview) << name;
    EXPECT_EQ(probe.detect_transparency(), transparency) << name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), separate_log) << name;
    std::filesystem::remove_all(previews);
    std::filesystem::create_directory(previews);
  }
}

}  // namespace
}  // namespace pel::agents::indexer
