// pel-loma-commands: the real start-up, dispatcher and handlers on the headless shell, driven by
// JSON lines on standard input, answering JSON lines on standard output. Tests, benchmarks and
// outside checks drive the program through it; the protocol is described in README.md.

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "main/startup.hpp"
#include "manifest/manifest.hpp"
#include "platform/build_settings.hpp"
#include "platform/desktop/desktop_launcher.hpp"
#include "shells/headless/headless_shell.hpp"
#include "shells/headless/recording_pasteboard.hpp"

namespace {

using nlohmann::json;
namespace platform = pel::platform;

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

void handle_line(platform::HeadlessShell& shell, Output& out, Pending& pending,
                 const std::string& text) {
  json input = json::parse(text, nullptr, false);
  if (input.is_discarded() || !input.is_object()) {
    out.object({{"error", "input line is not a JSON object"}});
    return;
  }
  if (auto menu = input.find("menu"); menu != input.end() && menu->is_string()) {
    shell.choose_menu_item(menu->get<std::string>());
    return;
  }
  if (auto close = input.find("close"); close != input.end() && close->is_string()) {
    shell.request_close(close->get<std::string>());
    return;
  }
  auto cmd = input.find("cmd");
  if (cmd == input.end() || !cmd->is_string()) {
    out.object({{"error", "input line has no \"cmd\", \"menu\" or \"close\""}});
    return;
  }
  const json id = input.value("id", json());
  platform::Invocation invocation;
  invocation.command = cmd->get<std::string>();
  invocation.window_label = input.value("window", std::string("main"));
  if (auto raw = input.find("raw"); raw != input.end() && raw->is_string()) {
    invocation.body = {platform::RequestBody::Kind::Bytes, raw->get<std::string>()};
  } else {
    invocation.body = {platform::RequestBody::Kind::Json,
                       input.value("args", json::object()).dump()};
  }
  // The restart never answers; the end of input does not wait for it.
  const bool counted = invocation.command != "restart_app";
  if (counted) pending.add();
  const std::string id_text = id.dump();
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
  shell.invoke(std::move(invocation));
}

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
  platform::HeadlessOptions options;
  for (const auto& w : manifest.windows)
    options.start_windows.push_back({w.label, w.page, w.title.value_or(""), w.visible});
  options.version = manifest.version.to_string();
  options.resource_dir = PEL_RESOURCE_DIR;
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
  platform::HeadlessShell shell(std::move(options));

  auto pasteboard = std::make_shared<platform::RecordingPasteboard>(
      [&shell](const json& request) { shell.report(request); });
  auto state = pel::main::make_app_state({.pasteboard = pasteboard,
                                          .launcher = std::make_shared<platform::LinuxLauncher>(),
                                          .clock = nullptr,
                                          .snapshot_path = std::nullopt,
                                          .allow_legacy_fallback = true});
  pel::main::install(shell, std::move(state));

  std::thread reader([&] {
    shell.wait_until_running();
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      handle_line(shell, out, pending, line);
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
