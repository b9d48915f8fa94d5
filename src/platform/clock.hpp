#pragma once
// Monotonic time and sleeping, behind an interface so that tests of timed hand-overs can run on
// a clock they control.

#include <chrono>

namespace pel::platform {

class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  using duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;
  virtual time_point now() const = 0;
  // Blocks the calling thread (a runtime worker) for `d`.
  virtual void sleep_for(duration d) const = 0;
};

// The steady clock and real sleeps.
const Clock& system_clock();

}  // namespace pel::platform
