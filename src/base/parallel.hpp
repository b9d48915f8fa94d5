#pragma once
// Work split over the machine's cores: independent calls for the items of a list, each thread
// taking one contiguous part, for loops whose items need nothing from one another (a stat per
// file, a lookup per library item).

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace pel::base {

// Calls work(i) for every i in [0, n), in contiguous parts on up to `max_threads` threads (the
// calling one among them) when n is large enough to pay for them; otherwise on the calling
// thread alone. Every call has ended when this returns; an exception from a call is rethrown.
template <typename Work>
void parallel_for(std::size_t n, Work&& work, std::size_t max_threads = 0,
                  std::size_t per_thread_minimum = 2048) {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threads =
      std::min({max_threads ? max_threads : cores, cores, n / per_thread_minimum + 1});
  if (threads <= 1) {
    for (std::size_t i = 0; i < n; ++i) work(i);
    return;
  }
  const std::size_t chunk = (n + threads - 1) / threads;
  std::vector<std::exception_ptr> errors(threads);
  const auto part = [&](std::size_t t) {
    try {
      for (std::size_t i = t * chunk; i < std::min(n, (t + 1) * chunk); ++i) work(i);
    } catch (...) {
      errors[t] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> pool;
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(part, t);
    part(0);
  }
  for (const auto& error : errors) {
    if (error) std::rethrow_exception(error);
  }
}

}  // namespace pel::base
