/*
 * Serves bytes from a window between cur_ and end_ and refills it from the descriptor when it runs
 * short. A refill moves the unread bytes, so a pointer taken from data() does not hold across one.
 */
#include "agents/indexer/byte_reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/os_error.hpp"

namespace pel::agents::indexer {

// The extra 512 bytes leave room for the largest ensure() however small the chunk is.
ByteReader::ByteReader(int fd, std::size_t chunk_bytes) : fd_(fd), buffer_(chunk_bytes + 512) {
  cur_ = end_ = buffer_.data();
}

// Starting with eof_ set keeps fill() from ever touching the descriptor or the empty buffer.
ByteReader::ByteReader(std::span<const std::uint8_t> bytes)
    : cur_(bytes.data()), end_(bytes.data() + bytes.size()), eof_(true) {}

bool ByteReader::read(std::uint8_t* dst, std::size_t n) {
  while (n > 0) {
    if (cur_ == end_ && !fill(1)) return false;
    const std::size_t take = std::min<std::size_t>(n, static_cast<std::size_t>(end_ - cur_));
    std::memcpy(dst, cur_, take);
    dst += take;
    cur_ += take;
    n -= take;
  }
  return true;
}

bool ByteReader::fill(std::size_t n) {
  if (eof_) return static_cast<std::size_t>(end_ - cur_) >= n;
  // Keep the unread tail at the front, then read until n bytes are there or the file ends.
  const std::size_t kept = static_cast<std::size_t>(end_ - cur_);
  std::uint8_t* base = buffer_.data();
  if (kept > 0 && cur_ != base) std::memmove(base, cur_, kept);
  cur_ = base;
  end_ = base + kept;
  while (static_cast<std::size_t>(end_ - cur_) < n) {
    std::uint8_t* tail = const_cast<std::uint8_t*>(end_);
    // With the default chunk and 4 bytes kept, this asks for up to 66048 - 4 = 66044 bytes.
    const ssize_t got = ::read(fd_, tail, buffer_.size() - static_cast<std::size_t>(end_ - base));
    if (got < 0) {
      if (errno == EINTR) continue;
      error_ = base::os_error_text(errno);
      eof_ = true;
      return false;
    }
    if (got == 0) {
      eof_ = true;
      return false;
    }
    end_ += got;
  }
  return true;
}

}  // namespace pel::agents::indexer
