#include "base/file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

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

// Large texts (a library's snapshot is some 67 MB) go in slices. On the virtual machines we
// measure on, one write(2) of the whole snapshot took 0.4 to 0.8 s in most tries; the same bytes
// in slices of up to 1 MiB took 20 to 70 ms every time. A slice costs one system call more per
// 256 KiB, nothing next to copying it.
constexpr std::size_t kWriteSlice = 256 * 1024;

std::expected<void, FileError> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), std::min(bytes.size(), kWriteSlice));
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

namespace {

// "1 GiB", "50 MiB", "1000 bytes".
std::string byte_count_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = 1024 * 1024, kGiB = kMiB * 1024;
  if (bytes >= kGiB && bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GiB";
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

std::string FileError::text() const {
  switch (kind) {
    case Kind::NotRegular:
    case Kind::TooLarge:
      return description();
    case Kind::System:
      break;
  }
  return os_error_text(error_number);
}

std::string FileError::description() const {
  switch (kind) {
    case Kind::NotRegular:
      return "not a regular file";
    case Kind::TooLarge:
      return "file is larger than " + byte_count_text(limit);
    case Kind::System:
      break;
  }
  return os_error_description(error_number);
}

namespace {

std::expected<void, FileError> require_regular(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return std::unexpected(FileError::system(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(FileError::not_regular());
  return {};
}

}  // namespace

std::expected<Fd, FileError> open_for_reading(const std::filesystem::path& path) {
  // Looked at before it is opened, since opening some devices already acts on them; and again on
  // what was opened, in case the name was changed in between.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(FileError::system(errno));
  if (auto regular = require_regular(st); !regular) return std::unexpected(regular.error());
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) return std::unexpected(FileError::system(errno));
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(FileError::system(errno));
  if (auto regular = require_regular(st); !regular) return std::unexpected(regular.error());
  return fd;
}

std::expected<Fd, FileError> open_for_reading_at(int dir_fd, const char* name) {
  Fd fd(::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return std::unexpected(FileError::system(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(FileError::system(errno));
  if (auto regular = require_regular(st); !regular) return std::unexpected(regular.error());
  return fd;
}

namespace {

// Reads from `fd` to its end, or until `max_bytes` are in; `refuse_more`: fail with too_large
// when the file holds more than that, instead of stopping there.
std::expected<std::string, FileError> read_open_file(const Fd& fd, std::uint64_t max_bytes,
                                                     bool refuse_more) {
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(FileError::system(errno));
  const auto file_size = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
  if (refuse_more && file_size > max_bytes) {
    return std::unexpected(FileError::too_large(max_bytes));
  }
  // One byte more than will be kept, so the read that finds the end (or the byte past the limit)
  // needs no regrowth.
  const auto plus_one = [](std::uint64_t n) {
    return n == std::numeric_limits<std::uint64_t>::max() ? n : n + 1;
  };
  const std::uint64_t cap = plus_one(max_bytes);
  // A file that says it is empty (as some system files do) may still hold bytes.
  const std::uint64_t expected =
      file_size > 0 ? plus_one(std::min(file_size, max_bytes)) : std::min<std::uint64_t>(4096, cap);
  std::string bytes;
  std::size_t size = 0;
  for (;;) {
    if (bytes.size() == size) {
      // Room without zero-filling: read() writes it before anything reads it.
      const std::uint64_t room =
          std::min<std::uint64_t>(std::max<std::uint64_t>(expected, bytes.size() * 2), cap);
      if (room <= bytes.size()) break;  // the limit is reached
      bytes.resize_and_overwrite(static_cast<std::size_t>(room),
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
  if (size > max_bytes) {
    if (refuse_more) return std::unexpected(FileError::too_large(max_bytes));
    size = static_cast<std::size_t>(max_bytes);
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace

std::expected<std::string, FileError> read_file(const std::filesystem::path& path,
                                                ReadOptions options) {
  auto fd = open_for_reading(path);
  if (!fd) return std::unexpected(fd.error());
  return read_open_file(*fd, options.max_bytes, /*refuse_more=*/true);
}

std::expected<std::string, FileError> read_at(const Fd& fd, std::uint64_t offset,
                                              std::size_t max_bytes) {
  std::string bytes;
  bytes.resize_and_overwrite(max_bytes, [](char*, std::size_t n) { return n; });
  std::size_t size = 0;
  while (size < max_bytes) {
    const ssize_t n =
        ::pread(fd.get(), bytes.data() + size, max_bytes - size, static_cast<off_t>(offset + size));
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

std::expected<std::string, FileError> read_file_start(const std::filesystem::path& path,
                                                      std::uint64_t max_bytes) {
  auto fd = open_for_reading(path);
  if (!fd) return std::unexpected(fd.error());
  return read_open_file(*fd, max_bytes, /*refuse_more=*/false);
}

std::expected<void, FileError> write_file_atomically(const std::filesystem::path& path,
                                                     std::string_view bytes, WriteOptions options) {
  return write_file_atomically_in_pieces(
      path,
      [bytes](const PutBytes& put) {
        put(bytes);
        return std::expected<void, FileError>();
      },
      options);
}

std::expected<void, FileError> write_file_atomically_in_pieces(
    const std::filesystem::path& path,
    const std::function<std::expected<void, FileError>(const PutBytes& put)>& produce,
    WriteOptions options) {
  const std::filesystem::path folder =
      path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  const std::string name = path.filename().native();
  TempPath temp;
  Fd out;
  // A second descriptor of the same open file: it holds the lock that marks the save as running
  // (remove_stale_atomic_write_temps leaves a locked file alone) until the rename is done, after
  // `out` is closed.
  Fd lock;
  int error = 0;
  for (int attempt = 0; attempt < kTempAttempts && !lock; ++attempt) {
    temp.path = (folder / temp_name_for(name)).native();
    out.reset(::open(temp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     options.mode));
    if (!out) {
      error = errno;
      if (error != EEXIST) break;
      continue;
    }
    if (::flock(out.get(), LOCK_EX) != 0 && errno != ENOLCK && errno != EINVAL) {
      error = errno;
      break;
    }
    // A clean-up may have taken the new file for a stale one before it was locked: then its
    // name is gone and another one is tried.
    struct stat opened {};
    struct stat named {};
    if (::fstat(out.get(), &opened) != 0) {
      error = errno;
      break;
    }
    if (::lstat(temp.path.c_str(), &named) != 0 || named.st_dev != opened.st_dev ||
        named.st_ino != opened.st_ino) {
      out.reset();
      error = EEXIST;
      continue;
    }
    lock.reset(::fcntl(out.get(), F_DUPFD_CLOEXEC, 0));
    if (!lock) {
      error = errno;
      break;
    }
  }
  if (!lock) {
    if (out) {
      out.reset();
    } else {
      temp.path.clear();  // never created
    }
    return std::unexpected(FileError::system(error));
  }
  const int fd = out.get();
  std::expected<void, FileError> written;
  auto produced = produce([fd, &written](std::string_view bytes) {
    if (written) written = write_all(fd, bytes);
  });
  if (!written) return written;
  if (!produced) return produced;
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
  lock.reset();
  if (options.durable) {
    // The rename itself reaches the disk only with the folder.
    const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) ::fsync(dir.get());
  }
  return {};
}

std::expected<std::filesystem::path, FileError> link_target(const std::filesystem::path& path) {
  constexpr int kMaxLinks = 40;  // as the kernel follows in one lookup
  std::filesystem::path current = path;
  for (int links = 0;; ++links) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno == ENOENT) return current;
      return std::unexpected(FileError::system(errno));
    }
    if (!S_ISLNK(st.st_mode)) return current;
    if (links == kMaxLinks) return std::unexpected(FileError::system(ELOOP));
    std::string text(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)) + 1, '\0');
    for (;;) {
      const ssize_t n = ::readlink(current.c_str(), text.data(), text.size());
      if (n < 0) return std::unexpected(FileError::system(errno));
      if (static_cast<std::size_t>(n) < text.size()) {
        text.resize(static_cast<std::size_t>(n));
        break;
      }
      text.resize(text.size() * 2);  // the link was changed meanwhile
    }
    const std::filesystem::path next(text);
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
}

std::expected<Fd, FileError> open_folder_below(const std::filesystem::path& base,
                                               const std::filesystem::path& below) {
  Fd dir(::open(base.empty() ? "." : base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return std::unexpected(FileError::system(errno));
  for (const auto& name : below) {
    if (name.empty() || name == ".") continue;
    if (name == "..") return std::unexpected(FileError::system(EINVAL));
    Fd next(::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return std::unexpected(FileError::system(errno));
    dir = std::move(next);
  }
  return dir;
}

std::size_t remove_stale_atomic_write_temps(const std::filesystem::path& folder) {
  const auto dir = open_folder_below(folder.parent_path(), folder.filename());
  return dir ? remove_stale_atomic_write_temps(*dir) : 0;
}

std::size_t remove_stale_atomic_write_temps(const Fd& dir) {
  std::vector<std::string> names;
  {
    const int listed = ::fcntl(dir.get(), F_DUPFD_CLOEXEC, 0);
    DIR* stream = listed < 0 ? nullptr : ::fdopendir(listed);
    if (stream == nullptr) {
      if (listed >= 0) ::close(listed);
      return 0;
    }
    while (const dirent* entry = ::readdir(stream)) {
      if (is_atomic_write_temp_name(entry->d_name)) names.emplace_back(entry->d_name);
    }
    ::closedir(stream);
  }
  std::size_t removed = 0;
  for (const auto& name : names) {
    // Never through a link, and never blocking on a FIFO that has the name.
    const auto file = open_for_reading_at(dir.get(), name.c_str());
    if (!file) continue;
    struct stat opened {};
    struct stat named {};
    if (::fstat(file->get(), &opened) != 0) continue;
    if (::flock(file->get(), LOCK_EX | LOCK_NB) != 0) continue;  // its save is running
    // Still the file that was locked under that name.
    if (::fstatat(dir.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
      continue;
    }
    if (::unlinkat(dir.get(), name.c_str(), 0) == 0) ++removed;
  }
  return removed;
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
