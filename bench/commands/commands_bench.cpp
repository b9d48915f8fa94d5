// End-to-end command benchmark: what the page waits for, from a command's request to its answer,
// through the real start-up, dispatcher and handlers on the headless shell (no standard input or
// output in between), beside the kernel each command is built on, timed on the same data in the
// same run:
//
//   start-up, then the page's first load_snapshot   one read of the file with the typed reader
//   load_snapshot                                    the same read
//   save_snapshot                                    the typed reader on the same text, plus one
//                                                    durable write of the file (indented text,
//                                                    flushed, renamed)
//   search "" / "cat"                                SearchAgent::search
//   find_duplicates (default rules)                  DuplicateAgent::find_groups on the candidates
//   export_library                                   one durable write of the library
//   import_library (replace)                         read + typed read + one durable write
//   scan_folders                                     find over the same folders (and the
//                                                    walk alone, fast_scan_files, beside it)
//   index_unindexed_files, index_new_gifs_only       the same work on one thread with zlib level 6
//                                                    (how the first indexing ran before)
//
// Libraries of 10,000 and 100,000 items (the organisation benchmark's synthetic items) get real
// files in 100 folders, 1% of them in the application's imports folder, 90% with a preview path;
// the indexing runs use generated GIFs of 120x90 to 400x300 pixels with 3 to 12 frames (flat
// shapes, photos reduced to the palette with error diffusion, and grainy photos, in equal
// parts). Generated data is kept in the
// work folder and reused by later runs. Diagnostics (standard error) go to /dev/null.
//
//   bench_commands [--dir DIR] [--sizes 10000,100000] [--runs N] [--gifs N] [--no-index]

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "agents/duplicate/duplicate_agent.hpp"
#include "agents/indexer/byte_reader.hpp"
#include "agents/indexer/gif_decoder.hpp"
#include "agents/indexer/managed_folders.hpp"
#include "agents/indexer/md5.hpp"
#include "agents/indexer/media_probe.hpp"
#include "agents/indexer/png_writer.hpp"
#include "agents/indexer/preview.hpp"
#include "agents/indexer/walk.hpp"
#include "agents/search/search_agent.hpp"
#include "agents/store/store_agent.hpp"
#include "base/file.hpp"
#include "base/utf8.hpp"
#include "bench/support/timing.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "main/startup.hpp"
#include "platform/app_dirs.hpp"
#include "platform/app_folders.hpp"
#include "platform/desktop/desktop_launcher.hpp"
#include "platform/runtime.hpp"
#include "shells/headless/headless_shell.hpp"
#include "shells/headless/recording_pasteboard.hpp"
#include "support/media_fixtures.hpp"
#include "synthetic_library.hpp"

namespace fs = std::filesystem;
using pel::bench::Clock;
using pel::bench::median;
using pel::bench::median_seconds;
using pel::bench::run_quietly;
using pel::bench::seconds_since;
namespace agents = pel::agents;
namespace indexer = pel::agents::indexer;
namespace platform = pel::platform;
namespace shells = pel::shells;

namespace {

// Ours and the kernel take turns, run by run, so that the disk's flushing of earlier writes
// falls alike on both (for the rows that end in a durable write); answers both medians.
std::pair<double, double> taking_turns(int runs, const std::function<double()>& ours,
                                       const std::function<void()>& kernel) {
  // Each turn runs the command first and the kernel second. The command's callback reports its own
  // time, measured from request to answer, while the kernel is timed here from the outside. The
  // number of runs must be at least one, which main ensures, since a median needs a value.
  std::vector<double> a, b;
  for (int i = 0; i < runs; ++i) {
    a.push_back(ours());
    const auto start = Clock::now();
    kernel();
    b.push_back(seconds_since(start));
  }
  return {median(a), median(b)};
}

// If /proc/loadavg cannot be read, the three strings stay empty and the answer is just two spaces,
// so the report still prints.
std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// A plain write with no flush and no rename, for placeholder files and markers. The parent folder
// must exist already. A file that cannot be opened is skipped silently.
void write_small_file(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  (void)!::write(fd, bytes.data(), bytes.size());
  ::close(fd);
}

// ---------------------------------------------------------------------------------------------
// The program on the headless shell, as the command runner starts it.

// Real time, but the splash fallback's 12-second sleep returns at once, so that a run can end
// without waiting for it.
class NoSleepClock final : public platform::Clock {
 public:
  // Durations measured through this clock stay real; only the sleeping is removed.
  time_point now() const override { return std::chrono::steady_clock::now(); }
  void sleep_for(duration) const override {}
};

// One running application: a headless shell, its state, and a thread that runs the event loop. The
// expected order is construct, start, wait_until_running, then commands. The shell's callbacks and
// the benchmark thread share menus_ and events_, so both are touched only under mutex_.
class Program {
 public:
  // With run_setup_hook false the hook is cleared after install, so the start-up work it would
  // launch does not run beside the timed commands. Clearing it before install would not hold if
  // install sets it.
  explicit Program(bool run_setup_hook) {
    shells::HeadlessOptions options;
    options.start_windows = {{"splashscreen", "splashscreen.html", "", true},
                             {"main", "index.html", "Pel Loma", false}};
    options.version = "1.0.0";
    // The views are copied into strings of our own, because the callback has no claim on the
    // shell's text after it returns.
    options.on_event = [this](std::string_view event, std::string_view payload) {
      std::lock_guard lock(mutex_);
      events_.emplace_back(std::string(event), std::string(payload));
    };
    // Every shell request wakes the waiter, but only set_menu raises the count. The waiter tests
    // the count again on each wake-up, so the extra ones do no harm. A request without a "shell"
    // key reads as an empty string and is not counted.
    options.on_request = [this](const nlohmann::json& request) {
      std::lock_guard lock(mutex_);
      if (request.value("shell", "") == "set_menu") ++menus_;
      changed_.notify_all();
    };
    shell_ = std::make_unique<shells::HeadlessShell>(std::move(options));
    auto pasteboard = std::make_shared<shells::RecordingPasteboard>([](const nlohmann::json&) {});
    state_ = pel::main::make_app_state({.pasteboard = pasteboard,
                                        .launcher = std::make_shared<platform::LinuxLauncher>(),
                                        .clock = std::make_shared<NoSleepClock>(),
                                        .snapshot_path = std::nullopt,
                                        .allow_legacy_fallback = true});
    pel::main::install(*shell_, state_);
    if (!run_setup_hook) shell_->set_setup_hook(nullptr);
  }

  // Starts the event loop (and with it the setup hook); answers at once.
  void start() {
    // run() keeps this thread until quit() is called, which is why it needs one of its own.
    loop_ = std::thread([this] { (void)shell_->run(); });
  }

  // The order matters. Pool tasks may still use the shell and the state, so they finish first;
  // then the loop is told to quit and is joined. Members are destroyed only after that, and
  // destroying a thread that is still joinable would end the process. The joinable test covers a
  // Program that was never started.
  ~Program() {
    platform::task_pool().wait_idle();
    shell_->quit();
    if (loop_.joinable()) loop_.join();
  }

  struct Answer {
    bool ok = false;
    std::string body;
    double seconds = 0;  // from the request to the answer
  };

  // Sends a command and returns at once with a future. The promise is held by a shared pointer
  // because the responder outlives this function. The clock starts after the argument text has
  // been built and handed over, so the caller's preparation is not part of the time.
  std::future<Answer> start_command(const std::string& command, std::string args_json) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    const auto started = Clock::now();
    shell_->invoke({command,
                    {platform::RequestBody::Kind::Json, std::move(args_json)},
                    "main",
                    platform::Responder([promise, started](platform::CommandAnswer a) {
                      // The time is taken before the answer is stored, so moving the body and
                      // waking the waiting thread are not counted.
                      const double s = seconds_since(started);
                      promise->set_value({a.ok, std::move(a.body), s});
                    })});
    return future;
  }

  // Blocks until the answer arrives. A failure is reported on standard output, because main sends
  // standard error to /dev/null, and is cut to 300 characters since a body can be megabytes long.
  // The answer is returned either way.
  Answer invoke(const std::string& command, std::string args_json = "{}") {
    Answer answer = start_command(command, std::move(args_json)).get();
    if (!answer.ok) {
      std::fprintf(stdout, "  %s failed: %.300s\n", command.c_str(), answer.body.c_str());
      std::fflush(stdout);
    }
    return answer;
  }

  // The stored-language task has rebuilt the menu (the setup hook installs it once before).
  void wait_for_language_task() {
    // The count is tested before sleeping, so a menu rebuilt before this call is not missed. The
    // wait ends after 60 seconds even if the second menu never came, and the caller is not told
    // which of the two happened.
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(60), [&] { return menus_ >= 2; });
  }

  // Leaves the list empty, so each call returns only the events since the previous one. The
  // indexing runs rely on this to tell the events of one command from those of the next.
  std::vector<std::pair<std::string, std::string>> take_events() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }

  pel::commands::AppState& state() { return *state_; }
  void wait_until_running() { shell_->wait_until_running(); }

 private:
  std::unique_ptr<shells::HeadlessShell> shell_;
  std::shared_ptr<pel::commands::AppState> state_;
  std::thread loop_;
  // Guards menus_ and events_; changed_ is waited on with it.
  std::mutex mutex_;
  std::condition_variable changed_;
  int menus_ = 0;
  std::vector<std::pair<std::string, std::string>> events_;
};

// ---------------------------------------------------------------------------------------------
// Libraries with real files.

struct Library {
  // The folder list is stored inside the document as well; the separate copy is what scan_folders
  // gets as its argument.
  agents::GifLibrarySnapshot document;
  std::vector<agents::IndexedFolder> folders;
};

// The date is fixed, but the id is new on every call, so two runs give the same folders different
// ids.
agents::IndexedFolder folder_record(std::string path) {
  agents::IndexedFolder folder;
  folder.id = agents::Uuid::new_v4();
  folder.path = std::move(path);
  folder.date_added = agents::Timestamp(1'700'000'000, 0);
  return folder;
}

// The document is built anew on every run, while the files on disk are reused when the marker
// exists. The names must therefore come out the same for the same count, or the items would point
// at files that an earlier run never wrote.
Library make_library(const fs::path& root, const fs::path& app_folder, std::size_t count) {
  pel::bench::LibraryShape shape;
  shape.items = count;
  Library library;
  library.document.gifs = pel::bench::synthetic_library(shape);
  const fs::path files = root / "files";
  const fs::path imports = app_folder / "imports";
  const fs::path previews = app_folder / "previews";
  // The marker is written after the last file. An interrupted run leaves none, so the next run
  // clears the half-filled folder and starts again.
  const bool have_files = fs::exists(root / "files-complete");
  if (!have_files) {
    fs::remove_all(files);
    fs::create_directories(imports);
  }
  // The fixed seed picks the same items for a preview path on every run, which keeps the snapshot
  // comparable between runs.
  std::mt19937 rng(99);
  constexpr std::size_t kFolders = 100;
  // The records are needed even when the files are reused; only creating the folders is skipped.
  for (std::size_t f = 0; f < kFolders; ++f) {
    const fs::path dir = files / ("folder-" + std::to_string(f));
    if (!have_files) fs::create_directories(dir);
    library.folders.push_back(folder_record(dir.string()));
  }
  for (std::size_t i = 0; i < library.document.gifs.size(); ++i) {
    agents::GifItem& item = library.document.gifs[i];
    // The synthetic names' typos may cut a UTF-8 sequence; names from a folder listing reach
    // the library in their lossy UTF-8 form.
    item.file_name = pel::base::to_utf8_lossy(item.file_name);
    item.title = pel::base::to_utf8_lossy(item.title);
    // Items 37, 137, 237 and so on go to the imports folder, which is 100 of 10,000. The others
    // are dealt out by i % 100, so folder-37 stays empty and the other 99 folders get 100 files
    // each at that size.
    const fs::path dir =
        i % 100 == 37 ? imports : files / ("folder-" + std::to_string(i % kFolders));
    item.file_path = (dir / item.file_name).string();
    // Six bytes are enough for a file to be found by its name. There is no picture behind them, so
    // these files cannot serve the indexing runs, which have their own GIFs.
    if (!have_files) write_small_file(item.file_path, "GIF89a");
    // Nine items in ten get a preview path on average. Only the path is recorded; no preview is
    // written here. The draw is made for every item, whether or not files are being created, so
    // that the choice does not depend on the marker.
    if (rng() % 10 != 0) {
      item.preview_path = (previews / indexer::preview_file_name(item.file_path)).string();
    }
  }
  // Must stay after the loop: its presence is what tells the next run that the set is whole.
  if (!have_files) write_small_file(root / "files-complete", "");
  library.document.indexed_folders = library.folders;
  library.document.settings.language = "en";
  return library;
}

// ---------------------------------------------------------------------------------------------
// GIFs for the indexing runs.

std::vector<pel::test::Rgb> palette_of(std::mt19937& rng, int colours) {
  std::vector<pel::test::Rgb> palette;
  for (int i = 0; i < colours; ++i) {
    // A braced list is evaluated from left to right, so the three draws always land in the same
    // channels and the seed alone decides the palette.
    palette.push_back({static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                       static_cast<std::uint8_t>(rng())});
  }
  return palette;
}

// Three kinds of picture: flat shapes on bands (cartoons, screen recordings), a photo reduced to
// the palette with error diffusion, and the same with film grain. Box outlines on top of all.
std::vector<std::uint8_t> picture(std::mt19937& rng, int kind, int w, int h, int colours) {
  // The result holds palette indexes, one byte per pixel, row by row, each below colours. The
  // number of colours must therefore not exceed 256.
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h);
  const int shapes = 3 + static_cast<int>(rng() % 5);
  struct Box {
    int x0, y0, x1, y1, c;
  };
  std::vector<Box> boxes;
  for (int s = 0; s < shapes; ++s) {
    const int x0 = static_cast<int>(rng() % w), y0 = static_cast<int>(rng() % h);
    // A box starts inside the picture but may reach past its right or lower edge. With w = 120, x0
    // can be 119 and the width up to 60, so x1 can be 179. The code that paints the boxes has to
    // clip them.
    boxes.push_back({x0, y0, x0 + static_cast<int>(rng() % (w / 2 + 1)),
                     y0 + static_cast<int>(rng() % (h / 2 + 1)),
                     static_cast<int>(rng() % colours)});
  }
  if (kind == 0) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // Three horizontal bands. With h = 90, rows 0 to 29 get index 0, rows 30 to 59 index 1 and
        // rows 60 to 89 index 2. Where boxes overlap, the last one wins, as the loop below does
        // not stop at the first hit.
        int c = (y * 3 / h) % colours;
        for (const Box& b : boxes)
          if (x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1) c = b.c;
        px[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(c);
      }
    }
    return px;
  }
  // A smooth field of palette levels, grain added, then Floyd-Steinberg to whole levels.
  const double fx = 2 + rng() % 5, fy = 2 + rng() % 4, phase = rng() % 100 / 10.0;
  // The spread of the noise in palette levels, so 6.0 scatters neighbouring pixels over many more
  // indexes than 1.5 does, which makes the picture much harder to compress.
  const double grain = kind == 1 ? 1.5 : 6.0;
  std::normal_distribution<double> noise(0.0, grain);
  std::vector<double> field(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Without noise v stays between 0.05 and 1.0 (0.5 less 0.25 and 0.2, or plus 0.25, 0.2 and
      // 0.05). Scaled by colours - 1, that is about 6 to 127 for 128 colours. Noise can push a
      // value outside the palette, which the clamp further down deals with.
      const double v = 0.5 + 0.25 * std::sin(fx * x / w * 3.1416 + phase) +
                       0.2 * std::cos(fy * y / h * 3.1416) + 0.05 * x / w;
      field[static_cast<std::size_t>(y) * w + x] = v * (colours - 1) + noise(rng);
    }
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      const double old = field[i];
      const int c = std::clamp(static_cast<int>(std::lround(old)), 0, colours - 1);
      px[i] = static_cast<std::uint8_t>(c);
      const double err = old - c;
      // The rounding error goes only to pixels not visited yet: right, lower left, below and lower
      // right, in sixteenths that add up to one. A value of 10.4 becomes 10, and its error of 0.4
      // adds 0.175 to the right neighbour. The edge tests keep a share from wrapping into another
      // row or leaving the field; such a share is dropped.
      if (x + 1 < w) field[i + 1] += err * 7 / 16;
      if (y + 1 < h) {
        if (x > 0) field[i + w - 1] += err * 3 / 16;
        field[i + w] += err * 5 / 16;
        if (x + 1 < w) field[i + w + 1] += err * 1 / 16;
      }
    }
  }
  // Draws the top and bottom lines of each box. The top row needs no test because y0 is always
  // inside the picture, but the bottom row can lie below it. A box less than two rows high gets
  // its top line only, and one of zero width draws nothing.
  for (const Box& b : boxes) {
    for (int x = std::max(0, b.x0); x < std::min(w, b.x1); ++x) {
      px[static_cast<std::size_t>(b.y0) * w + x] = static_cast<std::uint8_t>(b.c);
      if (b.y1 - 1 > b.y0 && b.y1 - 1 < h)
        px[static_cast<std::size_t>(b.y1 - 1) * w + x] = static_cast<std::uint8_t>(b.c);
    }
  }
  return px;
}

// Everything in the file follows from the seed, so file i has the same content on every run and
// whichever thread writes it. The kind is seed % 3, and bench_levels counts on that to sort files
// by kind without opening them.
std::vector<std::uint8_t> make_gif(std::uint32_t seed) {
  std::mt19937 rng(seed);
  const int kind = static_cast<int>(seed % 3);
  // The remainders reach 280 and 210, which gives 120 to 400 pixels across and 90 to 300 down.
  const int w = 120 + static_cast<int>(rng() % 281), h = 90 + static_cast<int>(rng() % 211);
  const int colours = kind == 0 ? 32 : 128;
  pel::test::GifSpec spec;
  spec.width = static_cast<std::uint16_t>(w);
  spec.height = static_cast<std::uint16_t>(h);
  spec.global_palette = palette_of(rng, colours);
  pel::test::GifFrame first;
  first.delay_cs = 6;
  first.indices = picture(rng, kind, w, h, colours);
  spec.frames.push_back(std::move(first));
  // Two to eleven partial frames follow the full first one, so a file has 3 to 12 frames.
  const int frames = 2 + static_cast<int>(rng() % 10);
  for (int f = 0; f < frames; ++f) {
    pel::test::GifFrame part;
    part.width = static_cast<std::uint16_t>(std::max(8, w / 4));
    part.height = static_cast<std::uint16_t>(std::max(8, h / 4));
    // The + 1 lets a part touch the far edge, and the range keeps it inside the picture. With w =
    // 120 the part is 30 wide and left runs from 0 to 90.
    part.left = static_cast<std::uint16_t>(rng() % (w - part.width + 1));
    part.top = static_cast<std::uint16_t>(rng() % (h - part.height + 1));
    part.delay_cs = 6;
    part.indices = picture(rng, kind, part.width, part.height, colours);
    spec.frames.push_back(std::move(part));
  }
  return pel::test::encode_gif(spec).bytes;
}

// The paths are worked out first and returned in index order whether or not the files have to be
// written. Each subfolder takes a thousand files, so clip-1234.gif is in sub-1.
std::vector<std::string> make_gif_corpus(const fs::path& dir, std::size_t count) {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < count; ++i) {
    paths.push_back(
        (dir / ("sub-" + std::to_string(i / 1000)) / ("clip-" + std::to_string(i) + ".gif"))
            .string());
  }
  // The count is part of the marker's name, so asking for another number of GIFs generates the
  // whole set again. A change to what make_gif produces needs a new marker name as well, or the
  // old files would be reused.
  const fs::path marker = dir / ("complete-v2-" + std::to_string(count));
  if (fs::exists(marker)) return paths;
  std::printf("generating %zu GIFs in %s ...\n", count, dir.c_str());
  std::fflush(stdout);
  // This also removes the markers of other counts, which would otherwise vouch for files that are
  // gone.
  fs::remove_all(dir);
  // One path in each thousand is enough to name every subfolder. They are all made before the
  // workers start, so no worker has to create one.
  for (std::size_t i = 0; i < count; i += 1000)
    fs::create_directories(fs::path(paths[i]).parent_path());
  std::atomic<std::size_t> next{0};
  std::vector<std::jthread> workers;
  // hardware_concurrency may answer 0 when the number is unknown, so at least one worker is
  // started.
  for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t) {
    workers.emplace_back([&] {
      // The shared counter gives each index to exactly one worker. A worker stops when it draws an
      // index past the end.
      for (std::size_t i; (i = next++) < count;) {
        pel::test::write_file(paths[i], make_gif(static_cast<std::uint32_t>(i)));
      }
    });
  }
  // Destroying the jthreads joins them. This has to come before the marker, which must not appear
  // while files are still being written.
  workers.clear();
  write_small_file(marker, "");
  return paths;
}

// ---------------------------------------------------------------------------------------------

struct Row {
  // Both times are kept in seconds; print_rows turns them into milliseconds.
  std::string job;
  double ours = 0;
  std::string kernel_name;
  double kernel = 0;
  std::string note;
};

void print_rows(const std::vector<Row>& rows) {
  std::printf("  %-44s %10s   %-46s %10s %8s\n", "command (through the dispatcher)", "ours",
              "kernel on the same data", "kernel", "ratio");
  for (const Row& r : rows) {
    // The ratio is our time over the kernel's, so 30 ms against 20 ms prints 1.50x and values
    // above 1 are the command's extra cost. A kernel time of zero prints 0.00x instead of dividing
    // by it.
    std::printf("  %-44s %8.1f ms   %-46s %8.1f ms %7.2fx  %s\n", r.job.c_str(), r.ours * 1e3,
                r.kernel_name.c_str(), r.kernel * 1e3, r.kernel > 0 ? r.ours / r.kernel : 0.0,
                r.note.c_str());
  }
  std::fflush(stdout);
}

// Each value must already be JSON text, since it is pasted in as it stands; only the keys are
// quoted here. A string value therefore has to bring its own quotes: query with "cat" in quotes
// gives {"query":"cat"}. Large libraries are thus joined as text without being parsed again.
std::string args_object(
    std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
  std::string out = "{";
  for (const auto& [key, value] : members) {
    // Anything beyond the opening brace means that a member has been written, so a comma is due.
    if (out.size() > 1) out += ',';
    out += nlohmann::json(key).dump();
    out += ':';
    out += value;
  }
  out += '}';
  return out;
}

// A failed write is printed and the benchmark goes on.
void durable_write(const fs::path& path, const std::string& text) {
  if (!pel::base::write_file_atomically(path, text))
    std::printf("  write failed: %s\n", path.c_str());
}

// The rows depend on their order. The load rows read the snapshot file before save_snapshot and
// import_library replace it, the later kernels work on the library the program then holds, and the
// import reads the file that the export wrote.
void bench_library(const fs::path& work, const fs::path& data_home, std::size_t count, int runs) {
  const fs::path root = work / ("library-" + std::to_string(count));
  const fs::path app_folder = data_home / "Pel Loma";
  fs::create_directories(app_folder / "previews");
  const auto generation = Clock::now();
  Library library = make_library(root, app_folder, count);
  const fs::path snapshot_path = agents::StoreAgent::snapshot_path_for_app_dir("Pel Loma");
  // All sizes share one data folder, so the file left by the previous size is removed first.
  fs::remove(snapshot_path);
  if (!agents::StoreAgent{snapshot_path, false}.save(library.document)) {
    std::printf("  could not write the snapshot file\n");
    return;
  }
  const std::size_t file_bytes = fs::file_size(snapshot_path);
  std::printf("\nlibrary of %zu items (snapshot file %.1f MB; prepared in %.1f s), load %s\n",
              count, file_bytes / 1e6, seconds_since(generation), load_average().c_str());
  std::fflush(stdout);

  std::vector<Row> rows;
  // Reads whatever is at the snapshot path at the moment of the call, so it measures the prepared
  // file only while no command has rewritten it.
  const auto typed_read = [&] {
    auto bytes = pel::base::read_file(snapshot_path, {.max_bytes = agents::kLibraryFileByteLimit});
    auto doc = pel::json::from_text<agents::GifLibrarySnapshot>(*bytes);
    if (!doc) std::printf("  typed read failed: %s\n", doc.error().c_str());
  };

  // Start-up: the page asks for the library as soon as it runs, while the stored-language task
  // is reading the same file; then again once that task has ended.
  {
    const double kernel = median_seconds(runs, typed_read);
    std::vector<double> first, later;
    for (int r = 0; r < runs; ++r) {
      // A new Program for every run, so that nothing loaded by the run before can shorten this
      // one. Building it and shutting it down lie outside the measured time.
      Program program(/*run_setup_hook=*/true);
      const auto start = Clock::now();
      program.start();
      program.wait_until_running();
      auto answer = program.start_command("load_snapshot", "{}").get();
      first.push_back(seconds_since(start));
      // The time is already recorded. Waiting here lets the language task finish its work before
      // the Program is torn down.
      program.wait_for_language_task();
      (void)answer;
    }
    for (int r = 0; r < runs; ++r) {
      Program program(/*run_setup_hook=*/true);
      program.start();
      program.wait_for_language_task();
      // Only the command's own time is taken here, without the start-up, unlike the first row.
      later.push_back(program.invoke("load_snapshot").seconds);
    }
    rows.push_back({"start-up to the first load_snapshot answer", median(first),
                    "one typed read of the file", kernel, ""});
    rows.push_back({"first load_snapshot after the language task", median(later),
                    "one typed read of the file", kernel, ""});
  }

  // The remaining rows share this one program, which keeps its state from command to command. It
  // runs without the setup hook, so no start-up task reads the library file while a command is
  // being timed.
  Program program(/*run_setup_hook=*/false);
  program.start();
  program.wait_until_running();

  {  // load_snapshot
    std::vector<double> ours;
    std::size_t bytes = 0;
    for (int r = 0; r < runs; ++r) {
      auto a = program.invoke("load_snapshot");
      ours.push_back(a.seconds);
      bytes = a.body.size();
    }
    rows.push_back({"load_snapshot", median(ours), "read + typed read of the file",
                    median_seconds(runs, typed_read),
                    "answer " + std::to_string(bytes / 1000000) + " MB"});
  }

  {  // save_snapshot: the page sends its whole library back
    // The text is produced once, outside the timing, and serves both sides, so the command and the
    // kernel parse the same characters.
    const std::string document = pel::json::to_compact(library.document);
    const std::string args = args_object({{"snapshot", document}});
    // Placed in the application's folder, so that the kernel's write lands on the same disk as the
    // command's.
    const fs::path other = app_folder / "kernel-save.json";
    const auto [ours, kernel] = taking_turns(
        runs, [&] { return program.invoke("save_snapshot", args).seconds; },
        [&] {
          auto doc = pel::json::from_text<agents::GifLibrarySnapshot>(document);
          if (!doc) {
            // Without a document there is nothing to write, and a kernel time without the write
            // would make the comparison meaningless, so the run ends.
            std::printf("  typed read failed: %s\n", doc.error().c_str());
            std::exit(1);
          }
          durable_write(other, pel::json::to_indented(*doc));
        });
    fs::remove(other);
    rows.push_back({"save_snapshot", ours, "typed read of the text + durable write", kernel,
                    "argument " + std::to_string(args.size() / 1000000) + " MB"});
  }

  std::vector<agents::GifItem> items;
  {
    // The items are copied under the lock, and the block ends right after, so the lock is free
    // again before the next command asks for the state.
    auto snapshot = program.state().snapshot.lock();
    items = snapshot->gifs;
  }

  for (const std::string query : {"", "cat"}) {
    const std::string args =
        args_object({{"query", nlohmann::json(query).dump()}, {"sort", "\"DateAddedDescending\""}});
    std::vector<double> ours;
    std::size_t bytes = 0;
    for (int r = 0; r < runs; ++r) {
      auto a = program.invoke("search", args);
      ours.push_back(a.seconds);
      bytes = a.body.size();
    }
    std::size_t found = 0;
    // The hits are counted in the kernel's own result; since every run searches the same items, it
    // does not matter which run set the number.
    const double kernel = median_seconds(runs, [&] {
      found = agents::SearchAgent{}
                  .search(query, items, agents::SearchSortOption::DateAddedDescending)
                  .size();
    });
    rows.push_back(
        {"search \"" + query + "\"", median(ours), "SearchAgent::search", kernel,
         std::to_string(found) + " found, answer " + std::to_string(bytes / 1000) + " kB"});
  }

  {  // find_duplicates with the default rules
    const std::string args =
        args_object({{"rules", pel::json::to_compact(agents::DuplicateRules{})}});
    std::vector<double> ours;
    for (int r = 0; r < runs; ++r) ours.push_back(program.invoke("find_duplicates", args).seconds);
    const auto managed = indexer::ManagedFolders::current();
    // The kernel gets only the items outside the application's own folders. The filtering and
    // copying are done before the clock starts, so the kernel time is the grouping alone.
    std::vector<agents::GifItem> candidates;
    for (const auto& item : items)
      if (!managed.contains_canonical(item.file_path)) candidates.push_back(item);
    std::size_t groups = 0;
    const double kernel = median_seconds(runs, [&] {
      groups = agents::DuplicateAgent{}.find_groups(candidates, agents::DuplicateRules{}).size();
    });
    // The command's own part past the kernel: the application-folder test of every item.
    std::vector<std::string_view> paths;
    // The views point into the items' own strings, so items must not change while paths is in use.
    for (const auto& item : items) paths.push_back(item.file_path);
    const auto app_support = platform::application_support_dir();
    const double folder_test =
        median_seconds(runs, [&] { (void)platform::managed_app_data_paths(paths, app_support); });
    char note[96];
    std::snprintf(note, sizeof note, "%zu groups; application-folder test alone %.1f ms", groups,
                  folder_test * 1e3);
    rows.push_back({"find_duplicates (default rules)", median(ours), "DuplicateAgent::find_groups",
                    kernel, note});
  }

  const fs::path exported = work / "exported.json";
  {  // export_library
    const std::string args = args_object({{"filePath", nlohmann::json(exported.string()).dump()}});
    // A copy lets the kernel write the same library without holding the state's lock, which is
    // released before the first export command is sent.
    agents::GifLibrarySnapshot document;
    {
      auto snapshot = program.state().snapshot.lock();
      document = *snapshot;
    }
    const fs::path other = work / "kernel-export.json";
    const auto [ours, kernel] = taking_turns(
        runs, [&] { return program.invoke("export_library", args).seconds; },
        [&] { durable_write(other, pel::json::to_indented(document)); });
    fs::remove(other);
    rows.push_back({"export_library", ours, "durable write of the library", kernel, ""});
  }

  {  // import_library, replacing the library with the exported file
    const std::string args =
        args_object({{"filePath", nlohmann::json(exported.string()).dump()}, {"replace", "true"}});
    // Next to the snapshot file for the same reason as in the save row, while the source is the
    // file the export row left.
    const fs::path other = app_folder / "kernel-import.json";
    const auto [ours, kernel] = taking_turns(
        runs, [&] { return program.invoke("import_library", args).seconds; },
        [&] {
          auto bytes = pel::base::read_file(exported, {.max_bytes = agents::kLibraryFileByteLimit});
          auto doc = pel::json::from_text<agents::GifLibrarySnapshot>(*bytes);
          if (!doc) {
            std::printf("  typed read failed: %s\n", doc.error().c_str());
            std::exit(1);
          }
          durable_write(other, pel::json::to_indented(*doc));
        });
    fs::remove(other);
    rows.push_back(
        {"import_library (replace)", ours, "read + typed read + durable write", kernel, ""});
  }
  fs::remove(exported);

  {  // scan_folders over the library's folders
    std::string folders = pel::json::to_compact(library.folders);
    const std::string args = args_object({{"folders", folders}});
    std::vector<std::string> find_args{"find"};
    for (const auto& f : library.folders) find_args.push_back(f.path);
    for (const char* a : {"-iname", "*.gif", "-o", "-iname", "*.webp"}) find_args.push_back(a);
    // One run that is not timed brings the folder entries into the system's cache, so that neither
    // find nor the command is charged for a cold disk.
    run_quietly(find_args);
    const double find_time = median_seconds(runs, [&] { run_quietly(find_args); });
    std::vector<double> ours;
    for (int r = 0; r < runs; ++r) ours.push_back(program.invoke("scan_folders", args).seconds);
    // The walk alone, without the answer of every found item.
    const indexer::CancelFlag cancel{false};
    // The flag is never set, so each walk goes through to the end.
    const double walk = median_seconds(runs, [&] {
      if (!indexer::fast_scan_files(library.folders, cancel)) std::printf("  scan failed\n");
    });
    char note[96];
    std::snprintf(note, sizeof note, "fast_scan_files alone %.1f ms (%.2fx find)", walk * 1e3,
                  walk / find_time);
    rows.push_back({"scan_folders", median(ours), "find over the same folders", find_time, note});
  }

  std::printf("load at the end %s\n", load_average().c_str());
  print_rows(rows);
}

// ---------------------------------------------------------------------------------------------

// The first indexing as it ran before: one item after another on one thread, zlib level 6.
void index_one_by_one(const std::vector<std::string>& paths, const std::string& previews,
                      int level) {
  // One probe per file does all three steps, and what they return is dropped; the previews written
  // to disk are what the caller looks at afterwards.
  for (const auto& path : paths) {
    indexer::MediaProbe probe(path);
    (void)probe.metadata();
    (void)probe.generate_preview(previews, level);
    (void)probe.detect_transparency();
  }
}

// Shows what each zlib level costs in time and gains in size. The frames are decoded once
// beforehand, so the times hold nothing but the PNG encoding.
void bench_levels(const std::vector<std::string>& paths) {
  // The corpus's file i is of kind i % 3: flat shapes, photo, grainy photo.
  std::vector<std::pair<int, indexer::RgbaImage>> frames;
  std::uint64_t raw[3] = {};
  // A step that is no multiple of 3 samples the three kinds of picture alike.
  std::size_t step = std::max<std::size_t>(1, paths.size() / 600);
  // With 20,000 files the step is 33, which would only ever meet flat pictures. Raised to 34, it
  // visits files 0, 34 and 68, of kinds 0, 1 and 2, and yields 589 samples.
  if (step % 3 == 0) ++step;
  for (std::size_t i = 0; i < paths.size() && frames.size() < 600; i += step) {
    auto fd = pel::base::open_for_reading(paths[i]);
    if (!fd) continue;
    indexer::ByteReader reader(fd->get());
    auto result = indexer::gif::decode(reader, {.animation = false, .first_frame = true});
    if (result.first_frame != indexer::gif::FirstFrame::kDecoded) continue;
    // The size is added before the canvas is moved away on the next line. Files that did not open
    // or decode have been skipped by now, so they count neither here nor in the encoded bytes.
    raw[i % 3] += result.canvas.pixels.size();
    frames.emplace_back(static_cast<int>(i % 3), std::move(result.canvas));
  }
  std::printf("\npreview encoding of %zu first frames (%.1f MB of RGBA), one thread, load %s\n",
              frames.size(), (raw[0] + raw[1] + raw[2]) / 1e6, load_average().c_str());
  std::printf("  %-6s %10s %10s %12s   %s\n", "level", "time", "per frame", "PNG bytes",
              "share of RGBA: all / flat / photo / grainy");
  for (int level = 1; level <= 6; ++level) {
    std::uint64_t bytes[3] = {};
    std::vector<double> times;
    for (int r = 0; r < 3; ++r) {
      // Every run encodes all frames again, so without this reset the sizes would add up over the
      // three runs.
      std::fill(std::begin(bytes), std::end(bytes), 0);
      const auto start = Clock::now();
      for (const auto& [kind, frame] : frames)
        bytes[kind] += indexer::encode_png(frame, level).value().size();
      times.push_back(seconds_since(start));
    }
    const double t = median(times);
    const auto all = bytes[0] + bytes[1] + bytes[2];
    std::printf("  %-6d %7.1f ms %7.3f ms %9.2f MB   %.1f%% / %.1f%% / %.1f%% / %.1f%%\n", level,
                t * 1e3, t * 1e3 / frames.size(), all / 1e6,
                100.0 * all / (raw[0] + raw[1] + raw[2]), 100.0 * bytes[0] / raw[0],
                100.0 * bytes[1] / raw[1], 100.0 * bytes[2] / raw[2]);
  }
  std::fflush(stdout);
}

// Times the one-thread reference first, then both indexing commands on the same files. Each is
// timed once, not as a median. The previews are deleted before each command, so both have to
// produce all of them.
void bench_indexing(const fs::path& work, const fs::path& data_home, std::size_t count) {
  const auto paths = make_gif_corpus(work / "gifs", count);
  bench_levels(paths);

  const fs::path previews = data_home / "Pel Loma" / "previews";
  const fs::path reference_previews = work / "reference-previews";
  std::vector<agents::GifItem> items;
  for (const auto& path : paths) {
    const auto name = fs::path(path).filename().string();
    items.push_back(
        agents::GifItem::create(path, name, static_cast<std::int64_t>(fs::file_size(path)), name));
  }
  std::printf("\nfirst indexing of %zu new GIFs on %u cores, load %s\n", count,
              std::thread::hardware_concurrency(), load_average().c_str());
  std::fflush(stdout);
  std::vector<Row> rows;

  // The reference has a folder of its own, emptied first, so the byte count below covers this pass
  // only.
  fs::remove_all(reference_previews);
  fs::create_directories(reference_previews);
  auto start = Clock::now();
  index_one_by_one(paths, reference_previews.string(), 6);
  const double before = seconds_since(start);
  std::uintmax_t before_bytes = 0;
  for (const auto& e : fs::recursive_directory_iterator(reference_previews))
    before_bytes += e.file_size();
  fs::remove_all(reference_previews);

  Program program(/*run_setup_hook=*/false);
  program.start();
  program.wait_until_running();
  // Takes the events collected so far and compares them with the expected sequence. With 3 items
  // there must be 5 events with the counts 0, 1, 2, 3, 3, and the middle three must name the files
  // in the order of paths. The check stops at the first mismatch, and the outcome goes into the
  // row's note.
  const auto check_events = [&](std::size_t expected_items) {
    const auto events = program.take_events();
    // indexing_progress 0/n, then one per item in order, then indexing_complete n/n.
    bool in_order = events.size() == expected_items + 2;
    for (std::size_t i = 0; in_order && i < events.size(); ++i) {
      const auto payload = nlohmann::json::parse(events[i].second);
      const std::string want = i + 1 == events.size() ? "indexing_complete" : "indexing_progress";
      in_order = events[i].first == want &&
                 payload["current_count"] == std::min(i, expected_items) &&
                 (i == 0 || i + 1 == events.size() || payload["current_file"] == paths[i - 1]);
    }
    return std::to_string(events.size()) + " events" + (in_order ? ", in order" : ", OUT OF ORDER");
  };

  {
    fs::remove_all(previews);
    const std::string args = args_object({{"items", pel::json::to_compact(items)}});
    auto a = program.invoke("index_unindexed_files", args);
    std::uintmax_t bytes = 0;
    for (const auto& e : fs::recursive_directory_iterator(previews)) bytes += e.file_size();
    char note[160];
    // check_events also empties the event list, so the count in the next row starts from zero.
    std::snprintf(note, sizeof note, "%s; previews %.1f MB (level 6: %.1f MB)",
                  check_events(count).c_str(), bytes / 1e6, before_bytes / 1e6);
    rows.push_back({"index_unindexed_files", a.seconds, "one thread, zlib level 6", before, note});
  }
  {
    fs::remove_all(previews);
    agents::IndexedFolder folder = folder_record((work / "gifs").string());
    // The empty list of existing items makes every GIF under the folder count as new, so this
    // command has the same work as the one before and is set against the same reference time.
    const std::string args = args_object(
        {{"folders", pel::json::to_compact(std::vector{folder})}, {"existingItems", "[]"}});
    auto a = program.invoke("index_new_gifs_only", args);
    rows.push_back({"index_new_gifs_only (all new)", a.seconds, "one thread, zlib level 6", before,
                    std::to_string(program.take_events().size()) + " events"});
  }
  fs::remove_all(previews);
  std::printf("load at the end %s\n", load_average().c_str());
  print_rows(rows);
}

}  // namespace

// The data folder is emptied at the start and removed at the end, while the generated GIFs and
// library files stay in the work folder for the next run.
int main(int argc, char** argv) {
  fs::path work = fs::temp_directory_path() / "pel-bench-commands";
  std::vector<std::size_t> sizes = {10'000, 100'000};
  int runs = 5;
  std::size_t gifs = 20'000;
  bool index = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that lacks its value fails the i + 1 test, falls through to the last branch and
    // ends with the usage text and exit code 2.
    if (arg == "--dir" && i + 1 < argc) {
      work = argv[++i];
    } else if (arg == "--runs" && i + 1 < argc) {
      // Text that is no number reads as 0 and becomes 1, so no median is ever taken of an empty
      // list.
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--gifs" && i + 1 < argc) {
      gifs = static_cast<std::size_t>(std::atol(argv[++i]));
    } else if (arg == "--no-index") {
      index = false;
    } else if (arg == "--sizes" && i + 1 < argc) {
      sizes.clear();
      std::string list = argv[++i];
      for (std::size_t p = 0; p < list.size();) {
        // When no comma is left, find answers npos and the minimum turns that into the end of the
        // text. For "10000,100000" the pieces start at 0 and 6, and p = 13 then ends the loop.
        const std::size_t comma = std::min(list.find(',', p), list.size());
        sizes.push_back(static_cast<std::size_t>(std::atol(list.substr(p, comma - p).c_str())));
        p = comma + 1;
      }
    } else {
      std::fprintf(
          stderr,
          "usage: bench_commands [--dir DIR] [--sizes N,M] [--runs N] [--gifs N] [--no-index]\n");
      return 2;
    }
  }
  // XDG_DATA_HOME counts only when absolute: a relative folder would send the runs to the
  // user's own library.
  work = fs::absolute(work);
  fs::create_directories(work);
  // The application's data folder for all runs. The variable is set below before any path is
  // looked up and before the first Program exists, so all of them use this folder.
  const fs::path data_home = work / "data-home";
  fs::remove_all(data_home);
  fs::create_directories(data_home);
  ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  std::printf("bench_commands: %u cores, load %s, %d runs each (medians)\n",
              std::thread::hardware_concurrency(), load_average().c_str(), runs);
  std::fflush(stdout);

  // Done after the options are read, because the usage text still needs standard error. From here
  // on, anything the reader should see has to go to standard output.
  const int null_fd = ::open("/dev/null", O_WRONLY);
  ::dup2(null_fd, 2);

  for (const std::size_t count : sizes) bench_library(work, data_home, count, runs);
  // A count of 0 for --gifs skips the indexing runs just as --no-index does.
  if (index && gifs > 0) bench_indexing(work, data_home, gifs);
  fs::remove_all(data_home);
  return 0;
}
