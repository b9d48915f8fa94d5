// pel-loma-commands: the real start-up, dispatcher and handlers on the headless shell, driven by
// JSON lines on standard input, answering JSON lines on standard output. Tests, benchmarks and
// outside checks drive the program through it; the protocol is described in README.md.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/ascii.hpp"
#include "json/reader.hpp"
#include "main/startup.hpp"
#include "manifest/manifest.hpp"
#include "platform/build_settings.hpp"
#include "platform/desktop/desktop_launcher.hpp"
#include "shells/headless/headless_shell.hpp"
#include "shells/headless/recording_pasteboard.hpp"

namespace {

using nlohmann::json;
namespace platform = pel::platform;
namespace shells = pel::shells;

// One line per write; lines from different threads never interleave.
class Output {
 public:
  void line(const std::string& text) {
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  void object(const json& value) {
    line(value.dump(-1, ' ', false, json::error_handler_t::replace));
  }

 private:
  std::mutex mutex_;
};

// Answers still owed to the input, so that the end of input can wait for them.
class Pending {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void done() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) changed_.notify_all();
  }
  void wait_for_none() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

int usage(const char* message) {
  std::fprintf(stderr, "pel-loma-commands: %s\nusage: pel-loma-commands [--set NAME=VALUE]...\n",
               message);
  return 2;
}

// The text of a string value, or nothing for any other value.
std::optional<std::string> string_value(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  auto value = pel::json::from_text<std::string>(*text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// The bytes a text of hex digits stands for; nothing for any other text.
std::optional<std::string> from_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out(hex.size() / 2, '\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int high = pel::base::hex_digit_value(hex[2 * i]);
    const int low = pel::base::hex_digit_value(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out[i] = static_cast<char>(high << 4 | low);
  }
  return out;
}

// One input line. Its members are split without building a tree: `args` goes to the dispatcher
// as the text it was given (read once, there), and a value of any depth is only walked over, so
// the dispatcher's own depth limit answers for it.
void handle_line(shells::HeadlessShell& shell, Output& out, Pending& pending,
                 std::string_view text) {
  auto members = pel::json::object_member_texts(text);
  if (!members) {
    out.object({{"error", "input line is not a JSON object"}});
    return;
  }
  // Of a repeated key the later member counts.
  const auto member = [&](std::string_view key) -> std::optional<std::string_view> {
    for (auto it = members->rbegin(); it != members->rend(); ++it)
      if (it->key == key) return it->value;
    return std::nullopt;
  };
  if (auto menu = string_value(member("menu"))) {
    shell.choose_menu_item(*menu);
    return;
  }
  if (auto close = string_value(member("close"))) {
    shell.request_close(*close);
    return;
  }
  auto cmd = string_value(member("cmd"));
  if (!cmd) {
    out.object({{"error", "input line has no \"cmd\", \"menu\" or \"close\""}});
    return;
  }
  platform::Invocation invocation;
  invocation.command = std::move(*cmd);
  invocation.window_label = string_value(member("window")).value_or("main");
  // The id comes back as it was written.
  const std::string id_text(member("id").value_or("null"));
  std::optional<std::string> parts;
  if (auto hex = string_value(member("parts"))) {
    parts = from_hex(*hex);
    if (!parts) {
      out.object({{"error", "\"parts\" is not a text of hex digits"}});
      return;
    }
  } else if (auto raw = string_value(member("raw"))) {
    invocation.body = {platform::RequestBody::Kind::Bytes, std::move(*raw)};
  } else {
    invocation.body = {platform::RequestBody::Kind::Json,
                       std::string(member("args").value_or("{}"))};
  }
  // The restart never answers; the end of input does not wait for it.
  const bool counted = invocation.command != "restart_app";
  if (counted) pending.add();
  invocation.responder =
      platform::Responder([&out, &pending, counted, id_text](platform::CommandAnswer answer) {
        if (answer.ok) {
          out.line("{\"id\":" + id_text + ",\"ok\":" + answer.body + "}");
        } else {
          out.line("{\"id\":" + id_text + ",\"err\":" +
                   json(answer.body).dump(-1, ' ', false, json::error_handler_t::replace) + "}");
        }
        if (counted) pending.done();
      });
  if (!parts) {
    shell.invoke(std::move(invocation));
    return;
  }
  // As the program's page sends its library saves: joined with the window's held texts.
  const bool hold = member("hold").value_or("false") == "true";
  if (auto taken = shell.invoke_in_parts(std::move(invocation), *parts, hold); !taken) {
    out.line("{\"id\":" + id_text + ",\"refused\":" +
             json(taken.error()).dump(-1, ' ', false, json::error_handler_t::replace) + "}");
    if (counted) pending.done();
  }
}

// Standard input split into lines, read in large blocks: a line of 50 MB costs a few hundred
// reads and one scan for its line feed.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  // The next line without its line feed (the last one may lack it); nullopt at the end of input.
  // The view stays valid until the next call.
  std::optional<std::string_view> next() {
    for (;;) {
      const char* data = buffer_.data();
      if (const void* lf = std::memchr(data + scanned_, '\n', buffer_.size() - scanned_)) {
        const auto end = static_cast<std::size_t>(static_cast<const char*>(lf) - data);
        const std::string_view line(data + start_, end - start_);
        start_ = scanned_ = end + 1;
        return line;
      }
      // Keep only the unfinished line, then read more of it.
      buffer_.erase(0, start_);
      start_ = 0;
      scanned_ = buffer_.size();
      if (!fill()) {
        if (buffer_.empty()) return std::nullopt;
        std::string_view line(buffer_);
        start_ = scanned_ = buffer_.size();
        return line;
      }
    }
  }

 private:
  bool fill() {
    const std::size_t old = buffer_.size();
    const std::size_t room = std::max<std::size_t>(1 << 16, old);  // doubles for a long line
    ssize_t got = 0;
    buffer_.resize_and_overwrite(old + room, [&](char* p, std::size_t) {
      do got = ::read(fd_, p + old, room);
      while (got < 0 && errno == EINTR);
      return old + static_cast<std::size_t>(std::max<ssize_t>(got, 0));
    });
    return got > 0;
  }

  int fd_;
  std::string buffer_;
  std::size_t start_ = 0;    // where the next line starts
  std::size_t scanned_ = 0;  // bytes up to here hold no line feed after start_
};

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg != "--set" || i + 1 >= argc) return usage(("unknown argument: " + arg).c_str());
    if (auto set = platform::override_build_setting(std::string_view(argv[++i])); !set)
      return usage(set.error().c_str());
  }

  const pel::manifest::ApplicationManifest manifest = pel::main::build_manifest_or_exit();

  Output out;
  Pending pending;
  shells::HeadlessOptions options;
  for (const auto& w : manifest.windows)
    options.start_windows.push_back({w.label, w.page, w.title.value_or(""), w.visible});
  options.version = manifest.version.to_string();
  options.resource_dir = PEL_RESOURCE_DIR;  // the build's: the runner is a build tool
  options.on_event = [&out](std::string_view event, std::string_view payload) {
    out.line("{\"event\":" + json(event).dump() + ",\"payload\":" + std::string(payload) + "}");
  };
  options.on_request = [&out](const json& request) {
    // "shell" and "window" first, so a line names the request before its details.
    nlohmann::ordered_json line;
    line["shell"] = request.value("shell", json());
    if (request.contains("window")) line["window"] = request["window"];
    for (const auto& [key, value] : request.items())
      if (key != "shell" && key != "window") line[key] = value;
    out.line(line.dump(-1, ' ', false, json::error_handler_t::replace));
  };
  shells::HeadlessShell shell(std::move(options));

  auto pasteboard = std::make_shared<shells::RecordingPasteboard>(
      [&shell](const json& request) { shell.report(request); });
  auto state = pel::main::make_app_state({.pasteboard = pasteboard,
                                          .launcher = std::make_shared<platform::LinuxLauncher>(),
                                          .clock = nullptr,
                                          .snapshot_path = std::nullopt,
                                          .allow_legacy_fallback = true});
  pel::main::install(shell, std::move(state));

  std::thread reader([&] {
    shell.wait_until_running();
    LineReader input(STDIN_FILENO);
    while (auto line = input.next()) {
      if (line->find_first_not_of(" \t\r") == std::string_view::npos) continue;
      handle_line(shell, out, pending, *line);
    }
    pending.wait_for_none();
    // Menu choices and close requests run on the main thread in the order they were queued; let
    // those still queued run (and send their events) before the loop ends. A task the shell
    // drops destroys its promise, which wakes the wait as well.
    auto drained = std::make_shared<std::promise<void>>();
    std::future<void> drained_future = drained->get_future();
    shell.dispatch([drained] { drained->set_value(); });
    drained.reset();
    drained_future.wait();
    shell.quit(0);
  });

  auto result = shell.run();
  if (!result) {
    std::fprintf(
        stderr, "%s\n",
        result.error().kind == platform::RunError::Kind::Setup
            ? ("Failed to setup app: error encountered during setup hook: " + result.error().text)
                  .c_str()
            : ("error while running the application: " + result.error().text).c_str());
    std::fflush(stderr);
    std::_Exit(pel::main::kStartupFailureStatus);
  }
  reader.join();
  std::fflush(stdout);
  // Background tasks (the splash fallback sleeps for 12 s) must not hold the exit up.
  std::_Exit(*result);
}
