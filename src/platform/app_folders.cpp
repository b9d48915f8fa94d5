#include "platform/app_folders.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <unordered_map>

#include "base/fd.hpp"
#include "base/file.hpp"
#include "base/handle.hpp"
#include "base/parallel.hpp"

namespace pel::platform {
namespace {

// The next non-empty component of `path` at or after `pos`; empty at the end.
std::string_view next_component(std::string_view path, std::size_t& pos) {
  while (pos < path.size() && path[pos] == '/') ++pos;
  const std::size_t start = pos;
  while (pos < path.size() && path[pos] != '/') ++pos;
  return path.substr(start, pos - start);
}

// Whether `folder`'s components are the leading components of `candidate`, both absolute or
// both relative. Empty components (repeated or trailing separators) do not count.
bool starts_with_components(std::string_view candidate, std::string_view folder) {
  const bool absolute = !candidate.empty() && candidate.front() == '/';
  if (absolute != (!folder.empty() && folder.front() == '/')) return false;
  std::size_t c = 0, f = 0;
  for (;;) {
    const std::string_view part = next_component(folder, f);
    if (part.empty()) return true;
    if (next_component(candidate, c) != part) return false;
  }
}

}  // namespace

std::expected<std::filesystem::path, std::string> preview_dir_for_app_dir(
    std::string_view app_dir_name, const std::optional<std::filesystem::path>& base) {
  if (!base) return std::unexpected("Could not determine data directory");
  return *base / app_dir_name / kPreviewsFolderName;
}

std::vector<std::filesystem::path> managed_app_data_folders(
    const std::optional<std::filesystem::path>& base) {
  std::vector<std::filesystem::path> folders;
  if (!base) return folders;
  for (const std::string_view name : kAppFolderNames) {
    folders.push_back(std::filesystem::path(pel::base::canonical_or_same((*base / name).native())));
  }
  return folders;
}

bool is_managed_app_data_path(const std::filesystem::path& path,
                              const std::optional<std::filesystem::path>& base) {
  const std::string candidate = pel::base::canonical_or_same(path.native());
  for (const auto& folder : managed_app_data_folders(base)) {
    if (starts_with_components(candidate, folder.native())) return true;
  }
  return false;
}

namespace {

enum class NameKind : unsigned char { kMissing, kLink, kOther };

// A folder that holds some of the paths.
struct ParentFolder {
  std::string_view text;
  std::size_t paths = 0;
  std::optional<std::string> canonical;  // none when it cannot be resolved
  pel::base::Fd fd;                      // O_PATH descriptor
  bool listed = false;
  // The folder's names (kept one after another in `names`) with their entry types from the
  // listing (DT_*).
  std::string names;
  std::unordered_map<std::string_view, unsigned char> entries;

  void resolve() {
    const std::string path(text);
    const pel::base::handle<char, ::free> resolved(::realpath(path.c_str(), nullptr));
    if (!resolved) return;
    canonical = resolved.get();
    fd.reset(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (fd) list_when_worth_it();
  }

  // A listing costs about one entry's worth per name in the folder, a lookup one system call per
  // path: list when many paths lie here and the folder is not far larger than they are.
  void list_when_worth_it() {
    constexpr std::size_t kMinimumPaths = 32;
    constexpr std::size_t kBytesPerEntry = 32;  // about what a file system keeps per name
    constexpr std::size_t kEntriesPerPath = 64;
    struct stat info;
    if (paths < kMinimumPaths || ::fstat(fd.get(), &info) != 0 ||
        static_cast<std::size_t>(info.st_size) / kBytesPerEntry > kEntriesPerPath * paths) {
      return;
    }
    pel::base::Fd dir_fd(::openat(fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir_fd) return;  // not readable: lookups only
    const pel::base::handle<DIR, ::closedir> dir(::fdopendir(dir_fd.get()));
    if (!dir) return;
    dir_fd.release();                                          // the listing owns it now
    std::vector<std::pair<std::size_t, unsigned char>> found;  // where each name starts
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
      found.emplace_back(names.size(), entry->d_type);
      names.append(entry->d_name).push_back('\0');
    }
    listed = errno == 0;
    if (!listed) {
      names.clear();
      return;
    }
    entries.reserve(found.size());
    for (const auto& [at, type] : found)
      entries.emplace(std::string_view(names.c_str() + at), type);
  }

  NameKind kind_of(std::string_view name) const {
    if (listed) {
      const auto found = entries.find(name);
      if (found == entries.end()) return NameKind::kMissing;
      if (found->second == DT_LNK) return NameKind::kLink;
      if (found->second != DT_UNKNOWN) return NameKind::kOther;
    }
    struct stat info;
    if (::fstatat(fd.get(), std::string(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return NameKind::kMissing;
    }
    return S_ISLNK(info.st_mode) ? NameKind::kLink : NameKind::kOther;
  }
};

}  // namespace

std::vector<char> managed_app_data_paths(std::span<const std::string_view> paths,
                                         const std::optional<std::filesystem::path>& base) {
  std::vector<char> managed(paths.size(), 0);
  const std::vector<std::filesystem::path> folders = managed_app_data_folders(base);
  if (folders.empty()) return managed;  // no base folder: nothing is managed
  const auto in_folders = [&](std::string_view candidate) -> char {
    for (const auto& folder : folders) {
      if (starts_with_components(candidate, folder.native())) return 1;
    }
    return 0;
  };

  // Each path's folder, when its last component is a plain name of an absolute path.
  constexpr std::uint32_t kResolveInFull = UINT32_MAX;
  std::vector<std::uint32_t> parent_of(paths.size(), kResolveInFull);
  std::vector<ParentFolder> parents;
  {
    std::unordered_map<std::string_view, std::uint32_t> index;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const std::string_view path = paths[i];
      const auto slash = path.rfind('/');
      if (path.empty() || path.front() != '/' || slash == std::string_view::npos) continue;
      const std::string_view name = path.substr(slash + 1);
      if (name.empty() || name == "." || name == "..") continue;
      const std::string_view parent = slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
      const auto [it, added] =
          index.try_emplace(parent, static_cast<std::uint32_t>(parents.size()));
      if (added) {
        ParentFolder folder;
        folder.text = parent;
        parents.push_back(std::move(folder));
      }
      ++parents[it->second].paths;
      parent_of[i] = it->second;
    }
  }
  pel::base::parallel_for(
      parents.size(), [&](std::size_t p) { parents[p].resolve(); }, 0, 8);

  // A name below a canonical folder has no empty, "." or ".." components, so it lies in an
  // application folder exactly when the folder's components, joined by "/", begin its text.
  std::vector<std::string> joined;
  for (const auto& folder : folders) {
    std::string text;
    std::size_t pos = 0;
    for (std::string_view part; !(part = next_component(folder.native(), pos)).empty();) {
      text.append("/").append(part);
    }
    joined.push_back(text.empty() ? "/" : text);
  }
  const auto below_canonical = [&](std::string_view folder_text, std::string_view name) -> char {
    for (const std::string& folder : joined) {
      // folder_text + "/" + name starts with `folder` at a component boundary.
      const std::string_view f = folder;
      if (f == "/") return 1;
      const std::size_t head = std::min(f.size(), folder_text.size());
      if (f.substr(0, head) != folder_text.substr(0, head)) continue;
      if (f.size() <= folder_text.size()) {
        if (f.size() == folder_text.size() || folder_text[f.size()] == '/') return 1;
        continue;
      }
      // The folder goes on into the name: it must be the whole name, after one separator.
      const std::string_view rest = f.substr(folder_text.size());
      const bool root = folder_text == "/";
      if (root ? rest == name
               : rest.size() == name.size() + 1 && rest[0] == '/' && rest.substr(1) == name) {
        return 1;
      }
    }
    return 0;
  };

  pel::base::parallel_for(paths.size(), [&](std::size_t i) {
    const std::string_view path = paths[i];
    const auto full = [&] { return in_folders(pel::base::canonical_or_same(std::string(path))); };
    if (parent_of[i] == kResolveInFull) {
      managed[i] = full();
      return;
    }
    const ParentFolder& parent = parents[parent_of[i]];
    if (!parent.canonical || !parent.fd) {
      managed[i] = full();
      return;
    }
    const std::string_view name = path.substr(path.rfind('/') + 1);
    switch (parent.kind_of(name)) {
      case NameKind::kMissing:
        // realpath fails the same way, so the path is compared as given.
        managed[i] = in_folders(path);
        return;
      case NameKind::kLink:
        managed[i] = full();
        return;
      case NameKind::kOther:
        break;
    }
    managed[i] = below_canonical(*parent.canonical, name);
  });

  return managed;
}

}  // namespace pel::platform
