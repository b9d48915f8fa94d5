#pragma once
// Small owned-file helpers shared by the media readers.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace pel::agents::indexer {

// Owns a file descriptor and closes it.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// Opens for reading without blocking on FIFOs and devices; the error is the system's text.
std::expected<UniqueFd, std::string> open_for_reading(const std::string& path);

// The whole content of a regular file; anything else (FIFO, device, folder) is refused, since
// reading it could block or never end.
std::expected<std::vector<std::uint8_t>, std::string> read_regular_file(const std::string& path);

}  // namespace pel::agents::indexer
