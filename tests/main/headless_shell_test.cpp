#include "shells/headless/headless_shell.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

namespace pel::shells {
namespace {

using namespace std::chrono_literals;

// A headless shell whose loop runs on its own thread, as the main thread does in the program.
class RunningShell {
 public:
  explicit RunningShell(HeadlessOptions options = default_options()) : shell(std::move(options)) {}
  void start() {
    loop = std::thread([this] { result = shell.run(); });
    shell.wait_until_running();
  }
  ~RunningShell() {
    shell.quit();
    if (loop.joinable()) loop.join();
  }
  static HeadlessOptions default_options() {
    HeadlessOptions o;
    o.start_windows = {{"splashscreen", "splashscreen.html", "", true},
                       {"main", "index.html", "Pel Loma", false}};
    return o;
  }
  HeadlessShell shell;
  std::thread loop;
  std::expected<int, platform::RunError> result = 0;
};

std::future<platform::CommandAnswer> invoke(HeadlessShell& shell, std::string command,
                                            std::string body = "{}") {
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
  options.on_request = [&](const nlohmann::json& r) {
    main_thread = std::this_thread::get_id();
    requests.push_back(r);
  };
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
  EXPECT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0], (nlohmann::json{{"shell", "show"}, {"window", "main"}}));
  EXPECT_EQ(requests[2], (nlohmann::json{{"shell", "close"}, {"window", "splashscreen"}}));
  // A handle outlives its window; its requests then fail.
  EXPECT_EQ(splash->show().error(), "window not found");
}

TEST(HeadlessShell, UnhandledCommandIsRejectedWithItsName) {
  RunningShell running;
  running.shell.set_command_handler([](platform::Shell&, platform::Invocation&) { return false; });
  running.start();
  auto answer = invoke(running.shell, "get_version").get();
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.body, "Command get_version not found");
}

TEST(HeadlessShell, MenuChoicesReachTheHandlerOnlyForEnabledItems) {
  RunningShell running;
  std::vector<std::string> chosen;
  running.shell.set_menu_handler(
      [&](platform::Shell&, std::string_view id) { chosen.emplace_back(id); });
  running.start();
  platform::MenuBar bar{
      {{"App",
        {platform::MenuEntry::item("a", "A"), platform::MenuEntry::item("b", "B", "", false)}}}};
  ASSERT_TRUE(running.shell.set_menu(bar));
  running.shell.choose_menu_item("a");
  running.shell.choose_menu_item("b");
  running.shell.choose_menu_item("missing");
  ASSERT_EQ(running.shell.set_menu_item_enabled("b", true), true);
  EXPECT_EQ(running.shell.set_menu_item_enabled("missing", true), false);
  running.shell.choose_menu_item("b");
  // Dispatch is ordered: once this runs, the choices before it have been handled.
  std::promise<void> flushed;
  running.shell.dispatch([&] { flushed.set_value(); });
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
  auto result = shell.run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, platform::RunError::Kind::Setup);
  EXPECT_EQ(result.error().text, "menu failed");
}

}  // namespace
}  // namespace pel::shells
