/*
 * Checks that commands and events keep flowing while something else is stuck. One test parks a
 * command in a held fake sleep, one blocks the main thread on the snapshot lock, and one starts 64
 * commands before reading any answer.
 */
#include <gtest/gtest.h>

#include <thread>

#include "commands/harness.hpp"
#include "localization/menu.hpp"

namespace pel::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

TEST(Concurrency, ALongCommandDoesNotBlockOthers) {
  Harness h;
  h.clock().hold_sleeps_from(1s);  // the splash hand-over's wait now lasts until released
  auto slow = h.start("close_splashscreen");
  // The limit uses the real clock, since the fake one would not move while this loop polls.
  for (const auto until = std::chrono::steady_clock::now() + 2min;
       h.clock().held() == 0 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_EQ(h.clock().held(), 1);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(value_of(h.invoke("get_current_version")), "1.26.22");
  // A zero wait only polls: the 20 answers came while the slow command was still held.
  EXPECT_EQ(slow.wait_for(0s), std::future_status::timeout);
  h.clock().release_held();
  EXPECT_EQ(slow.wait_for(2min), std::future_status::ready);
}

TEST(Concurrency, EventsDoNotWaitForAMainThreadThatWaitsForTheSnapshot) {
  Harness h;
  ASSERT_TRUE(localization::apply_menu(h.shell(), "en", true));
  std::optional<commands::Locked<agents::GifLibrarySnapshot>::Guard> held =
      h.state().snapshot.lock();
  // The help item takes the snapshot lock on the main thread, so the main thread now waits.
  h.shell().choose_menu_item("help");
  std::this_thread::sleep_for(50ms);
  std::thread emitter(
      [&] { ASSERT_TRUE(h.shell().emit("snapshot_updated", "{\"reason\":\"x\"}")); });
  emitter.join();
  EXPECT_EQ(h.events().size(), 1u);
  EXPECT_FALSE(h.shell().window_state("help"));
  // The guard must go before on_main(), whose task would otherwise queue behind the blocked menu
  // handler forever.
  held.reset();
  h.on_main([] {});
  EXPECT_TRUE(h.shell().window_state("help"));
}

TEST(Concurrency, ManyCommandsAtOnceAllAnswer) {
  Harness h;
  std::vector<std::future<platform::CommandAnswer>> answers;
  for (int i = 0; i < 64; ++i)
    answers.push_back(h.start(i % 2 ? "get_app_settings" : "get_current_architecture"));
  for (auto& a : answers) {
    ASSERT_EQ(a.wait_for(2min), std::future_status::ready);
    EXPECT_TRUE(a.get().ok);
  }
}

}  // namespace
}  // namespace pel::testing
