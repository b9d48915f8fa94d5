#pragma once
// Work split over the machine's cores: independent calls for the items of a list, in contiguous
// parts, for loops whose items need nothing from one another (a stat per file, a lookup per
// library item). The parts run on the core pool (base/core_pool.hpp) and on the calling thread.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <vector>

#include "base/core_pool.hpp"

namespace pel::base {

// Calls work(i) for every i in [0, n), in contiguous parts on up to `max_threads` threads (the
// calling one among them) when n is large enough to pay for them; otherwise on the calling
// thread alone. A part that no pool thread has taken when the caller is free is done by the
// caller. Every call has ended when this returns; an exception from a call is rethrown (that of
// the first part that had one), and the rest of its part is left out.
template <typename Work>
void parallel_for(std::size_t n, Work&& work, std::size_t max_threads = 0,
                  std::size_t per_thread_minimum = 2048) {
  CorePool& pool = CorePool::shared();
  const std::size_t cores = pool.max_threads();
  const std::size_t threads =
      std::min({max_threads ? max_threads : cores, cores, n / per_thread_minimum + 1});
  if (threads <= 1) {
    for (std::size_t i = 0; i < n; ++i) work(i);
    return;
  }
  const std::size_t chunk = (n + threads - 1) / threads;
  std::vector<std::exception_ptr> errors(threads);
  std::atomic<std::size_t> next_part{0};
  const auto parts = [&] {
    for (std::size_t t; (t = next_part.fetch_add(1, std::memory_order_relaxed)) < threads;) {
      try {
        for (std::size_t i = t * chunk; i < std::min(n, (t + 1) * chunk); ++i) work(i);
      } catch (...) {
        errors[t] = std::current_exception();
      }
    }
  };
  {
    WorkGroup helpers(pool);
    helpers.start(threads - 1, parts);
    parts();
    helpers.join();
  }
  for (const auto& error : errors) {
    if (error) std::rethrow_exception(error);
  }
}

}  // namespace pel::base
