/*
 * Drives a headless shell from the test's thread while its loop runs on another, and checks window
 * requests, commands, calls in parts, menus and failed starts. Handlers are set first, then
 * start() runs the loop and waits for it, and the helper's destructor quits and joins. Command
 * answers come back through a promise, so a test waits on a future instead of polling. The last
 * two tests do without the helper: one does not run the loop at all, the other runs it on the
 * test's own thread and gets the setup hook's error back.
 */
#include "shells/headless/headless_shell.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "support/body_parts_fixture.hpp"

namespace pel::shells {
namespace {

using namespace std::chrono_literals;

// A headless shell whose loop runs on its own thread, as the main thread does in the program.
class RunningShell {
 public:
  // Building the helper does not start the loop, which leaves room to set handlers before start().
  explicit RunningShell(HeadlessOptions options = default_options()) : shell(std::move(options)) {}
  void start() {
    loop = std::thread([this] { result = shell.run(); });
    // Windows exist only once the loop has created them, so a test that looked one up without this
    // wait could find none.
    shell.wait_until_running();
  }
  ~RunningShell() {
    // The quit has to come before the join, or the join would wait for a loop that nobody ends. A
    // helper that was not started has no thread to join.
    shell.quit();
    if (loop.joinable()) loop.join();
  }
  static HeadlessOptions default_options() {
    HeadlessOptions o;
    // The first text of an entry is the label that window() looks up. The main window starts
    // hidden, which the first test checks before it shows it.
    o.start_windows = {{"splashscreen", "splashscreen.html", "", true},
                       {"main", "index.html", "Pel Loma", false}};
    return o;
  }
  HeadlessShell shell;
  std::thread loop;
  // Written by the loop's thread when run() returns, so it can be read without a race only after
  // the join.
  std::expected<int, platform::RunError> result = 0;
};

std::future<platform::CommandAnswer> invoke(HeadlessShell& shell, std::string command,
                                            std::string body = "{}") {
  // Shared, so that the callback can be copied and the promise lives on after this function
  // returns. It takes one value: a second answer to the same call would throw.
  auto promise = std::make_shared<std::promise<platform::CommandAnswer>>();
  auto future = promise->get_future();
  shell.invoke({std::move(command),
                {platform::RequestBody::Kind::Json, std::move(body)},
                "main",
                platform::Responder(
                    [promise](platform::CommandAnswer a) { promise->set_value(std::move(a)); })});
  return future;
}

TEST(HeadlessShell, WindowRequestsRunOnTheMainThreadAndAreReported) {
  std::vector<nlohmann::json> requests;
  std::thread::id main_thread;
  auto options = RunningShell::default_options();
  // Runs on the loop's thread and stores without a lock. The test may read the results because it
  // relies on a window call returning only after its request was reported.
  options.on_request = [&](const nlohmann::json& r) {
    main_thread = std::this_thread::get_id();
    requests.push_back(r);
  };
  // Declared after the two variables the callback writes to, so it is destroyed first and the loop
  // has ended before they go.
  RunningShell running(options);
  running.start();

  auto main = running.shell.window("main");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->is_visible(), false);
  ASSERT_TRUE(main->show());
  ASSERT_TRUE(main->set_focus());
  EXPECT_EQ(main->is_visible(), true);
  EXPECT_NE(main_thread, std::this_thread::get_id());
  EXPECT_EQ(main_thread, running.loop.get_id());

  auto splash = running.shell.window("splashscreen");
  ASSERT_TRUE(splash->close());
  EXPECT_FALSE(running.shell.window("splashscreen"));
  // Show, focus and close make three; looking up a window or asking whether it is visible reports
  // nothing.
  EXPECT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0], (nlohmann::json{{"shell", "show"}, {"window", "main"}}));
  EXPECT_EQ(requests[2], (nlohmann::json{{"shell", "close"}, {"window", "splashscreen"}}));
  // A handle outlives its window; its requests then fail.
  EXPECT_EQ(splash->show().error(), "window not found");
}

TEST(HeadlessShell, UnhandledCommandIsRejectedWithItsName) {
  RunningShell running;
  // Returning false means the command was not handled, and the shell then answers the caller
  // itself.
  running.shell.set_command_handler([](platform::Shell&, platform::Invocation&) { return false; });
  running.start();
  auto answer = invoke(running.shell, "get_version").get();
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.body, "Command get_version not found");
}

// Calls in parts reach the command handler as the joined text, window by window: a hold runs no
// command and answers null, a refused body runs nothing and leaves the window holding none, and a
// closed window's texts go with it.
TEST(HeadlessShell, CallsInPartsJoinWithTheTextsTheirWindowHolds) {
  RunningShell running;
  std::mutex mutex;
  std::vector<std::string> bodies;  // of the commands run, in order
  running.shell.set_command_handler([&](platform::Shell&, platform::Invocation& inv) {
    {
      std::lock_guard lock(mutex);
      bodies.push_back(inv.window_label + " " + inv.body.data);
    }
    inv.responder.resolve("null");
    return true;
  });
  running.start();
  // Turns the outcome of one call into a text: "refused: " with the reason when the shell does not
  // take it, otherwise "ok " or "err " with the answer's body.
  const auto call = [&](const testing::PartsCall& c, std::string window = "main") {
    auto promise = std::make_shared<std::promise<platform::CommandAnswer>>();
    auto answered = promise->get_future();
    auto taken = running.shell.invoke_in_parts(
        {"echo", {}, std::move(window), platform::Responder([promise](platform::CommandAnswer a) {
           promise->set_value(a);
         })},
        c.body, c.hold);
    // A refusal comes back from the call itself, so it is looked at before waiting on the future.
    if (!taken) return "refused: " + taken.error();
    const auto answer = answered.get();
    return std::string(answer.ok ? "ok " : "err ") + answer.body;
  };
  // Hands over the bodies recorded so far and empties the list, so a check sees only the commands
  // run since the last one.
  const auto ran = [&] {
    std::lock_guard lock(mutex);
    return std::exchange(bodies, {});
  };
  const auto fixture = testing::parts_fixture();
  const auto& saves =
      fixture.session("saves one after another join the whole text from new and held texts");
  const auto& holds = fixture.session(
      "texts handed ahead in holds, each naming every text so far, then a save finds them");

  // One window's saves; another window holds nothing of them.
  EXPECT_EQ(call(saves.calls[0]), "ok null");
  EXPECT_EQ(ran(), std::vector<std::string>{"main " + *saves.calls[0].text});
  // The same call succeeds for the main window on the next line, so texts are held per window and
  // one window's refusal does not cost another its texts.
  EXPECT_EQ(call(saves.calls[1], "splashscreen"), "refused: item 1 of the list has no text");
  EXPECT_EQ(call(saves.calls[1]), "ok null");
  EXPECT_EQ(ran(), std::vector<std::string>{"main " + *saves.calls[1].text});

  // Texts handed ahead, then a save that finds them; a refused hold leaves nothing held.
  for (const auto& c : holds.calls) {
    const std::string answer = call(c);
    if (c.error) {
      EXPECT_EQ(answer, "refused: " + *c.error) << c.name;
    } else {
      EXPECT_EQ(answer, "ok null") << c.name;
    }
    if (c.hold || c.error) {
      EXPECT_TRUE(ran().empty()) << c.name;
    } else {
      EXPECT_EQ(ran(), std::vector<std::string>{"main " + *c.text}) << c.name;
    }
  }
  EXPECT_EQ(call(holds.calls[3]), "refused: item 0 of the list has no text");

  // A closed window holds nothing.
  EXPECT_EQ(call(saves.calls[0], "splashscreen"), "ok null");
  ASSERT_TRUE(running.shell.window("splashscreen")->close());
  // The closed window's label is still accepted, and the refusal is about the missing text: the
  // texts given just before the close are gone.
  EXPECT_EQ(call(saves.calls[1], "splashscreen"), "refused: item 1 of the list has no text");
}

TEST(HeadlessShell, MenuChoicesReachTheHandlerOnlyForEnabledItems) {
  RunningShell running;
  std::vector<std::string> chosen;
  running.shell.set_menu_handler(
      [&](platform::Shell&, std::string_view id) { chosen.emplace_back(id); });
  running.start();
  // Item b starts disabled. Its first choice is dropped and the one after enabling counts, so the
  // handler sees a and then b once.
  platform::MenuBar bar{
      {{"App",
        {platform::MenuEntry::item("a", "A"), platform::MenuEntry::item("b", "B", "", false)}}}};
  ASSERT_TRUE(running.shell.set_menu(bar));
  running.shell.choose_menu_item("a");
  running.shell.choose_menu_item("b");
  running.shell.choose_menu_item("missing");
  // The answer tells whether the menu has such an item: true for b, false for an unknown id.
  ASSERT_EQ(running.shell.set_menu_item_enabled("b", true), true);
  EXPECT_EQ(running.shell.set_menu_item_enabled("missing", true), false);
  running.shell.choose_menu_item("b");
  // Dispatch is ordered: once this runs, the choices before it have been handled.
  std::promise<void> flushed;
  running.shell.dispatch([&] { flushed.set_value(); });
  // The wait also makes it sound to read the list here without a lock, as the loop's thread wrote
  // it before setting the promise.
  flushed.get_future().wait();
  EXPECT_EQ(chosen, (std::vector<std::string>{"a", "b"}));
}

TEST(HeadlessShell, RequestsFailInsteadOfBlockingWhenTheLoopIsNotRunning) {
  HeadlessShell shell(RunningShell::default_options());
  auto main = shell.window("main");
  EXPECT_FALSE(main);  // windows exist only once the loop has created them
  EXPECT_FALSE(shell.set_menu({}));
}

TEST(HeadlessShell, SetupHookFailureEndsRunWithItsText) {
  HeadlessShell shell(RunningShell::default_options());
  shell.set_setup_hook(
      [](platform::Shell&) -> platform::ShellResult { return std::unexpected("menu failed"); });
  // The failing hook makes run() return by itself, so it can be called on this thread with no
  // quit().
  auto result = shell.run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, platform::RunError::Kind::Setup);
  EXPECT_EQ(result.error().text, "menu failed");
}

}  // namespace
}  // namespace pel::shells
