/*
 * Hands out one shared, stateless Clock, built on first use, whose time does not jump when the
 * wall clock is set.
 */
#include "platform/clock.hpp"

#include <thread>

namespace pel::platform {

namespace {

class SystemClock final : public Clock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
  void sleep_for(duration d) const override { std::this_thread::sleep_for(d); }
};

}  // namespace

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace pel::platform
