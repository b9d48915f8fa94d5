/*
 * Unpacks a gzip tar held in memory and swaps the result in for an installed folder.
 * install_archive resolves the install folder, has extract_archive fill a hidden staging folder
 * beside it, then renames the old folder aside and the staging folder into its place. In
 * extract_archive each entry's path and links are checked before libarchive's disk writer sees
 * them, and the first failure ends the unpacking. It leaves its partial output behind, so cleaning
 * up falls to the caller.
 */
#include "platform/updater/install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>
#include <sys/stat.h>

#include <memory>
#include <system_error>

#include "base/handle.hpp"

namespace pel::platform::updater {
namespace {

namespace fs = std::filesystem;

using archive_reader = base::handle<archive, archive_read_free>;
using archive_writer = base::handle<archive, archive_write_free>;

// Six random bytes become twelve hex digits, high half first: 0xA3 gives "a3". libsodium must be
// initialised beforehand, which install_archive does.
std::string random_suffix() {
  unsigned char bytes[6];
  randombytes_buf(bytes, sizeof bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  for (unsigned char b : bytes) {
    s += kHex[b >> 4];
    s += kHex[b & 0xF];
  }
  return s;
}

// A relative path of plain components: not empty, not absolute, no "..". "." components are
// dropped. Answers the normalised path, or empty when refused.
fs::path safe_relative(std::string_view name) {
  // "a/./b/" gives "a/b", and "a/../b" is refused although it would stay inside. "./" also comes
  // out empty, so the caller has to tell the root from a refusal.
  if (name.empty() || name.front() == '/') return {};
  fs::path out;
  for (const auto& part : fs::path(name)) {
    if (part == "..") return {};
    if (part.empty() || part == ".") continue;
    out /= part;
  }
  return out;
}

// Whether a symbolic link at `entry` (relative to the destination) pointing at `target` stays
// within the destination.
bool link_stays_inside(const fs::path& entry, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  // Counts folder levels below the destination, starting at the link's own folder. For the entry
  // "bin/tool" the depth starts at 1: "../lib/x" goes 0, 1, 2 and passes, while "../../x" reaches
  // -1 and is refused. Testing at each step also refuses a target that leaves and comes back.
  int depth = 0;
  for (const auto& part : entry.parent_path()) {
    if (!part.empty() && part != ".") ++depth;
  }
  for (const auto& part : fs::path(target)) {
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
  }
  return true;
}

std::string archive_text(archive* a) {
  const char* s = archive_error_string(a);
  return s != nullptr ? s : "unknown archive error";
}

}  // namespace

std::expected<void, std::string> extract_archive(std::string_view data,
                                                 const fs::path& destination) {
  archive_reader reader(archive_read_new());
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_memory(reader.get(), data.data(), data.size()) != ARCHIVE_OK) {
    return std::unexpected("the update is not a gzip tar archive: " + archive_text(reader.get()));
  }
  archive_writer writer(archive_write_disk_new());
  // Our own checks below come first; these flags are a second line of defence.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME);
  const fs::path root = destination;
  for (;;) {
    archive_entry* entry = nullptr;
    const int rc = archive_read_next_header(reader.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    // A warning still leaves a usable header, so it passes here; the data and write calls below
    // accept no warnings.
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
      return std::unexpected("the update archive is damaged: " + archive_text(reader.get()));
    }
    const char* raw_name = archive_entry_pathname(entry);
    const std::string name = raw_name != nullptr ? raw_name : "";
    const fs::path relative = safe_relative(name);
    if (relative.empty()) {
      if (fs::path(name).lexically_normal() == "." || name == "./") continue;  // the root itself
      return std::unexpected("the update archive holds an unsafe path: " + name);
    }
    const mode_t type = archive_entry_filetype(entry);
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (target == nullptr || !link_stays_inside(relative, target)) {
        return std::unexpected("the update archive holds a link leaving its folder: " + name);
      }
    } else if (const char* hard = archive_entry_hardlink(entry); hard != nullptr) {
      const fs::path hard_relative = safe_relative(hard);
      if (hard_relative.empty()) {
        return std::unexpected("the update archive holds a link leaving its folder: " + name);
      }
      // The disk writer takes a hard link's target as a path of its own, so it needs the full path
      // under root. A symbolic link's text stays as it is, because the system resolves it from the
      // link's folder.
      archive_entry_set_hardlink(entry, (root / hard_relative).c_str());
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return std::unexpected("the update archive holds an unsupported entry: " + name);
    }
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
    archive_entry_set_pathname(entry, (root / relative).c_str());
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      return std::unexpected("could not unpack " + name + ": " + archive_text(writer.get()));
    }
    // Each block carries its own offset, so holes in a sparse file are kept.
    if (archive_entry_size(entry) > 0 && type == AE_IFREG) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      for (;;) {
        const int r = archive_read_data_block(reader.get(), &block, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) {
          return std::unexpected("the update archive is damaged: " + archive_text(reader.get()));
        }
        if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
          return std::unexpected("could not unpack " + name + ": " + archive_text(writer.get()));
        }
      }
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
      return std::unexpected("could not unpack " + name + ": " + archive_text(writer.get()));
    }
  }
  // Closing does work the writer put off, such as final folder permissions and times, so a failure
  // can still appear after the last entry.
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    return std::unexpected("could not finish unpacking: " + archive_text(writer.get()));
  }
  return {};
}

std::expected<void, std::string> install_archive(std::string_view archive,
                                                 const fs::path& install_dir) {
  if (sodium_init() < 0) return std::unexpected("libsodium could not be initialised");
  std::error_code ec;
  // A canonical prefix, so the secure-symlink check only ever looks inside our own staging folder.
  const fs::path target = fs::weakly_canonical(install_dir, ec);
  if (ec || !fs::is_directory(target, ec)) {
    return std::unexpected("install folder not found: " + install_dir.string());
  }
  const fs::path parent = target.parent_path();
  const std::string name = target.filename().string();
  // Both folders sit beside the target because a rename cannot cross file systems. For /opt/app
  // the staging folder is /opt/.app.update- followed by twelve hex digits.
  const fs::path staging = parent / ("." + name + ".update-" + random_suffix());
  const fs::path backup = parent / ("." + name + ".previous-" + random_suffix());

  if (!fs::create_directory(staging, ec) || ec) {
    return std::unexpected("could not create the staging folder beside " + target.string() + ": " +
                           ec.message());
  }
  // Uses an error code of its own, so that `ec` still holds the original failure when the message
  // is built after the clean-up.
  auto discard_staging = [&] {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
  };
  if (auto unpacked = extract_archive(archive, staging); !unpacked) {
    discard_staging();
    return unpacked;
  }
  // The archive's root entry is skipped while unpacking, so the new folder takes its mode from the
  // old one. A failure here does not stop the installation.
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) ::chmod(staging.c_str(), st.st_mode & 0777);

  // The old folder has to move first, since a rename cannot replace a folder that has contents. If
  // this step fails, the target is still in place.
  fs::rename(target, backup, ec);
  if (ec) {
    discard_staging();
    return std::unexpected("could not move the installed version aside: " + ec.message());
  }
  fs::rename(staging, target, ec);
  if (ec) {
    std::error_code restore;
    fs::rename(backup, target, restore);
    discard_staging();
    return std::unexpected("could not move the new version into place: " + ec.message());
  }
  fs::remove_all(backup, ec);  // the new version is in place; a leftover copy is only clutter
  return {};
}

}  // namespace pel::platform::updater
