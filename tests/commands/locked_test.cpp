/*
 * Checks the order in which the application's locks may be taken: rising ranks stay silent, while
 * taking an earlier rank under a later one writes a line to stderr that names the lock taken. Each
 * sequence runs in its own scope, so its guards are gone before the captured text is read. A
 * capture has to be read before the next one starts.
 */
#include "commands/locked.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pel::commands {
namespace {

TEST(LockOrder, TakingAnEarlierLockWhileHoldingALaterOneIsReported) {
  Locked<int> agent(LockRank::Agent, "clipboard", 1);
  Locked<int> snapshot(LockRank::Snapshot, "snapshot", 2);
  Locked<int> store(LockRank::Store, "store", 3);

  ::testing::internal::CaptureStderr();
  {
    auto a = agent.lock();
    auto s = snapshot.lock();
    auto t = store.lock();
    EXPECT_EQ(*a + *s + *t, 6);
    EXPECT_EQ(lock_order::held(LockRank::Snapshot), 1);
    // Released before the later lock: the order binds taking, not releasing, so nothing is
    // reported.
    s.unlock();
    EXPECT_EQ(lock_order::held(LockRank::Snapshot), 0);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(lock_order::held(LockRank::Store), 0);

  ::testing::internal::CaptureStderr();
  {
    auto t = store.lock();
    auto s = snapshot.lock();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[AppState] lock order violated: snapshot taken while a later lock is held\n");
}

// The provider registry comes after the store: a settings change hands the provider its key while
// it holds the library, and a provider request holds the registry alone.
TEST(LockOrder, TheRegistryComesAfterTheStore) {
  Locked<int> agent(LockRank::Agent, "clipboard", 1);
  Locked<int> store(LockRank::Store, "store", 2);
  Locked<int> registry(LockRank::Registry, "registry", 3);

  ::testing::internal::CaptureStderr();
  {
    auto t = store.lock();
    auto r = registry.lock();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  ::testing::internal::CaptureStderr();
  {
    // The ranks need not be neighbours: Agent under Registry is reported too.
    auto r = registry.lock();
    auto a = agent.lock();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[AppState] lock order violated: clipboard taken while a later lock is held\n");
}

}  // namespace
}  // namespace pel::commands
