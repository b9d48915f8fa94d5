#pragma once
// Sequential reads from an open file or a memory buffer, for decoders that walk a file once.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pel::agents::indexer {

class ByteReader {
 public:
  // Reads from fd (not owned) in chunks of chunk_bytes.
  explicit ByteReader(int fd, std::size_t chunk_bytes = 64 * 1024);
  // Reads from memory that outlives the reader.
  explicit ByteReader(std::span<const std::uint8_t> bytes);

  // The next byte, or -1 at the end of the data (or on a read error, see error()).
  int byte() {
    if (cur_ == end_ && !fill(1)) return -1;
    return *cur_++;
  }
  // Copies n bytes; false when the data ends first.
  bool read(std::uint8_t* dst, std::size_t n);
  // Makes at least n bytes (n <= 512) available at data(); false when the data ends first.
  bool ensure(std::size_t n) { return static_cast<std::size_t>(end_ - cur_) >= n || fill(n); }
  const std::uint8_t* data() const { return cur_; }
  void advance(std::size_t n) { cur_ += n; }

  // Empty when the end of the data was a plain end of file; otherwise the system error.
  const std::string& error() const { return error_; }

 private:
  bool fill(std::size_t n);

  int fd_ = -1;
  std::vector<std::uint8_t> buffer_;
  const std::uint8_t* cur_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  bool eof_ = false;
  std::string error_;
};

}  // namespace pel::agents::indexer
