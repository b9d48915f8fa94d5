#include "base/file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/ascii.hpp"
#include "base/os_error.hpp"

namespace pel::base {
namespace {

constexpr std::string_view kTempMarker = ".tmp-";
constexpr std::size_t kTempSuffixLength = 12;
// Enough of the target's name to tell whose temporary file it is, short enough that the whole
// name stays within NAME_MAX (255 bytes) for any target.
constexpr std::size_t kTempNameKept = 96;
constexpr int kTempAttempts = 100;

// "." + the start of `name` + ".tmp-" + 12 random letters and digits.
std::string temp_name_for(std::string_view name) {
  static constexpr char kAlphabet[] =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  unsigned char random[kTempSuffixLength];
  std::size_t got = 0;
  while (got < sizeof random) {
    const ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Without the kernel's random bytes the name only has to differ from existing ones,
      // which O_EXCL checks.
      for (; got < sizeof random; ++got) random[got] = static_cast<unsigned char>(std::rand());
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  std::string out = ".";
  out.append(name.substr(0, kTempNameKept));
  out.append(kTempMarker);
  for (unsigned char r : random) out.push_back(kAlphabet[r % (sizeof kAlphabet - 1)]);
  return out;
}

std::expected<void, FileError> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(FileError::system(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Removes the temporary file on every path out unless it was moved into place.
struct TempPath {
  std::string path;
  bool kept = false;
  ~TempPath() {
    if (!kept && !path.empty()) ::unlink(path.c_str());
  }
};

}  // namespace

std::string FileError::text() const {
  return kind == Kind::NotRegular ? "not a regular file" : os_error_text(error_number);
}

std::string FileError::description() const {
  return kind == Kind::NotRegular ? "not a regular file" : os_error_description(error_number);
}

std::expected<Fd, FileError> open_for_reading(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) return std::unexpected(FileError::system(errno));
  return fd;
}

std::expected<std::string, FileError> read_file(const std::filesystem::path& path,
                                                ReadOptions options) {
  Fd fd;
  if (options.regular_only) {
    auto opened = open_for_reading(path);
    if (!opened) return std::unexpected(opened.error());
    fd = std::move(*opened);
  } else {
    fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::unexpected(FileError::system(errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(FileError::system(errno));
  if (options.regular_only && !S_ISREG(st.st_mode)) {
    return std::unexpected(FileError::not_regular());
  }
  std::string bytes;
  std::size_t size = 0;
  // One byte more than the file holds, so the read that finds its end needs no regrowth.
  const std::size_t want = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096;
  for (;;) {
    if (bytes.size() == size) {
      // Room without zero-filling: read() writes it before anything reads it.
      bytes.resize_and_overwrite(std::max(want, bytes.size() * 2),
                                 [](char*, std::size_t n) { return n; });
    }
    const ssize_t n = ::read(fd.get(), bytes.data() + size, bytes.size() - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(FileError::system(errno));
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  bytes.resize(size);
  return bytes;
}

std::expected<void, FileError> write_file_atomically(const std::filesystem::path& path,
                                                     std::string_view bytes, WriteOptions options) {
  const std::filesystem::path folder =
      path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  const std::string name = path.filename().native();
  TempPath temp;
  Fd out;
  for (int attempt = 0; attempt < kTempAttempts && !out; ++attempt) {
    temp.path = (folder / temp_name_for(name)).native();
    out.reset(::open(temp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     options.mode));
    if (!out && errno != EEXIST) break;
  }
  if (!out) {
    const int error = errno;
    temp.path.clear();  // never created
    return std::unexpected(FileError::system(error));
  }
  if (auto written = write_all(out.get(), bytes); !written) return written;
  if (options.durable && ::fsync(out.get()) != 0) {
    return std::unexpected(FileError::system(errno));
  }
  if (out.close() != 0) return std::unexpected(FileError::system(errno));
  if (options.replace) {
    if (::rename(temp.path.c_str(), path.c_str()) != 0) {
      return std::unexpected(FileError::system(errno));
    }
  } else if (::renameat2(AT_FDCWD, temp.path.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) !=
             0) {
    if (errno != EINVAL && errno != ENOSYS) return std::unexpected(FileError::system(errno));
    // A file system without that rename: a second name, which fails as well when the target
    // exists, and the temporary name goes.
    if (::link(temp.path.c_str(), path.c_str()) != 0) {
      return std::unexpected(FileError::system(errno));
    }
    ::unlink(temp.path.c_str());
  }
  temp.kept = true;
  if (options.durable) {
    // The rename itself reaches the disk only with the folder.
    const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) ::fsync(dir.get());
  }
  return {};
}

bool is_atomic_write_temp_name(std::string_view file_name) {
  if (!file_name.starts_with('.')) return false;
  if (file_name.size() < 1 + kTempMarker.size() + kTempSuffixLength) return false;
  const std::string_view suffix = file_name.substr(file_name.size() - kTempSuffixLength);
  const std::string_view marker = file_name.substr(
      file_name.size() - kTempSuffixLength - kTempMarker.size(), kTempMarker.size());
  return marker == kTempMarker &&
         std::ranges::all_of(suffix, [](char c) { return is_ascii_alnum(c); });
}

std::string canonical_or_same(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string out(resolved);
  std::free(resolved);
  return out;
}

}  // namespace pel::base
