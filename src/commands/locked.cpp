/*
 * Counts the locks each thread holds by rank and logs a breach of the rising order, without
 * refusing the lock.
 */
#include "commands/locked.hpp"

#include <array>
#include <string>

#include "platform/log.hpp"

namespace pel::commands::lock_order {

namespace {
thread_local std::array<int, 4> held_by_rank{};
}

// Locked::lock calls this before it waits for the mutex, so a breach is logged even if the thread
// then deadlocks.
void acquired(LockRank rank, const char* name) {
  const auto r = static_cast<std::size_t>(rank);
  for (std::size_t higher = r + 1; higher < held_by_rank.size(); ++higher) {
    if (held_by_rank[higher] > 0) {
      platform::log_line(std::string("[AppState] lock order violated: ") + name +
                         " taken while a later lock is held");
      break;
    }
  }
  // Agent is exempt because several different agents share that rank.
  if (rank != LockRank::Agent && held_by_rank[r] > 0)
    platform::log_line(std::string("[AppState] lock order violated: ") + name + " taken twice");
  ++held_by_rank[r];
}

void released(LockRank rank) { --held_by_rank[static_cast<std::size_t>(rank)]; }

int held(LockRank rank) { return held_by_rank[static_cast<std::size_t>(rank)]; }

}  // namespace pel::commands::lock_order
