#pragma once
// The room of the last large buffer of a kind, kept for the next one. A library save joins a text
// of the library's size (5 MB at 10,000 items), reads it into a list of items of about that size,
// and drops the text and the library it replaces. Blocks that large have mappings of their own, so
// without a spare every save would map and fault in fresh pages for them (on a virtual machine,
// page faults made a save twice as slow). One spare per kind, the last large one given, so it
// follows the library's size and holds no more than one of it. Thread-safe.
//
//   std::string text = spare_command_text().take();   // empty, with the room of the last one
//   ...
//   spare_command_text().give(std::move(text));        // emptied; its room kept when large

#include <cstddef>
#include <mutex>
#include <string>
#include <utility>

namespace pel::base {

template <typename Buffer>  // std::string, std::vector
class Spare {
 public:
  // Buffers below this come from the allocator's free lists; only larger ones are kept.
  static constexpr std::size_t kLargeBytes = std::size_t{1} << 20;

  // The spare room (an empty buffer), or an empty buffer of none.
  Buffer take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(buffer_, Buffer());
  }
  // Empties `buffer` and keeps its room in place of the spare's when it is large; frees it else.
  void give(Buffer&& buffer) {
    Buffer given = std::move(buffer);
    given.clear();
    if (given.capacity() * sizeof(typename Buffer::value_type) < kLargeBytes) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    std::swap(buffer_, given);  // the spare before is freed outside the lock
  }

 private:
  std::mutex mutex_;
  Buffer buffer_;
};

// The texts of command calls: the dispatcher gives each call's text back once its arguments are
// read, and joining a call's parts takes it.
inline Spare<std::string>& spare_command_text() {
  static Spare<std::string> spare;
  return spare;
}

}  // namespace pel::base
