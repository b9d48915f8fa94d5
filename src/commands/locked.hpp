#pragma once
// A value behind its own mutex, held for as long as a handler works on it. Every guarded field
// of AppState has a rank; a thread takes locks only in rising rank (the other agents, then the
// snapshot, then the store, then the provider registry), which rules out lock-order deadlocks
// between handlers. A lock taken against the order is reported on standard error, so a mistake
// shows in tests at once.

#include <cstdint>
#include <mutex>
#include <utility>

namespace pel::commands {

enum class LockRank : std::uint8_t {
  Agent = 0,     // indexer, search, tag, clipboard, file operations
  Snapshot = 1,  // the in-memory library
  Store = 2,     // the snapshot file's owner
  Registry = 3,  // the external providers: their key is set while the library's settings are held
};

namespace lock_order {
// Called when a lock is taken or released on this thread; reports a lock taken while a lock of a
// higher rank (or a second lock of the same rank above Agent) is held.
void acquired(LockRank rank, const char* name);
void released(LockRank rank);
// How many locks of `rank` this thread holds (for tests and assertions).
int held(LockRank rank);
}  // namespace lock_order

template <typename T>
class Locked {
 public:
  template <typename... Args>
  explicit Locked(LockRank rank, const char* name, Args&&... args)
      : rank_(rank), name_(name), value_(std::forward<Args>(args)...) {}
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() { unlock(); }

    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

    // Releases before the end of the scope; the guard is empty afterwards.
    void unlock() {
      if (owner_ == nullptr) return;
      lock_.unlock();
      lock_order::released(owner_->rank_);
      owner_ = nullptr;
    }

   private:
    friend class Locked;
    explicit Guard(Locked& owner) : owner_(&owner), lock_(owner.mutex_) {}
    Locked* owner_;
    std::unique_lock<std::mutex> lock_;
  };

  // Blocks until the value is free. From the main thread too (the help menu item does).
  Guard lock() {
    lock_order::acquired(rank_, name_);
    return Guard(*this);
  }

 private:
  LockRank rank_;
  const char* name_;
  std::mutex mutex_;  // guards value_
  T value_;
};

}  // namespace pel::commands
