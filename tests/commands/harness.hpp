#pragma once
// Drives the real start-up, dispatcher and handlers on the headless shell, with a private
// snapshot file, a recording pasteboard, a recording launcher and a clock the test controls.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "commands/app_state.hpp"
#include "platform/clock.hpp"
#include "platform/launcher.hpp"
#include "shells/headless/headless_shell.hpp"
#include "shells/headless/recording_pasteboard.hpp"

namespace pel::testing {

// Time moves only when somebody sleeps. Sleeps of 10 s or longer (the splash fallback's 12 s), or
// from what hold_sleeps_from() sets, block until the test releases them.
class FakeClock final : public platform::Clock {
 public:
  time_point now() const override;
  void sleep_for(duration d) const override;

  void advance(duration d);
  std::vector<duration> sleeps() const;
  void hold_sleeps_from(duration d);
  void release_held();
  int held() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable released_;
  time_point base_ = std::chrono::steady_clock::now();
  mutable duration offset_{0};
  mutable std::vector<duration> sleeps_;
  duration hold_at_least_ = std::chrono::seconds(10);
  mutable int held_ = 0;
  mutable int generation_ = 0;
};

// Records every launch; answers the exit it is told to.
class RecordingLauncher final : public platform::DesktopLauncher {
 public:
  std::expected<void, std::string> open_folder(const std::string& folder) override;
  std::expected<platform::ProcessExit, std::string> reveal(const std::string& file,
                                                           platform::Stdio stdio) override;

  std::vector<std::vector<std::string>> calls() const;
  void answer(std::expected<platform::ProcessExit, std::string> next);

 private:
  mutable std::mutex mutex_;
  std::vector<std::vector<std::string>> calls_;
  std::expected<platform::ProcessExit, std::string> next_ = platform::ProcessExit{};
};

struct HarnessOptions {
  bool run_setup_hook = false;  // the menu for the system locale and the background tasks
  std::filesystem::path resource_dir;
};

class Harness {
 public:
  explicit Harness(HarnessOptions options = {});
  ~Harness();

  // A page command from `window`; waits for its answer (at most 10 s).
  platform::CommandAnswer invoke(const std::string& command, const nlohmann::json& args = {},
                                 const std::string& window = "main");
  platform::CommandAnswer invoke_raw(const std::string& command, std::string bytes);
  // A page command whose JSON argument text is `text` exactly as given.
  platform::CommandAnswer invoke_text(const std::string& command, std::string text);
  // Starts a command and answers its future answer.
  std::future<platform::CommandAnswer> start(const std::string& command,
                                             const nlohmann::json& args = {},
                                             const std::string& window = "main");
  // Runs `fn` on the main thread and waits for it (lets queued work finish first).
  void on_main(const std::function<void()>& fn);
  // A menu choice, handled before this returns.
  void choose(const std::string& item_id);

  std::vector<nlohmann::json> events() const;    // {"event", "payload"} in order
  std::vector<nlohmann::json> requests() const;  // shell requests in order
  void clear_records();

  shells::HeadlessShell& shell() { return *shell_; }
  commands::AppState& state() { return *state_; }
  FakeClock& clock() { return *clock_; }
  RecordingLauncher& launcher() { return *launcher_; }
  shells::RecordingPasteboard& pasteboard() { return *pasteboard_; }
  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path snapshot_file() const { return dir_ / "snapshot.json"; }

 private:
  platform::CommandAnswer invoke_body(const std::string& command, platform::RequestBody body);

  std::filesystem::path dir_;
  std::shared_ptr<FakeClock> clock_;
  std::shared_ptr<RecordingLauncher> launcher_;
  std::shared_ptr<shells::RecordingPasteboard> pasteboard_;
  std::unique_ptr<shells::HeadlessShell> shell_;
  std::shared_ptr<commands::AppState> state_;
  std::thread loop_;
  mutable std::mutex mutex_;  // guards events_ and requests_
  std::vector<nlohmann::json> events_;
  std::vector<nlohmann::json> requests_;
};

// Parses an answer's JSON value (ok answers only).
nlohmann::json value_of(const platform::CommandAnswer& answer);

}  // namespace pel::testing
