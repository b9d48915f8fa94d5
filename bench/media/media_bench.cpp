// Media benchmark, one run side by side:
//   metadata: our pass vs giflib's DGifSlurp (in process), gifsicle --info and identify (processes)
//   previews: ours vs libvips (first page + vips_pngsave at our zlib level) and convert 'f[0]'
// on a generated corpus of GIFs (100 KB to 10 MB, 10 to 200 frames) and animated WebPs.
//
//   bench_media [corpus folder] [--gifs N] [--webps N] [--process-sample N]

#include <fcntl.h>
#include <gif_lib.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "agents/indexer/media.hpp"
#include "agents/indexer/png_writer.hpp"
#include "agents/indexer/preview.hpp"
#include "agents/indexer/transparency.hpp"
#include "bench/support/timing.hpp"
#include "support/media_fixtures.hpp"

#ifdef PEL_HAVE_VIPS
#include <vips/vips.h>
#endif

namespace fs = std::filesystem;
using pel::bench::Clock;
using pel::bench::run_quietly;
using pel::bench::seconds_since;

namespace {

// Peak resident memory of this process, which Linux reports in KiB. It is a high-water mark that
// never falls, so a later reading also covers every earlier phase, and the place where it is taken
// decides what it measures.
long max_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Sizes spread evenly on a log scale from 100 KB to 10 MB; frame counts from 10 to 200.
void generate_corpus(const fs::path& dir, int gifs, int webps) {
  // The marker's name holds both counts, for example corpus-1000-100, so asking for other counts
  // builds a new corpus. Without a matching marker everything in dir is deleted first, including
  // files the benchmark did not write.
  const fs::path marker = dir / ("corpus-" + std::to_string(gifs) + "-" + std::to_string(webps));
  if (fs::exists(marker)) return;
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::printf("generating %d GIFs and %d WebPs in %s ...\n", gifs, webps, dir.c_str());
  // 16-colour noise costs about 0.62 bytes a pixel in LZW (measured on the generator's output).
  constexpr double kBytesPerPixel = 0.62;
  for (int i = 0; i < gifs; ++i) {
    const double t = gifs > 1 ? static_cast<double>(i) / (gifs - 1) : 0.0;
    // The fractional part sweeps the exponent from 0 towards 1 nearly eight times over the corpus,
    // giving 100 KB at 0, 1 MB at 0.5 and just under 10 MB at the top. Sizes are therefore mixed
    // along the index: of 1000 files, the first 100 already reach about 3.5 MB, which matters
    // because the process tools see only the first files.
    const double target_bytes = 100e3 * std::pow(100.0, std::fmod(t * 7.77, 1.0));
    // 191 is prime, so 191 consecutive files get 191 different frame counts from 10 to 200. File 5
    // gets 10 + 185 = 195 frames, and file 6 wraps round to 10 + 31 = 41.
    const int frames = 10 + (i * 37) % 191;
    const double pixels = target_bytes / frames / kBytesPerPixel;
    // File 0 aims at 100 KB in 10 frames, which is about 16,129 pixels a frame and a side of 127.
    // The largest case, 10 MB in 10 frames, stays near 1270 and so fits the 16-bit fields below.
    const int side = std::max(8, static_cast<int>(std::sqrt(pixels)));
    pel::test::GifSpec spec{.width = static_cast<std::uint16_t>(side),
                            .height = static_cast<std::uint16_t>(side)};
    for (int f = 0; f < frames; ++f) {
      pel::test::GifFrame frame{.delay_cs = static_cast<std::uint16_t>(2 + f % 9)};
      // The seed repeats after seven frames, so frame 7 asks for the same noise as frame 0. The
      // factor 1000 keeps the seeds of different files apart.
      frame.indices = pel::test::noise_indices(static_cast<std::size_t>(side) * side,
                                               static_cast<std::uint32_t>(i * 1000 + f % 7));
      // Every fifth file has a transparent index in its first frame, the one previews are made
      // from, so the corpus holds pictures both with and without transparency.
      if (f == 0 && i % 5 == 0) frame.transparent_index = 3;
      spec.frames.push_back(std::move(frame));
    }
    pel::test::write_file(dir / ("gif-" + std::to_string(i) + ".gif"),
                          pel::test::encode_gif(spec).bytes);
  }
  for (int i = 0; i < webps; ++i) {
    pel::test::WebpSpec spec{.width = 64 + i % 200, .height = 64 + (i * 7) % 200};
    for (int f = 0; f < 10 + i % 20; ++f) {
      // Red changes from frame to frame, and from frame 26 on it wraps past 255 without meeting an
      // earlier value. Odd files are opaque and even ones half transparent.
      spec.frames.push_back({.r = static_cast<std::uint8_t>(f * 10),
                             .g = static_cast<std::uint8_t>(i),
                             .a = static_cast<std::uint8_t>(i % 2 ? 255 : 128)});
    }
    pel::test::write_file(dir / ("webp-" + std::to_string(i) + ".webp"),
                          pel::test::encode_animated_webp(spec));
  }
  // Written last, so a run that stops halfway leaves no marker and the next one starts the corpus
  // again.
  pel::test::write_file(marker, std::vector<std::uint8_t>{});
}

struct SlurpResult {
  std::uint32_t frames = 0, duration_ms = 0;
};

// Reads one file through giflib and adds up its delays. A file that cannot be opened or decoded
// gives zeros, and a frame without a graphics control block counts as a frame but adds no time.
// Delays are in hundredths of a second, hence the factor 10.
SlurpResult giflib_metadata(const std::string& path) {
  int error = 0;
  SlurpResult r;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) return r;
  if (DGifSlurp(gif) == GIF_OK) {
    r.frames = static_cast<std::uint32_t>(gif->ImageCount);
    for (int i = 0; i < gif->ImageCount; ++i) {
      GraphicsControlBlock gcb;
      if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK) r.duration_ms += gcb.DelayTime * 10u;
    }
  }
  DGifCloseFile(gif, &error);
  return r;
}

// The ratio is printed only when a baseline is given. It divides total times, so both must cover
// the same files: 2.0 s against a baseline of 0.5 s prints 4.0x.
void report(const char* what, double seconds, std::size_t files, double baseline_seconds = 0) {
  std::printf("  %-44s %9.3f s  %8.3f ms/file", what, seconds, seconds * 1e3 / files);
  if (baseline_seconds > 0) std::printf("  ours is %.1fx faster", seconds / baseline_seconds);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir = fs::temp_directory_path() / "pel-bench-media";
  int gifs = 1000, webps = 100, process_sample = 100;
  // Switched off by --previews-only, which also keeps giflib's memory out of the peak read after
  // the previews.
  bool metadata = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--gifs" && i + 1 < argc)
      gifs = std::atoi(argv[++i]);
    else if (arg == "--webps" && i + 1 < argc)
      webps = std::atoi(argv[++i]);
    else if (arg == "--process-sample" && i + 1 < argc)
      process_sample = std::atoi(argv[++i]);
    else if (arg == "--previews-only")
      metadata = false;
    else
      dir = arg;
  }
  generate_corpus(dir, gifs, webps);
  std::vector<std::string> gif_paths, webp_paths;
  std::uintmax_t gif_bytes = 0;
  for (int i = 0; i < gifs; ++i) {
    // Paths are rebuilt from the names generate_corpus uses rather than listed from the folder, so
    // index order is fixed and "the first files" are the same in every run.
    gif_paths.push_back((dir / ("gif-" + std::to_string(i) + ".gif")).string());
    gif_bytes += fs::file_size(gif_paths.back());
  }
  for (int i = 0; i < webps; ++i) {
    webp_paths.push_back((dir / ("webp-" + std::to_string(i) + ".webp")).string());
  }
  const std::size_t sample = std::min<std::size_t>(process_sample, gif_paths.size());
  std::printf("corpus: %d GIFs (%.1f MB), %d animated WebPs; process tools on %zu files\n", gifs,
              gif_bytes / 1e6, webps, sample);
  // Warm the page cache so every contender reads from memory.
  {
    std::vector<char> buffer(1 << 20);
    for (const auto& p : gif_paths) {
      const int fd = open(p.c_str(), O_RDONLY);
      while (read(fd, buffer.data(), buffer.size()) > 0) {
      }
      close(fd);
    }
  }

  const long rss_start = max_rss_kib();
  // Starts at the first reading so that the summary still has a figure when the metadata pass is
  // skipped.
  long rss_after_metadata = rss_start;
  auto start = Clock::now();
  if (metadata) {
    std::printf("\nmetadata (frame count and total delay, every frame's data decoded)\n");
    start = Clock::now();
    // Sums frames and milliseconds over all files, to be compared with giflib's sum. File 0 is
    // generated with 10 frames and delays of 56 hundredths in all, so it should add 10 + 560 =
    // 570.
    std::uint64_t check_ours = 0;
    for (const auto& p : gif_paths) {
      const auto m = pel::agents::indexer::extract_media_metadata(p);
      check_ours += m.frame_count.value_or(0) + m.duration_ms.value_or(0);
    }
    const double ours = seconds_since(start);
    // Has to be read before the giflib loop, since DGifSlurp keeps all decoded frames of a file in
    // memory and could raise the peak.
    rss_after_metadata = max_rss_kib();
    report("ours (GIF)", ours, gif_paths.size());

    start = Clock::now();
    std::uint64_t check_giflib = 0;
    for (const auto& p : gif_paths) {
      const auto r = giflib_metadata(p);
      check_giflib += r.frames + r.duration_ms;
    }
    report("giflib DGifSlurp", seconds_since(start), gif_paths.size(), ours);
    if (check_ours != check_giflib) std::printf("  !! results differ from giflib\n");

    // The process tools run on the first files only; time ours on the same files.
    start = Clock::now();
    for (std::size_t i = 0; i < sample; ++i) {
      (void)pel::agents::indexer::extract_media_metadata(gif_paths[i]);
    }
    const double ours_sample = seconds_since(start);
    report("ours on the same files as the processes", ours_sample, sample);
    start = Clock::now();
    for (std::size_t i = 0; i < sample; ++i) run_quietly({"gifsicle", "--info", gif_paths[i]});
    report("gifsicle --info (process)", seconds_since(start), sample, ours_sample);
    start = Clock::now();
    for (std::size_t i = 0; i < sample; ++i) run_quietly({"identify", gif_paths[i]});
    report("ImageMagick identify (process)", seconds_since(start), sample, ours_sample);

    start = Clock::now();
    for (const auto& p : webp_paths) (void)pel::agents::indexer::is_supported_media_file(p);
    report("ours: WebP support test", seconds_since(start), webp_paths.size());
    start = Clock::now();
    for (const auto& p : webp_paths) (void)pel::agents::indexer::extract_media_metadata(p);
    report("ours: WebP metadata", seconds_since(start), webp_paths.size());
  }

  std::printf("\npreviews (first frame, full size RGBA PNG, zlib level %d, no row filter)\n",
              pel::agents::indexer::kPngCompressionLevel);
  const fs::path out = dir / "previews";
  // Gives each contender an empty folder, so that none of them overwrites files left by the one
  // before. It is called before the clock starts.
  const auto fresh_out = [&] {
    fs::remove_all(out);
    fs::create_directories(out);
  };
  fresh_out();
  // Keeps the real stderr so that it can be put back after each silenced pass. Both descriptors
  // stay open because later passes use them again.
  const int saved_stderr = dup(2);
  const int null_fd = open("/dev/null", O_WRONLY);
  dup2(null_fd, 2);  // our diagnostics lines would dominate the timing otherwise
  start = Clock::now();
  std::size_t failures = 0;
  for (const auto& p : gif_paths) {
    failures += !pel::agents::indexer::generate_preview(p, out.string()).has_value();
  }
  const double ours_preview = seconds_since(start);
  dup2(saved_stderr, 2);
  // Read before libvips runs, as it works in this same process and would raise the peak.
  const long rss_after_preview = max_rss_kib();
  report("ours (GIF)", ours_preview, gif_paths.size());
  if (failures) std::printf("  !! %zu previews failed\n", failures);

#ifdef PEL_HAVE_VIPS
  if (VIPS_INIT(argv[0]) == 0) {
    // One thread and no operation cache, so libvips gets no gain from extra cores or from results
    // it has kept.
    vips_concurrency_set(1);
    vips_cache_set_max(0);
    fresh_out();
    start = Clock::now();
    for (std::size_t i = 0; i < gif_paths.size(); ++i) {
      // libvips works on demand, so much of the decoding may happen only while vips_pngsave pulls
      // the pixels. Opening and saving therefore both belong inside the timed loop.
      VipsImage* image = vips_image_new_from_file(gif_paths[i].c_str(), nullptr);
      if (image == nullptr) continue;
      // libvips drops the alpha band of GIFs without transparency; add it back so that both
      // sides write the same 8-bit RGBA picture.
      if (!vips_image_hasalpha(image)) {
        VipsImage* with_alpha = nullptr;
        if (vips_addalpha(image, &with_alpha, nullptr) == 0) {
          // The new image holds its own reference to its input, so ours can be dropped here. If
          // adding the band fails, the original image is kept and saved as it is.
          g_object_unref(image);
          image = with_alpha;
        }
      }
      const std::string target = (out / ("vips-" + std::to_string(i) + ".png")).string();
      vips_pngsave(image, target.c_str(), "compression", pel::agents::indexer::kPngCompressionLevel,
                   "filter", VIPS_FOREIGN_PNG_FILTER_NONE, nullptr);
      g_object_unref(image);
    }
    report("libvips in process (1 thread)", seconds_since(start), gif_paths.size(), ours_preview);
  }
#else
  std::printf("  libvips: not found at build time\n");
#endif
  fresh_out();
  dup2(null_fd, 2);
  start = Clock::now();
  for (std::size_t i = 0; i < sample; ++i) {
    (void)pel::agents::indexer::generate_preview(gif_paths[i], out.string());
  }
  const double ours_preview_sample = seconds_since(start);
  dup2(saved_stderr, 2);
  report("ours on the same files as the process", ours_preview_sample, sample);
  fresh_out();
  start = Clock::now();
  for (std::size_t i = 0; i < sample; ++i) {
    // The [0] picks the first frame. Without it convert would write one PNG for each frame.
    run_quietly(
        {"convert", gif_paths[i] + "[0]", (out / ("im-" + std::to_string(i) + ".png")).string()});
  }
  report("ImageMagick convert 'f.gif[0]' (process)", seconds_since(start), sample,
         ours_preview_sample);

  fresh_out();
  dup2(null_fd, 2);
  start = Clock::now();
  for (const auto& p : webp_paths) (void)pel::agents::indexer::generate_preview(p, out.string());
  const double webp_preview = seconds_since(start);
  dup2(saved_stderr, 2);
  report("ours: WebP previews", webp_preview, webp_paths.size());

  std::printf(
      "\nmemory: peak RSS %ld KiB at start, %ld KiB after our metadata pass, %ld KiB after "
      "our previews (largest file %.1f MB)\n",
      rss_start, rss_after_metadata, rss_after_preview, [&] {
        // The largest GIF in millions of bytes, printed so the peaks can be judged against the
        // biggest input. WebPs are not counted.
        std::uintmax_t m = 0;
        for (const auto& p : gif_paths) m = std::max(m, fs::file_size(p));
        return m / 1e6;
      }());
  fs::remove_all(out);
  return 0;
}
