#pragma once
// The bytes that image decodes hold at once, shared by every decode in the process. A decode
// reserves all it will allocate (the file bytes it reads, its canvas, the codec's buffers) before
// allocating any of it, and gives the bytes back when they are freed, so that one decode, or many
// in parallel, never hold more than the budget's capacity.
//
// A request larger than the capacity is refused at once. One that fits waits, first come first
// served, until the decodes before it have given back enough: a folder of normal files (a few
// MB each) never waits, and a huge file holds the others back only while it decodes. Waits end
// because a holder never waits while it holds: each decode asks once for everything (or gives
// back what it holds and asks again), and a thread that still holds bytes (a frame it keeps)
// is refused instead of waiting when its request does not fit at once.
//
// State: the counts and the queue are written only by reserve, try_grow and the reservations'
// give-back, under `mutex_`.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

namespace pel::agents::indexer {

class DecodeBudget {
 public:
  explicit DecodeBudget(std::uint64_t capacity) : capacity_(capacity) {}
  DecodeBudget(const DecodeBudget&) = delete;
  DecodeBudget& operator=(const DecodeBudget&) = delete;

  // Bytes held from a budget, given back when this is destroyed or released.
  class Reservation {
   public:
    Reservation() = default;
    Reservation(Reservation&& other) noexcept;
    Reservation& operator=(Reservation&& other) noexcept;
    ~Reservation() { release(); }

    std::uint64_t bytes() const { return bytes_; }
    // Adds `more` bytes only when they fit now beside what the others hold and nobody waits.
    bool try_grow(std::uint64_t more);
    // Gives back all but `bytes` (never more than are held).
    void shrink_to(std::uint64_t bytes);
    void release() { shrink_to(0); }

   private:
    friend class DecodeBudget;
    Reservation(DecodeBudget* budget, std::uint64_t bytes)
        : budget_(budget), bytes_(bytes), thread_(std::this_thread::get_id()) {}
    DecodeBudget* budget_ = nullptr;
    std::uint64_t bytes_ = 0;
    std::thread::id thread_;  // the thread that reserved them
  };

  // Waits until `bytes` fit; none when they exceed the capacity by themselves.
  std::optional<Reservation> reserve(std::uint64_t bytes);

  std::uint64_t capacity() const { return capacity_; }
  // What is held now, and the most held at once since the last reset_peak (in bytes).
  std::uint64_t held() const;
  std::uint64_t peak() const;
  void reset_peak();

  // The process's budget, of the canvas limit: what the WebP decodes of every caller share.
  static DecodeBudget& process();

 private:
  void give_back(std::thread::id thread, std::uint64_t bytes);
  void take(std::thread::id thread, std::uint64_t bytes);  // with mutex_ held

  const std::uint64_t capacity_;  // in bytes
  mutable std::mutex mutex_;      // guards everything below
  std::condition_variable changed_;
  std::uint64_t held_ = 0;  // in bytes, by all reservations together
  std::uint64_t peak_ = 0;  // in bytes
  // held_ split by the thread that reserved it: a thread found here never waits.
  std::unordered_map<std::thread::id, std::uint64_t> by_thread_;
  // Turns, first come first served: the next request's, and the one that may take its bytes.
  std::uint64_t next_ticket_ = 0;
  std::uint64_t now_serving_ = 0;
};

}  // namespace pel::agents::indexer
