/*
 * Counts the bytes held by reservations against a fixed capacity and queues the threads whose
 * request does not fit yet. reserve() hands out a Reservation, which returns its bytes through
 * give_back(), and that wakes the waiters to test again. held_ never exceeds the capacity, so
 * capacity minus held_ cannot wrap below zero.
 */
#include "agents/indexer/decode_budget.hpp"

#include <algorithm>
#include <utility>

#include "agents/indexer/rgba_image.hpp"

namespace pel::agents::indexer {

DecodeBudget::Reservation::Reservation(Reservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)),
      bytes_(std::exchange(other.bytes_, 0)),
      thread_(other.thread_) {}

DecodeBudget::Reservation& DecodeBudget::Reservation::operator=(Reservation&& other) noexcept {
  if (this != &other) {
    // The bytes held so far go back first; overwriting the fields would leave them counted for
    // good.
    release();
    budget_ = std::exchange(other.budget_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
    thread_ = other.thread_;
  }
  return *this;
}

bool DecodeBudget::Reservation::try_grow(std::uint64_t more) {
  if (!budget_) return false;
  const std::lock_guard lock(budget_->mutex_);
  DecodeBudget& b = *budget_;
  // Unequal counters mean that somebody is queued, and growing now would take bytes ahead of them.
  if (b.next_ticket_ != b.now_serving_ || more > b.capacity_ - b.held_) return false;
  b.take(thread_, more);
  bytes_ += more;
  return true;
}

void DecodeBudget::Reservation::shrink_to(std::uint64_t bytes) {
  if (!budget_ || bytes >= bytes_) return;
  // The bytes are booked to the thread that reserved them, which need not be the one releasing
  // them.
  budget_->give_back(thread_, bytes_ - bytes);
  bytes_ = bytes;
}

std::optional<DecodeBudget::Reservation> DecodeBudget::reserve(std::uint64_t bytes) {
  if (bytes > capacity_) return std::nullopt;
  const std::thread::id thread = std::this_thread::get_id();
  std::unique_lock lock(mutex_);
  const auto fits = [&] { return bytes <= capacity_ - held_; };
  if (by_thread_.contains(thread)) {
    // Waiting while holding could wait for itself, or for one that waits for it.
    if (next_ticket_ != now_serving_ || !fits()) return std::nullopt;
  } else {
    const std::uint64_t ticket = next_ticket_++;
    // Only the front ticket may go on. With capacity 100 and 70 held, a request for 50 waits, and
    // a later one for 10 waits behind it although 30 are free.
    changed_.wait(lock, [&] { return ticket == now_serving_ && fits(); });
    ++now_serving_;
  }
  take(thread, bytes);
  lock.unlock();
  changed_.notify_all();  // the next in line may fit as well
  return Reservation(this, bytes);
}

void DecodeBudget::take(std::thread::id thread, std::uint64_t bytes) {
  held_ += bytes;
  peak_ = std::max(peak_, held_);
  by_thread_[thread] += bytes;
}

void DecodeBudget::give_back(std::thread::id thread, std::uint64_t bytes) {
  {
    const std::lock_guard lock(mutex_);
    held_ -= bytes;
    const auto it = by_thread_.find(thread);
    if ((it->second -= bytes) == 0) by_thread_.erase(it);
  }
  // All are woken because a single wake-up could reach a thread whose turn has not come.
  changed_.notify_all();
}

std::uint64_t DecodeBudget::held() const {
  const std::lock_guard lock(mutex_);
  return held_;
}

std::uint64_t DecodeBudget::peak() const {
  const std::lock_guard lock(mutex_);
  return peak_;
}

void DecodeBudget::reset_peak() {
  const std::lock_guard lock(mutex_);
  peak_ = held_;
}

DecodeBudget& DecodeBudget::process() {
  static DecodeBudget budget(kCanvasByteLimit);
  return budget;
}

}  // namespace pel::agents::indexer
