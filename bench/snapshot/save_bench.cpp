// Times the whole native save_snapshot of a library of 100,000 items, from the request to its
// answer, beside its kernel (the typed read of the snapshot's text plus one durable write of the
// indented file), in one run:
//   - in process: the invocation through the headless shell and the dispatcher;
//   - through the command runner: one input line to its answer line, as checks from outside
//     time it (the runner is started and answering before the clock starts);
// each with the whole text as its arguments, and as the program's page sends its saves: in parts
// (shells/parts), an edit of one item naming only its new text and place, joined with the texts
// the window holds from the save before (the first save, which carries every text, is timed
// once). The bodies in parts are the page's own writer's (parts_bodies.mjs, run with node; set
// PEL_NODE to another one); without node those rows are left out.
//
//   bench_save_snapshot [items=100000] [rounds=5] [--runner PATH]...
//
// Without --runner the build's own runner is timed; give several to compare builds in one run
// (a runner that takes no calls in parts shows n/a there).

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/file.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "library.hpp"
#include "main/startup.hpp"
#include "platform/desktop/desktop_launcher.hpp"
#include "shells/headless/headless_shell.hpp"
#include "shells/headless/recording_pasteboard.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using pel::agents::GifLibrarySnapshot;
namespace platform = pel::platform;
namespace shells = pel::shells;

// The run's folder, removed on the way out, also after a failure.
fs::path run_dir;

void fail(const std::string& what) {
  std::fprintf(stderr, "bench_save_snapshot: %s\n", what.c_str());
  std::error_code ignored;
  if (!run_dir.empty()) fs::remove_all(run_dir, ignored);
  std::exit(1);
}

// The program's start-up on the headless shell, with the snapshot file in `dir`.
class InProcess {
 public:
  explicit InProcess(const fs::path& dir) {
    shells::HeadlessOptions options;
    options.start_windows = {{"main", "index.html", "Pel Loma", true}};
    options.version = "0.0.0";
    shell_ = std::make_unique<shells::HeadlessShell>(std::move(options));
    auto state =
        pel::main::make_app_state({.pasteboard = std::make_shared<shells::RecordingPasteboard>(),
                                   .launcher = std::make_shared<platform::LinuxLauncher>(),
                                   .clock = nullptr,
                                   .snapshot_path = dir / "gif-library-snapshot.json",
                                   .allow_legacy_fallback = false});
    pel::main::install(*shell_, std::move(state));
    shell_->set_setup_hook(nullptr);  // no menu bar, no splash tasks
    loop_ = std::thread([this] { (void)shell_->run(); });
    shell_->wait_until_running();
  }
  ~InProcess() {
    shell_->quit();
    loop_.join();
  }

  // A save in parts (`body`, its bytes), as the page's body call sends it; nothing when refused.
  std::optional<platform::CommandAnswer> invoke_in_parts(std::string command,
                                                         const std::string& body) {
    auto promise = std::make_shared<std::promise<platform::CommandAnswer>>();
    auto answer = promise->get_future();
    auto taken = shell_->invoke_in_parts(
        {std::move(command), {}, "main", platform::Responder([promise](platform::CommandAnswer a) {
           promise->set_value(std::move(a));
         })},
        body, false);
    if (!taken) return std::nullopt;
    return answer.get();
  }

  platform::CommandAnswer invoke(std::string command, std::string body) {
    auto promise = std::make_shared<std::promise<platform::CommandAnswer>>();
    auto answer = promise->get_future();
    shell_->invoke({std::move(command),
                    {platform::RequestBody::Kind::Json, std::move(body)},
                    "main",
                    platform::Responder([promise](platform::CommandAnswer a) {
                      promise->set_value(std::move(a));
                    })});
    return answer.get();
  }

 private:
  std::unique_ptr<shells::HeadlessShell> shell_;
  std::thread loop_;
};

// A command runner process with a private data folder.
class Runner {
 public:
  Runner(const std::string& program, const fs::path& data) {
    int in[2], out[2];
    // Close-on-exec, so that a runner started later does not hold this one's input open.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) fail("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env_s = {"XDG_DATA_HOME=" + data.string(),
                                      "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"};
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (!entry.starts_with("XDG_DATA_HOME=") && !entry.starts_with("DBUS_SESSION_BUS_ADDRESS="))
        env_s.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string name = program;
    char* argv[] = {name.data(), nullptr};
    if (::posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv, envp.data()) != 0)
      fail("cannot start " + program);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = ::fdopen(out[0], "r");
    ask(0, R"({"id":0,"cmd":"get_current_version"})");  // started and answering
  }
  ~Runner() {
    ::close(in_);
    char* line = nullptr;
    std::size_t cap = 0;
    while (::getline(&line, &cap, out_) > 0) {
    }
    std::free(line);
    std::fclose(out_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  // Writes `line` (a writer thread, as a long line fills the pipe) and waits for the answer of
  // command `id`; answers whether it was an "ok".
  bool ask(int id, const std::string& line) {
    std::thread writer([&] {
      std::size_t done = 0;
      while (done < line.size()) {
        const ssize_t n = ::write(in_, line.data() + done, line.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
      }
      (void)::write(in_, "\n", 1);
    });
    const std::string prefix = "{\"id\":" + std::to_string(id) + ",";
    bool ok = false;
    char* text = nullptr;
    std::size_t cap = 0;
    for (ssize_t n; (n = ::getline(&text, &cap, out_)) > 0;) {
      const std::string_view got(text, static_cast<std::size_t>(n));
      if (got.starts_with(prefix)) {
        ok = got.substr(prefix.size()).starts_with("\"ok\"");
        break;
      }
    }
    std::free(text);
    writer.join();
    return ok;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  FILE* out_ = nullptr;
};

std::string hex_of(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = kDigits[b >> 4];
    out[2 * i + 1] = kDigits[b & 15];
  }
  return out;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The library's save in parts: the first body (every text) and `edits` bodies of one edit each,
// written by the page's own writer through node; nothing when node cannot be run.
struct PartsBodies {
  std::string full;
  std::vector<std::string> edits;
};

std::optional<PartsBodies> parts_bodies(const GifLibrarySnapshot& library, const fs::path& dir,
                                        int edits) {
  // The text around the list, from the document with no items; the items' texts one by one.
  GifLibrarySnapshot empty = library;
  empty.gifs.clear();
  const std::string around = "{\"snapshot\":" + pel::json::to_compact(empty) + "}";
  const std::string marker = "\"gifs\":[]";
  const std::size_t at = around.find(marker);
  if (at == std::string::npos) fail("no item list in the document's text");
  nlohmann::json input = {{"head", around.substr(0, at + marker.size() - 2)},
                          {"tail", around.substr(at + marker.size())},
                          {"texts", nlohmann::json::array()},
                          {"edits", edits}};
  for (const auto& item : library.gifs) input["texts"].push_back(pel::json::to_compact(item));
  const fs::path in = dir / "parts-input.json";
  std::ofstream(in) << input.dump();
  const char* node = std::getenv("PEL_NODE");
  std::string program = node ? node : "node";
  std::string script = PEL_SOURCE_DIR "/bench/snapshot/parts_bodies.mjs";
  std::string in_s = in.string(), out_s = dir.string();
  char* argv[] = {program.data(), script.data(), in_s.data(), out_s.data(), nullptr};
  pid_t pid = -1;
  if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
    return std::nullopt;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  PartsBodies bodies{read_all(dir / "full.parts"), {}};
  for (int r = 0; r < edits; ++r)
    bodies.edits.push_back(read_all(dir / ("edit-" + std::to_string(r) + ".parts")));
  return bodies;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t items = 100'000;
  int rounds = 5;
  std::vector<std::string> runners;
  for (int i = 1, plain = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runner" && i + 1 < argc) {
      runners.push_back(argv[++i]);
    } else if (plain++ == 0) {
      items = std::strtoul(argv[i], nullptr, 10);
    } else {
      rounds = std::atoi(argv[i]);
    }
  }
  if (runners.empty()) runners.push_back(PEL_BINARY_DIR "/tools/pel-loma-commands");

  const fs::path dir = fs::temp_directory_path() / ("pel-bench-save-" + std::to_string(getpid()));
  run_dir = dir;
  fs::create_directories(dir / "kernel");
  fs::create_directories(dir / "in-process");

  const GifLibrarySnapshot library = pel::bench::make_library(items);
  const std::string compact = pel::json::to_compact(library);
  const std::string body = "{\"snapshot\":" + compact + "}";

  InProcess program(dir / "in-process");
  std::vector<std::unique_ptr<Runner>> started;
  for (std::size_t k = 0; k < runners.size(); ++k) {
    const fs::path data = dir / ("runner-" + std::to_string(k));
    fs::create_directories(data);
    started.push_back(std::make_unique<Runner>(runners[k], data));
  }
  const std::string line = R"({"id":1,"cmd":"save_snapshot","args":)" + body + "}";

  const auto ms = [](auto start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
  };

  // In parts: the first save carries every text and leaves them held, timed once; each round's
  // edit of one item then goes in parts joined with them.
  const auto bodies = parts_bodies(library, dir, rounds);
  const auto parts_line = [](int id, const std::string& parts) {
    return R"({"id":)" + std::to_string(id) + R"(,"cmd":"save_snapshot","parts":")" +
           hex_of(parts) + "\"}";
  };
  double t_parts_first = -1, t_parts = 1e300;
  std::vector<double> t_runner_first(runners.size(), -1), t_runner_parts(runners.size(), 1e300);
  std::vector<bool> runner_parts(runners.size(), bodies.has_value());
  if (bodies) {
    const auto start = std::chrono::steady_clock::now();
    const auto answer = program.invoke_in_parts("save_snapshot", bodies->full);
    t_parts_first = ms(start);
    if (!answer || !answer->ok) fail("save_snapshot in parts was not taken");
    for (std::size_t k = 0; k < started.size(); ++k) {
      const std::string first = parts_line(2, bodies->full);
      const auto begun = std::chrono::steady_clock::now();
      runner_parts[k] = started[k]->ask(2, first);
      t_runner_first[k] = ms(begun);
    }
  }

  // The kernel: the typed read of the same text, and one durable write of the file. Rounds take
  // turns, so that the disk's flushing and the machine's load fall alike on each contender.
  const fs::path kernel_file = dir / "kernel" / "gif-library-snapshot.json";
  double t_read = 1e300, t_write = 1e300, t_in_process = 1e300;
  std::vector<double> t_runner(runners.size(), 1e300);
  // One job per contender; round r starts with job r, so each one takes every place in turn.
  std::vector<std::function<void()>> jobs;
  jobs.push_back([&] {
    {
      const auto start = std::chrono::steady_clock::now();
      auto read = pel::json::from_text<GifLibrarySnapshot>(compact);
      if (!read) fail(read.error());
      t_read = std::min(t_read, ms(start));
    }
    const auto start = std::chrono::steady_clock::now();
    // Written as it is made, as the store writes it.
    const auto written = pel::base::write_file_atomically_in_pieces(
        kernel_file, [&](const pel::base::PutBytes& put) {
          pel::json::write_indented(library, put);
          return std::expected<void, pel::base::FileError>();
        });
    if (!written) fail("kernel write");
    t_write = std::min(t_write, ms(start));
  });
  jobs.push_back([&] {
    std::string copy = body;  // the request's text, as the page bridge hands it over
    const auto start = std::chrono::steady_clock::now();
    const auto answer = program.invoke("save_snapshot", std::move(copy));
    t_in_process = std::min(t_in_process, ms(start));
    if (!answer.ok) fail("save_snapshot: " + answer.body);
  });
  for (std::size_t k = 0; k < started.size(); ++k) {
    jobs.push_back([&, k] {
      const auto start = std::chrono::steady_clock::now();
      if (!started[k]->ask(1, line)) fail("the runner did not save: " + runners[k]);
      t_runner[k] = std::min(t_runner[k], ms(start));
    });
  }
  if (bodies) {
    jobs.push_back([&, next = 0]() mutable {
      const auto start = std::chrono::steady_clock::now();
      const auto answer = program.invoke_in_parts("save_snapshot", bodies->edits[next++]);
      t_parts = std::min(t_parts, ms(start));
      if (!answer || !answer->ok)
        fail("save_snapshot in parts was refused or failed: " +
             (answer ? answer->body : std::string("refused")));
    });
    for (std::size_t k = 0; k < started.size(); ++k) {
      if (!runner_parts[k]) continue;
      jobs.push_back([&, k, next = 0]() mutable {
        const std::string edit = parts_line(3, bodies->edits[next++]);
        const auto start = std::chrono::steady_clock::now();
        if (!started[k]->ask(3, edit)) fail("the runner did not save in parts: " + runners[k]);
        t_runner_parts[k] = std::min(t_runner_parts[k], ms(start));
      });
    }
  }
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t j = 0; j < jobs.size(); ++j)
      jobs[(j + static_cast<std::size_t>(r)) % jobs.size()]();
  }
  const double kernel = t_read + t_write;

  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("library: %zu items, save_snapshot body %.1f MB (compact); load %.1f %.1f %.1f\n",
              items, static_cast<double>(body.size()) / 1e6, load[0], load[1], load[2]);
  std::printf("%-44s %9.1f ms\n", "kernel: typed read of the text", t_read);
  std::printf("%-44s %9.1f ms\n", "kernel: indented write + durable write", t_write);
  std::printf("%-44s %9.1f ms\n", "kernel: together", kernel);
  std::printf("%-44s %9.1f ms  %.2fx the kernel (goal <= 2x)\n", "ours: save_snapshot in process",
              t_in_process, t_in_process / kernel);

  if (bodies) {
    std::printf("%-44s %9.1f ms  %.2fx the kernel\n", "ours: in parts, an edit, in process",
                t_parts, t_parts / kernel);
    std::printf("%-44s %9.1f ms\n", "ours: in parts, the first save, in process", t_parts_first);
  } else {
    std::printf("%-44s n/a (node could not write the bodies)\n", "ours: in parts");
  }
  for (std::size_t k = 0; k < runners.size(); ++k) {
    std::printf("%-44s %9.1f ms  %.2fx the kernel\n", ("runner: " + runners[k]).c_str(),
                t_runner[k], t_runner[k] / kernel);
    if (runner_parts[k]) {
      std::printf("%-44s %9.1f ms  %.2fx the kernel; the first save %.1f ms\n",
                  "  in parts, an edit", t_runner_parts[k], t_runner_parts[k] / kernel,
                  t_runner_first[k]);
    } else {
      std::printf("%-44s n/a\n", "  in parts");
    }
  }
  started.clear();
  fs::remove_all(dir);
  return 0;
}
