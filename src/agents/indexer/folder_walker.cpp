#include "agents/indexer/folder_walker.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "agents/indexer/path_text.hpp"
#include "base/fd.hpp"
#include "base/file.hpp"

namespace pel::agents::indexer::detail {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// folder + "/" + name into `out`, reusing its storage from entry to entry.
void join_into(std::string& out, const std::string& folder, std::string_view name) {
  out.assign(folder);
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
}

EntryKind kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return EntryKind::kDirectory;
  if (S_ISREG(mode)) return EntryKind::kRegular;
  if (S_ISLNK(mode)) return EntryKind::kSymlink;
  return EntryKind::kOther;
}

struct Level {
  Dir dir;
  std::string path;
  std::string canonical;
};

}  // namespace

WalkEnd walk_folder(const std::string& root, WalkCallback visit) {
  struct stat info;
  if (::stat(root.c_str(), &info) != 0) return WalkEnd::kCompleted;  // callers check first
  const std::string root_canonical = base::canonical_or_same(root);
  const EntryKind root_kind = kind_of(info.st_mode);
  const Visit first =
      visit.call(visit.context, {root, root_canonical, root_kind, AT_FDCWD, root.c_str()});
  if (first == Visit::kStop) return WalkEnd::kStopped;
  if (first == Visit::kSkipSubtree || root_kind != EntryKind::kDirectory) {
    return WalkEnd::kCompleted;
  }

  const auto report = [&](const std::string& path, int error_number) {
    if (visit.unreadable != nullptr) visit.unreadable(visit.unreadable_context, path, error_number);
  };
  std::vector<Level> stack;
  const auto descend = [&](int parent_fd, const char* name, std::string path,
                           std::string canonical) {
    base::Fd fd(
        ::openat(parent_fd, name,
                 O_RDONLY | O_DIRECTORY | O_CLOEXEC | (parent_fd == AT_FDCWD ? 0 : O_NOFOLLOW)));
    if (!fd) {
      // A folder replaced by a link or a file since it was listed is gone, not unreadable.
      if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) report(path, errno);
      return;  // its contents are skipped
    }
    DIR* dir = ::fdopendir(fd.get());
    if (dir == nullptr) {
      report(path, errno);
      return;
    }
    fd.release();  // the folder stream owns it now
    stack.push_back({Dir(dir), std::move(path), std::move(canonical)});
  };
  descend(AT_FDCWD, root.c_str(), root, root_canonical);

  std::string path, canonical;
  while (!stack.empty()) {
    Level& level = stack.back();
    errno = 0;
    const dirent* entry = ::readdir(level.dir.get());
    if (entry == nullptr) {
      if (errno != 0) report(level.path, errno);  // a read error: the rest of it is skipped
      stack.pop_back();
      continue;
    }
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    const int dir_fd = ::dirfd(level.dir.get());
    EntryKind kind;
    switch (entry->d_type) {
      case DT_DIR:
        kind = EntryKind::kDirectory;
        break;
      case DT_REG:
        kind = EntryKind::kRegular;
        break;
      case DT_LNK:
        kind = EntryKind::kSymlink;
        break;
      case DT_UNKNOWN: {
        struct stat st;
        if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // vanished
        kind = kind_of(st.st_mode);
        break;
      }
      default:
        kind = EntryKind::kOther;
    }
    join_into(path, level.path, name);
    // Below a canonical folder, a name that is not a link is canonical already.
    if (kind == EntryKind::kSymlink) {
      canonical = base::canonical_or_same(path);
    } else {
      join_into(canonical, level.canonical, name);
    }
    const Visit decision = visit.call(visit.context, {path, canonical, kind, dir_fd, name});
    if (decision == Visit::kStop) return WalkEnd::kStopped;
    if (decision == Visit::kContinue && kind == EntryKind::kDirectory) {
      descend(dir_fd, name, path, canonical);  // may grow the stack: `level` is not used again
    }
  }
  return WalkEnd::kCompleted;
}

}  // namespace pel::agents::indexer::detail
