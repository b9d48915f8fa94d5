#pragma once
// Whole-file reads and atomic writes, for every module that reads or writes a file in one piece.
// Errors carry the errno (or the refusal), and each caller words them its own way.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/fd.hpp"

namespace pel::base {

struct FileError {
  enum class Kind : std::uint8_t {
    System,      // a system call failed with `error_number`
    NotRegular,  // a FIFO, device or socket where a regular file was required
    TooLarge,    // the file holds more than `limit` bytes
  };
  Kind kind = Kind::System;
  int error_number = 0;     // System only
  std::uint64_t limit = 0;  // TooLarge only, in bytes

  static FileError system(int error_number) { return {Kind::System, error_number, 0}; }
  static FileError not_regular() { return {Kind::NotRegular, 0, 0}; }
  static FileError too_large(std::uint64_t limit) { return {Kind::TooLarge, 0, limit}; }

  // "No such file or directory (os error 2)", "not a regular file", "file is larger than 1 GiB".
  std::string text() const;
  // "No such file or directory", "not a regular file", "file is larger than 1 GiB".
  std::string description() const;

  friend bool operator==(const FileError&, const FileError&) = default;
};

// The one way to open a file that a user or an outside file names, for reading: opened without
// blocking (a FIFO or device would block the open or the reads, or never end) and without making
// a terminal the controlling one, then refused unless it is a regular file. A folder is refused
// with EISDIR, anything else that is not a regular file as not_regular.
std::expected<Fd, FileError> open_for_reading(const std::filesystem::path& path);

// As open_for_reading, for the entry `name` of the open folder `dir_fd`, for walks that have
// already looked at the entry: never through a link (a link answers ELOOP), and the kind checked
// on what was opened only.
std::expected<Fd, FileError> open_for_reading_at(int dir_fd, const char* name);

struct ReadOptions {
  // Largest content read, in bytes: a longer file (also one that grows while it is read) is
  // refused with too_large. Every caller states its own.
  std::uint64_t max_bytes = 0;
};

// The whole content of the regular file at `path` (links followed), opened as open_for_reading
// does. Sized from fstat up front, so a file is read in one pass without zero-filling the
// buffer; a file that grows meanwhile is read to its end, up to the limit.
std::expected<std::string, FileError> read_file(const std::filesystem::path& path,
                                                ReadOptions options);

// At most `max_bytes` bytes from the start of the regular file at `path`, opened as
// open_for_reading does: for readers that need only a file's beginning.
std::expected<std::string, FileError> read_file_start(const std::filesystem::path& path,
                                                      std::uint64_t max_bytes);

// Up to `max_bytes` bytes of the open file at `offset` (fewer where the file ends), for readers
// that walk a file's structure instead of reading it whole.
std::expected<std::string, FileError> read_at(const Fd& fd, std::uint64_t offset,
                                              std::size_t max_bytes);

struct WriteOptions {
  mode_t mode = 0600;  // permission bits of the new file, before the umask
  // Flush the file and then its folder to disk, so the new content survives a crash or a power
  // loss. Off for files that are derived or live only for a moment.
  bool durable = true;
  // Whether an existing `path` is replaced; when not, the write fails with EEXIST and leaves the
  // existing file alone.
  bool replace = true;
};

// Puts `bytes` at `path` so that a reader only ever sees the old or the new content: they go to
// a new temporary file in the same folder (created exclusively, never through a link, named as
// is_atomic_write_temp_name recognises), which is renamed over `path`. On failure `path` is
// untouched and no temporary file is left behind. The folder must exist.
std::expected<void, FileError> write_file_atomically(const std::filesystem::path& path,
                                                     std::string_view bytes,
                                                     WriteOptions options = {});

// The same for bytes made while they are written: `produce` is called once and hands them, in
// order, to `put`, which appends them to the temporary file. After a failed write `put` writes
// nothing more, and the write answers that failure; an error `produce` answers ends the write the
// same way. Either way nothing is renamed into place.
using PutBytes = std::function<void(std::string_view)>;
std::expected<void, FileError> write_file_atomically_in_pieces(
    const std::filesystem::path& path,
    const std::function<std::expected<void, FileError>(const PutBytes& put)>& produce,
    WriteOptions options = {});

// Where the file named `path` really lies when `path` is a symbolic link: the path its links
// lead to (a relative link read from the link's folder), for writes that replace the linked file
// and keep the link. `path` itself when it is no link, also when nothing is there; a link to
// nothing answers the path it names. Fails with ELOOP past 40 links.
std::expected<std::filesystem::path, FileError> link_target(const std::filesystem::path& path);

// Whether `file_name` has the form of write_file_atomically's temporary files:
// "." + the start of the target's name + ".tmp-" + 12 letters and digits.
bool is_atomic_write_temp_name(std::string_view file_name);

// Removes the temporary files that writes into the open folder `folder` left when they were
// ended mid-write (a kill, a crash, a power cut): regular files of is_atomic_write_temp_name's
// form that no running write holds (write_file_atomically keeps its file locked until it is
// renamed into place). Nothing else is touched, links of that name neither. Answers how many
// went.
std::size_t remove_stale_atomic_write_temps(const Fd& folder);
// As above, for the folder at `folder`; a link in the folder's place is not followed.
std::size_t remove_stale_atomic_write_temps(const std::filesystem::path& folder);

// Opens the folder `below` (names of folders, no "..") inside the folder `base` without going
// through a link on the way: a link there fails the open (ELOOP or ENOTDIR). Links that lead to
// `base` itself are followed.
std::expected<Fd, FileError> open_folder_below(const std::filesystem::path& base,
                                               const std::filesystem::path& below);

// The canonical form of `path` (links and dot components resolved, as realpath gives it), or
// `path` itself when it cannot be resolved (it does not exist, a component is unreadable).
std::string canonical_or_same(const std::string& path);

}  // namespace pel::base
