#include "agents/indexer/media.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "agents/indexer/media_probe.hpp"
#include "agents/indexer/path_text.hpp"
#include "agents/models/text.hpp"
#include "base/ascii.hpp"
#include "base/fd.hpp"
#include "base/file.hpp"
#include "base/utf8.hpp"

namespace pel::agents::indexer {
namespace {

// Streams the file looking for both chunk tags; stops as soon as both were seen. Holes of a sparse
// file read as zeros, which hold no tag and end any tag begun before them, so they are skipped.
bool contains_anim_and_anmf(int fd) {
  std::array<std::uint8_t, 64 * 1024 + 3> buffer;
  std::size_t carried = 0;  // last 3 bytes of the previous chunk, for tags that straddle chunks
  bool anim = false, anmf = false;
  off_t offset = 0;
  off_t data_end = 0;  // where the data run being read ends (a hole or the file's end)
  bool skips_holes = true;
  for (;;) {
    if (skips_holes && offset >= data_end) {
      const off_t data = ::lseek(fd, offset, SEEK_DATA);
      const off_t hole = data < 0 ? -1 : ::lseek(fd, data, SEEK_HOLE);
      if (data < 0 && errno == ENXIO) return false;  // nothing but holes from here on
      if (data < 0 || hole < 0) {
        skips_holes = false;  // a file system that cannot say: read every byte
      } else {
        if (data > offset) carried = 0;
        offset = data;
        data_end = hole;
      }
    }
    std::size_t room = buffer.size() - carried;
    if (skips_holes)
      room = std::min<std::size_t>(room, static_cast<std::size_t>(data_end - offset));
    const ssize_t got = ::pread(fd, buffer.data() + carried, room, offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return false;
    offset += got;
    const std::size_t size = carried + static_cast<std::size_t>(got);
    const std::string_view view(reinterpret_cast<const char*>(buffer.data()), size);
    anim = anim || view.find("ANIM") != std::string_view::npos;
    anmf = anmf || view.find("ANMF") != std::string_view::npos;
    if (anim && anmf) return true;
    carried = std::min<std::size_t>(3, size);
    std::memmove(buffer.data(), buffer.data() + size - carried, carried);
  }
}

}  // namespace

std::optional<std::string_view> media_file_type(std::string_view path) {
  const auto ext = extension(path);
  if (!ext || !pel::base::is_valid_utf8(*ext)) return std::nullopt;
  const std::string_view trimmed = text::trim(*ext);
  if (base::ascii_iequals(trimmed, "gif")) return "gif";
  if (base::ascii_iequals(trimmed, "webp")) return "webp";
  return std::nullopt;
}

bool is_supported_media_file(const std::string& path) {
  const auto type = media_file_type(path);
  if (type == "gif") return true;
  if (type != "webp") return false;
  // Only regular files are read: a FIFO or device named x.webp is refused.
  auto fd = base::open_for_reading(path);
  if (!fd) return false;
  return contains_anim_and_anmf(fd->get());
}

bool is_animated_webp_at(int dir_fd, const char* name) {
  const auto fd = base::open_for_reading_at(dir_fd, name);
  return fd && contains_anim_and_anmf(fd->get());
}

MediaMetadata extract_media_metadata(const std::string& path) {
  return MediaProbe(path, {.metadata = true, .first_frame = false}).metadata();
}

}  // namespace pel::agents::indexer
