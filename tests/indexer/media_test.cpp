// Media type, support test and metadata of GIF and WebP files.

#include "agents/indexer/media.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "agents/indexer/media_probe.hpp"
#include "agents/indexer/webp_decoder.hpp"
#include "support/media_fixtures.hpp"
#include "temp_dir.hpp"

namespace pel::agents::indexer {
namespace {

using test::GifCorruption;
using test::GifFrame;
using test::GifSpec;

// Only the path text is judged; no file is created here. A no-break space around the extension is
// trimmed like a plain one, a trailing slash is ignored, and a name that is nothing but ".gif" has
// no extension. A byte that is not valid UTF-8 inside the extension leaves the file without a
// type.
TEST(MediaFileType, FollowsTheTrimmedCaseInsensitiveExtension) {
  const struct {
    const char* path;
    std::optional<std::string_view> type;
  } cases[] = {
      {"/x/clip.gif", "gif"},
      {"/x/clip.GIF", "gif"},
      {"/x/clip.Gif", "gif"},
      {"/x/clip.gif ", "gif"},
      {"/x/clip.\u00a0webp", "webp"},
      {"/x/a.WebP", "webp"},
      {"/x/clip.jpeg", {}},
      {"/x/clip", {}},
      {"/x/.gif", {}},
      {"/x/clip.", {}},
      {"/x/clip.gif/", "gif"},
      {"/x/clip.gif/..", {}},
      {"/x/clip.g\xffif", {}},
      {"/x/clip.gifs", {}},
      {"/x/my.gif.png", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(media_file_type(c.path), c.type) << c.path;
}

// A .gif name is enough: a text file and a missing file both pass. A .webp file must exist and
// hold both tags, ANIM and ANMF, in either order and at any offset, even without a RIFF header;
// under another extension the same bytes do not count.
TEST(SupportTest, AcceptsGifNamesAndOnlyAnimatedWebp) {
  test::TempDir dir;
  // Returns the path so that a row of the table below can create its file and name it in one
  // expression.
  const auto write = [&](const std::string& name, std::string_view bytes) {
    test::write_file(dir / name,
                     {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    return dir / name;
  };
  const auto animated =
      test::encode_animated_webp({.width = 8, .height = 8, .frames = {{.r = 10}, {.r = 200}}});
  const auto still = test::encode_still_webp(8, 8, {});
  test::write_file(dir / "anim.webp", animated);
  test::write_file(dir / "still.webp", still);
  const struct {
    std::string path;
    bool supported;
  } cases[] = {
      {write("not-a-gif.gif", "hello"), true},
      {dir / "missing.gif", true},
      {write("only-anim.webp", "RIFF....WEBPANIM"), false},
      {write("only-anmf.webp", "RIFF....WEBPANMF"), false},
      {write("three.webp", "ANI"), false},
      {write("both-anywhere.webp", "xxANMFyyyANIM"), true},
      {write("both-anywhere.txt", "xxANMFyyyANIM"), false},
      {dir / "anim.webp", true},
      {dir / "still.webp", false},
      {dir / "missing.webp", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_supported_media_file(c.path), c.supported) << c.path;
}

TEST(SupportTest, TagsSplitAcrossReadChunksAreFound) {
  test::TempDir dir;
  // 65,534 filler bytes put "AN" at the end of the first 65,536 and "IM" at the start of the next.
  // A search that looked at each chunk by itself would miss the tag, and ANMF, which lies wholly
  // in the second chunk, is not enough alone.
  std::string bytes(64 * 1024 - 2, 'x');
  bytes += "ANIM";  // straddles the first 64 KiB chunk
  bytes += std::string(100, 'y') + "ANMF";
  test::write_file(dir / "split.webp",
                   {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  EXPECT_TRUE(is_supported_media_file(dir / "split.webp"));
}

// Both names end in .webp because a .gif name is accepted without a look at the file, so it would
// not show whether the file type is checked before opening.
TEST(SupportTest, NeverOpensFifosOrFolders) {
  test::TempDir dir;
  // Opening a FIFO for reading without a writer would block this test forever.
  ASSERT_EQ(::mkfifo((dir / "pipe.webp").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.path() / "folder.webp");
  EXPECT_FALSE(is_supported_media_file(dir / "pipe.webp"));
  EXPECT_FALSE(is_supported_media_file(dir / "folder.webp"));
}

// The result for a file that reads to its end. A count or duration of 0 is a real answer here,
// distinct from the unset fields of size_only.
MediaMetadata full(std::uint32_t w, std::uint32_t h, std::uint32_t frames, std::uint32_t ms) {
  return {w, h, frames, ms};
}
// The result when the size is known but the frames could not be counted, or are not counted for
// this format.
MediaMetadata size_only(std::uint32_t w, std::uint32_t h) { return {w, h, {}, {}}; }

// Each frame covers the 20 x 10 screen, hence 200 indices. The delays of 10, 0 and 5 hundredths of
// a second add up to 150 ms. Several cases damage a copy of this file.
test::EncodedGif three_frames() {
  GifSpec spec{.width = 20, .height = 10};
  spec.frames = {{.delay_cs = 10, .indices = test::noise_indices(200, 1)},
                 {.delay_cs = 0, .indices = test::noise_indices(200, 2)},
                 {.delay_cs = 5, .indices = test::noise_indices(200, 3)}};
  return test::encode_gif(spec);
}

// Three outcomes are possible: everything, when the whole file reads; the screen size alone, when
// damage or a limit stops the frames; and nothing, when the header itself is incomplete.
TEST(GifMetadata, CountsFramesAndSumsDelaysOrFallsBackToTheScreenSize) {
  test::TempDir dir;
  struct Case {
    std::string name;
    test::EncodedGif gif;
    MediaMetadata expected;
  };
  std::vector<Case> cases;
  cases.push_back({"delays", three_frames(), full(20, 10, 3, 150)});
  {
    GifSpec spec{.width = 7, .height = 5};
    // Frames without a delay still count, and add 0 ms instead of leaving the duration unset.
    spec.frames = {{}, {.fill = 2}};  // no Graphic Control Extensions
    cases.push_back({"no-gce", test::encode_gif(spec), full(7, 5, 2, 0)});
  }
  {
    GifSpec spec{.width = 30, .height = 20};
    // The 90 indices fill 10 x 9 pixels and take two values, to match the two-entry local palette.
    // The expected size is still the 30 x 20 screen, not the frame, and the delays give (2 + 3) x
    // 10 = 50 ms.
    spec.frames = {{.left = 3,
                    .top = 4,
                    .width = 10,
                    .height = 9,
                    .delay_cs = 2,
                    .interlaced = true,
                    .local_palette = {{1, 2, 3}, {4, 5, 6}},
                    .indices = test::noise_indices(90, 7, 2)},
                   {.delay_cs = 3, .transparent_index = 0, .interlaced = true}};
    cases.push_back({"offsets-interlace-local", test::encode_gif(spec), full(30, 20, 2, 50)});
  }
  {
    GifSpec spec{.width = 9, .height = 9};
    // An animation of no frames is a complete reading, so the count is 0 and not unset.
    cases.push_back({"no-frames", test::encode_gif(spec), full(9, 9, 0, 0)});
  }
  for (auto kind :
       {GifCorruption::kTruncateInData, GifCorruption::kInvalidCode, GifCorruption::kEarlyEndCode,
        GifCorruption::kDataTerminatedEarly, GifCorruption::kBadIntroducer}) {
    auto gif = three_frames();
    // Frame 1 is the second of three. The intact first frame does not earn a partial count: one
    // bad frame withholds both the count and the duration.
    test::corrupt_frame(gif, 1, kind);
    cases.push_back(
        {"later-frame-" + std::to_string(static_cast<int>(kind)), gif, size_only(20, 10)});
  }
  {
    auto gif = three_frames();
    // All three frames are whole here, yet without the trailer the file does not count as
    // complete.
    test::truncate(gif, gif.layout.trailer);  // no trailer
    cases.push_back({"no-trailer", gif, size_only(20, 10)});
    auto header_only = three_frames();
    // The signature and screen descriptor take 13 bytes, so the size is present in full; it is
    // still not reported, because the colour table that belongs to the header is cut after 7
    // bytes.
    test::truncate(header_only, 20);  // inside the global colour table
    cases.push_back({"cut-in-header", header_only, {}});
  }
  {
    GifSpec spec{.width = 4, .height = 4};
    spec.frames = {{}};
    auto gif = test::encode_gif(spec);
    // Missing colours do not stop the count: the decoder draws such a frame with a table of its
    // own.
    test::remove_global_palette(gif);
    cases.push_back({"no-colour-table", gif, full(4, 4, 1, 0)});
  }
  {
    // 3535 x 3535 x 4 bytes is just under the 50,000,000-byte frame limit, 3536 just over.
    GifSpec under{.width = 3535, .height = 3535};
    under.frames = {{.delay_cs = 1}};
    cases.push_back({"frame-under-limit", test::encode_gif(under), full(3535, 3535, 1, 10)});
    GifSpec over{.width = 3536, .height = 3536};
    over.frames = {{.delay_cs = 1}};
    cases.push_back({"frame-over-limit", test::encode_gif(over), size_only(3536, 3536)});
  }
  {
    // A screen whose canvas would pass 512 MiB: no picture can be made, but the frames count.
    GifSpec huge{.width = 65535, .height = 65535};
    // The single frame needs 4 bytes, which shows that the frame limit goes by the frame's own
    // size; the screen would need about 16 GiB.
    huge.frames = {{.width = 1, .height = 1, .delay_cs = 3}};
    cases.push_back({"huge-screen", test::encode_gif(huge), full(65535, 65535, 1, 30)});
  }
  for (const auto& c : cases) {
    const std::string path = dir / (c.name + ".gif");
    test::write_file(path, c.gif.bytes);
    EXPECT_EQ(extract_media_metadata(path), c.expected) << c.name;
  }
}

TEST(GifMetadata, TotalDelayWrapsAt32Bits) {
  // 65535 cs is 655,350 ms; 6554 such frames pass 2^32 ms.
  GifSpec spec{.width = 1, .height = 1};
  // 6554 is the smallest count that wraps: 6553 frames give 4,294,508,550 ms, still below 2^32 =
  // 4,294,967,296.
  spec.frames.assign(6554, GifFrame{.delay_cs = 65535});
  test::TempDir dir;
  test::write_file(dir / "long.gif", test::encode_gif(spec).bytes);
  // The product is formed in 64 bits as 4,295,163,900, and the cast keeps it modulo 2^32, which
  // leaves 196,604 ms.
  const std::uint32_t wrapped = static_cast<std::uint32_t>(6554ull * 655350ull);
  EXPECT_EQ(extract_media_metadata(dir / "long.gif"), full(1, 1, 6554, wrapped));
}

// The name picks the route before the content matters. WebP files report their size but no frame
// count, even for this animation of three frames.
TEST(MediaMetadata, NonGifFilesAndUnreadableFilesGiveOnlyWhatTheirRouteAllows) {
  test::TempDir dir;
  const auto animated = test::encode_animated_webp(
      {.width = 12, .height = 7, .frames = {{.r = 1}, {.r = 2}, {.r = 3}}});
  test::write_file(dir / "anim.webp", animated);
  test::write_file(dir / "anim.WEBP", animated);
  test::write_file(dir / "anim.webp ", animated);
  test::write_file(dir / "garbage.webp", std::vector<std::uint8_t>(50, 7));
  // A well-formed GIF under a .png name, which must give nothing.
  test::write_file(dir / "clip.png", three_frames().bytes);
  test::write_file(dir / "text.gif", std::vector<std::uint8_t>{'h', 'i'});
  const struct {
    std::string path;
    MediaMetadata expected;
  } cases[] = {
      {dir / "anim.webp", size_only(12, 7)},
      {dir / "anim.WEBP", size_only(12, 7)},
      {dir / "anim.webp ", {}},  // type "webp", but no decoder for the untrimmed extension
      {dir / "garbage.webp", {}},
      {dir / "clip.png", {}},
      {dir / "text.gif", {}},
      {dir / "missing.gif", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_media_metadata(c.path), c.expected) << c.path;
}

// Bytes this process has read so far, by any read call (the kernel's count).
std::uint64_t bytes_read_so_far() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  // Each line of this file is a name with its colon, then a number, so two extractions take one
  // line. The count includes reads served from the page cache.
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

// The most memory this process has held at once so far, in bytes.
std::uint64_t peak_memory_so_far() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // ru_maxrss is in KiB
}

// One WebP file with its expected answers: whether the support test accepts it, which holds for
// the animated ones, and whether transparency is detected.
struct WebpCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  bool supported;
  bool transparent;
};

// Animated and still, lossless and lossy, with and without alpha: 9 x 7 pixels each.
std::vector<WebpCase> webp_cases() {
  return {
      {"animated lossless",
       test::encode_animated_webp(
           {.width = 9, .height = 7, .frames = {{.a = 100}, {.r = 7}, {.g = 9}}}),
       true, true},
      {"animated lossy",
       test::encode_animated_webp(
           {.width = 9, .height = 7, .frames = {{.r = 7}, {.g = 9}}, .lossless = false}),
       true, false},
      {"still lossless", test::encode_still_webp(9, 7, {.a = 100}), false, true},
      {"still lossy with alpha", test::encode_still_webp(9, 7, {.a = 100}, false), false, true},
      {"still lossy", test::encode_still_webp(9, 7, {}, false), false, false},
  };
}

TEST(WebpReads, TheFirstFrameFromTheFilesStartIsTheWholeFilesFirstFrame) {
  for (const auto& c : webp_cases()) {
    const std::string whole(c.bytes.begin(), c.bytes.end());
    // Acts like reading a file: a range that crosses the end comes back short, and one beyond it
    // comes back empty. The offset check is needed because substr throws when the offset is past
    // the end.
    const webp::ReadAt read_at = [&](std::uint64_t offset, std::size_t n) {
      return std::expected<std::string, std::string>(offset < whole.size() ? whole.substr(offset, n)
                                                                           : std::string());
    };
    // Two layers: the outer one fails when a read fails, the inner one is empty when no first
    // frame is found. Both must hold before the offset is used.
    const auto end = webp::first_frame_end(read_at);
    ASSERT_TRUE(end && *end) << c.name;
    EXPECT_LE(**end, whole.size()) << c.name;
    if (c.supported) {
      EXPECT_LT(**end, whole.size()) << c.name << ": later frames are not needed";
    }
    // The decoder gets just the bytes before that offset, so an end set too early would show up as
    // a failure or as different pixels.
    const auto from_start = webp::first_frame_of_start(whole.substr(0, **end));
    const auto reference = webp::first_frame(c.bytes);
    ASSERT_TRUE(from_start && reference) << c.name;
    EXPECT_EQ(
        std::tuple(from_start->image.width, from_start->image.height, from_start->image.pixels),
        std::tuple(reference->image.width, reference->image.height, reference->image.pixels))
        << c.name;
  }
  // No container, or chunks that lead to no frame: nothing to go by.
  for (const std::string& bytes : {std::string("GIF89a"), std::string("RIFF\x04\0\0\0WEBP", 12)}) {
    const webp::ReadAt read_at = [&](std::uint64_t offset, std::size_t n) {
      return std::expected<std::string, std::string>(offset < bytes.size() ? bytes.substr(offset, n)
                                                                           : std::string());
    };
    // Demands reads that succeed and find no frame, not an error. In the second input the RIFF
    // length of 4 covers the word WEBP and no chunk.
    EXPECT_EQ(webp::first_frame_end(read_at), std::nullopt);
  }
}

TEST(WebpReads, SparseGiantsCostOnlyWhatTheAnswerNeeds) {
  // Each file twice, once followed by a sparse 4 GiB: a WebP names its own size, and what follows
  // is never read for its size, preview or transparency. The support test of a file without both
  // tags looks at every byte that is there, but holes hold none.
  const auto cases = webp_cases();
  test::TempDir dir;
  std::filesystem::create_directory(dir / "previews");
  // Runs every operation on one file, with a single probe for the last three. The preview is
  // compared by its PNG bytes and then deleted, so nothing of it is left for the next file.
  const auto answers = [&](const std::filesystem::path& path) {
    const bool supported = is_supported_media_file(path);
    MediaProbe probe(path);
    const auto metadata = probe.metadata();
    const auto transparency = probe.detect_transparency();
    const auto preview = probe.generate_preview(dir / "previews");
    std::string png;
    if (preview) {
      std::ifstream in(*preview, std::ios::binary);
      png.assign(std::istreambuf_iterator<char>(in), {});
      std::filesystem::remove(*preview);
    }
    return std::tuple(supported, metadata, transparency, png);
  };
  const std::uint64_t peak_before = peak_memory_so_far();
  testing::internal::CaptureStderr();  // the preview log
  for (const auto& c : cases) {
    test::write_file(dir / "small.webp", c.bytes);
    test::write_file(dir / "sparse.webp", c.bytes);
    // Growing the file adds a hole that reads as zeros. The 64-bit operand matters, as 4 << 30
    // does not fit in an int.
    std::filesystem::resize_file(dir / "sparse.webp", std::uint64_t{4} << 30);
    const auto small = answers(dir / "small.webp");
    // Taken after the small file is done, so the difference covers the sparse file alone.
    const std::uint64_t before = bytes_read_so_far();
    const auto sparse = answers(dir / "sparse.webp");
    const std::uint64_t read = bytes_read_so_far() - before;
    // The preview is compared with itself here, so this checks the first three answers; the next
    // line checks that there is a preview at all.
    EXPECT_EQ(small, std::tuple(c.supported, size_only(9, 7), std::optional(c.transparent),
                                std::get<3>(small)))
        << c.name;
    EXPECT_FALSE(std::get<3>(small).empty()) << c.name << ": no preview";
    EXPECT_EQ(sparse, small) << c.name;
    // Reading through the hole would add about 4 GiB to the count, far above this 1 MiB bound.
    EXPECT_LT(read, 1u << 20) << c.name << ": bytes read for the sparse file";
  }
  testing::internal::GetCapturedStderr();
  // The peak spans all the cases together, so holding even one sparse file in memory would break
  // the 64 MiB bound.
  EXPECT_LT(peak_memory_so_far() - peak_before, std::uint64_t{64} << 20) << "bytes held at once";
}

}  // namespace
}  // namespace pel::agents::indexer
