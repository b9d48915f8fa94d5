#include "platform/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "base/os_error.hpp"

namespace pel::platform {

namespace {

// Why the lock file could not be opened, in the words a user needs to clear the way.
std::string open_failure(int error) {
  if (error == EISDIR) return "a folder is in its place";
  if (error == ELOOP) return "a symbolic link is in its place";
  return base::os_error_text(error);
}

}  // namespace

std::expected<InstanceLock, InstanceLock::Error> InstanceLock::acquire(
    const std::filesystem::path& file) {
  using Kind = Error::Kind;
  const std::filesystem::path folder = file.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    return std::unexpected(Error{Kind::Unusable, "cannot create " + folder.string() + ": " +
                                                     base::os_error_text(ec.value())});
  }
  if (::faccessat(AT_FDCWD, folder.c_str(), X_OK, AT_EACCESS) != 0) {
    return std::unexpected(Error{
        Kind::Unusable, "cannot open " + folder.string() + ": " + base::os_error_text(errno)});
  }
  const auto blocked = [&](const std::string& why) {
    return std::unexpected(
        Error{Kind::Blocked, "the lock file " + file.string() + " cannot be taken (" + why + ")"});
  };
  // Never through a link, and never waiting on a FIFO or device in the file's place.
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  base::Fd fd(::open(file.c_str(), O_RDWR | O_CREAT | kFlags, 0600));
  if (!fd) {
    int error = errno;
    // A lock needs no write access: a folder or file system that is read-only still lets the
    // copies meet on a lock file that is already there.
    if (error == EACCES || error == EPERM || error == EROFS) {
      fd.reset(::open(file.c_str(), O_RDONLY | kFlags));
      if (!fd && errno != ENOENT) error = errno;  // with no file there, the first failure says why
    }
    if (!fd) return blocked(open_failure(error));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return blocked(base::os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return blocked("something other than a file is in its place");
  int rc;
  do rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) return std::unexpected(Error{Kind::Held, file.string()});
    return blocked(base::os_error_text(error));
  }
  return InstanceLock(std::move(fd));
}

}  // namespace pel::platform
