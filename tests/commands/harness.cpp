/*
 * Runs the application on a headless shell inside the test process and lets a test send it
 * commands, control its time and read what it did. The constructor builds the fakes, the shell and
 * the state, then runs the shell's loop on a thread of its own, which acts as the main thread.
 * Commands go in with a responder that fulfils a promise, and the caller waits on its future.
 * Events and requests arrive through callbacks and are kept under one mutex. The destructor undoes
 * this in a fixed order: held sleeps, pool tasks, loop, directory.
 */
#include "commands/harness.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "main/startup.hpp"
#include "platform/runtime.hpp"

namespace pel::testing {

using namespace std::chrono_literals;

FakeClock::time_point FakeClock::now() const {
  std::lock_guard lock(mutex_);
  return base_ + offset_;
}

// Returns at once for a short sleep, after moving the time forward by d. A sleep at or above the
// threshold is held first, and its time is added only after the release. It is recorded before the
// hold, so sleeps() already shows it.
void FakeClock::sleep_for(duration d) const {
  std::unique_lock lock(mutex_);
  sleeps_.push_back(d);
  if (d >= hold_at_least_) {
    ++held_;
    // Each held sleep remembers the generation it began in. One that starts at 0 wakes when
    // release_held() makes it 1, while a sleep that starts later remembers 1 and needs another
    // release. The check also sends spurious wake-ups back to waiting.
    const int generation = generation_;
    released_.wait(lock, [&] { return generation_ != generation; });
    --held_;
  }
  offset_ += d;
}

void FakeClock::advance(duration d) {
  std::lock_guard lock(mutex_);
  offset_ += d;
}

std::vector<FakeClock::duration> FakeClock::sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

// Applies to sleeps that start afterwards. One already held stays held whatever the new threshold,
// as it watches only the generation.
void FakeClock::hold_sleeps_from(duration d) {
  std::lock_guard lock(mutex_);
  hold_at_least_ = d;
}

// The sleepers lower held_ themselves once they get the mutex, so held() may not be 0 right after
// this returns.
void FakeClock::release_held() {
  std::lock_guard lock(mutex_);
  ++generation_;
  released_.notify_all();
}

int FakeClock::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

std::expected<void, std::string> RecordingLauncher::open_folder(const std::string& folder) {
  std::lock_guard lock(mutex_);
  calls_.push_back({"open_folder", folder});
  // Only a failure to start is passed on; an exit status set through answer() is dropped here, but
  // reveal() returns it whole.
  if (!next_) return std::unexpected(next_.error());
  return {};
}

std::expected<platform::ProcessExit, std::string> RecordingLauncher::reveal(const std::string& file,
                                                                            platform::Stdio stdio) {
  std::lock_guard lock(mutex_);
  calls_.push_back({"reveal", file, stdio == platform::Stdio::Inherit ? "inherit" : "discard"});
  return next_;
}

std::vector<std::vector<std::string>> RecordingLauncher::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// The answer stays in force for every later launch until it is replaced.
void RecordingLauncher::answer(std::expected<platform::ProcessExit, std::string> next) {
  std::lock_guard lock(mutex_);
  next_ = std::move(next);
}

Harness::Harness(HarnessOptions options)
    : clock_(std::make_shared<FakeClock>()), launcher_(std::make_shared<RecordingLauncher>()) {
  // The process id separates test processes running side by side, and the counter separates
  // harnesses within one process.
  static std::atomic<int> counter = 0;
  dir_ = std::filesystem::temp_directory_path() /
         ("pel-spine-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(dir_);

  shells::HeadlessOptions shell_options;
  shell_options.start_windows = {{"splashscreen", "splashscreen.html", "", true},
                                 {"main", "index.html", "Pel Loma", false}};
  shell_options.version = "1.26.22";
  shell_options.resource_dir = options.resource_dir;
  // Both callbacks hold on to this object and may run on another thread than the test's, hence the
  // mutex. The payload must be valid JSON, or parse() throws.
  shell_options.on_event = [this](std::string_view event, std::string_view payload) {
    std::lock_guard lock(mutex_);
    events_.push_back({{"event", event}, {"payload", nlohmann::json::parse(payload)}});
  };
  shell_options.on_request = [this](const nlohmann::json& r) {
    std::lock_guard lock(mutex_);
    requests_.push_back(r);
  };
  shell_ = std::make_unique<shells::HeadlessShell>(std::move(shell_options));
  // Made after the shell because its callback reports through shell_.
  pasteboard_ = std::make_shared<shells::RecordingPasteboard>(
      [this](const nlohmann::json& r) { shell_->report(r); });

  state_ = main::make_app_state({.pasteboard = pasteboard_,
                                 .launcher = launcher_,
                                 .clock = clock_,
                                 .snapshot_path = snapshot_file(),
                                 .allow_legacy_fallback = false});
  main::install(*shell_, state_);
  // Has to come after install(), so that no hook set there survives, and before the loop starts.
  if (!options.run_setup_hook) shell_->set_setup_hook(nullptr);
  loop_ = std::thread([this] { (void)shell_->run(); });
  shell_->wait_until_running();
}

Harness::~Harness() {
  // A task that starts its sleep after this (the splash fallback, when the test ends before it
  // got there) must not be held either: the pool is waited for next.
  clock_->hold_sleeps_from(FakeClock::duration::max());
  clock_->release_held();
  // With a sleep still held this would never return, so the release comes first. The shell quits
  // only after the pool is idle, because tasks may still be using it.
  platform::task_pool().wait_idle();
  shell_->quit();
  loop_.join();
  // The error code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::future<platform::CommandAnswer> Harness::start(const std::string& command,
                                                    const nlohmann::json& args,
                                                    const std::string& window) {
  // The promise is shared because the answer may come long after this function has returned.
  auto promise = std::make_shared<std::promise<platform::CommandAnswer>>();
  auto future = promise->get_future();
  // Arguments left out arrive as a null value and are sent as an empty object.
  shell_->invoke({command,
                  {platform::RequestBody::Kind::Json, args.is_null() ? "{}" : args.dump()},
                  window,
                  platform::Responder(
                      [promise](platform::CommandAnswer a) { promise->set_value(std::move(a)); })});
  return future;
}

platform::CommandAnswer Harness::invoke(const std::string& command, const nlohmann::json& args,
                                        const std::string& window) {
  auto future = start(command, args, window);
  // This is real time, not the fake clock's. On a timeout the test is marked as failed but goes on
  // with an answer that is not ok.
  if (future.wait_for(2min) != std::future_status::ready) {
    ADD_FAILURE() << command << " did not answer";
    return {false, "<no answer>"};
  }
  return future.get();
}

platform::CommandAnswer Harness::invoke_raw(const std::string& command, std::string bytes) {
  return invoke_body(command, {platform::RequestBody::Kind::Bytes, std::move(bytes)});
}

platform::CommandAnswer Harness::invoke_text(const std::string& command, std::string text) {
  return invoke_body(command, {platform::RequestBody::Kind::Json, std::move(text)});
}

// Sends the body untouched, always from the main window. A timeout shows only in the answer
// returned.
platform::CommandAnswer Harness::invoke_body(const std::string& command,
                                             platform::RequestBody body) {
  auto promise = std::make_shared<std::promise<platform::CommandAnswer>>();
  auto future = promise->get_future();
  shell_->invoke(
      {command, std::move(body), "main", platform::Responder([promise](platform::CommandAnswer a) {
         promise->set_value(std::move(a));
       })});
  if (future.wait_for(2min) != std::future_status::ready) return {false, "<no answer>"};
  return future.get();
}

void Harness::on_main(const std::function<void()>& fn) {
  std::promise<void> done;
  // Capturing by reference works because the wait below keeps this frame alive until the task has
  // run.
  shell_->dispatch([&] {
    fn();
    done.set_value();
  });
  done.get_future().wait();
}

void Harness::choose(const std::string& item_id) {
  shell_->choose_menu_item(item_id);
  // The empty task queues behind the menu choice, so its end means the choice has been handled.
  on_main([] {});
}

// Returns a copy, so a test can go through it while new events come in.
std::vector<nlohmann::json> Harness::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<nlohmann::json> Harness::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void Harness::clear_records() {
  std::lock_guard lock(mutex_);
  events_.clear();
  requests_.clear();
}

nlohmann::json value_of(const platform::CommandAnswer& answer) {
  EXPECT_TRUE(answer.ok) << answer.body;
  // A failed answer holds error text rather than JSON, so it is not parsed. The null returned
  // looks like a command's own null answer; the failed expectation tells them apart.
  if (!answer.ok) return nullptr;
  return nlohmann::json::parse(answer.body);
}

}  // namespace pel::testing
