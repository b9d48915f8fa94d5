#include "agents/indexer/media.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "agents/indexer/file_io.hpp"
#include "agents/indexer/media_probe.hpp"
#include "agents/indexer/path_text.hpp"
#include "base/utf8.hpp"

namespace pel::agents::indexer {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the code point ending at or starting at a position of valid UTF-8 text.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t* length) {
  const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t b0 = b(i);
  if (b0 < 0x80) {
    *length = 1;
    return b0;
  }
  if (b0 < 0xE0) {
    *length = 2;
    return (char32_t{b0} & 0x1F) << 6 | (b(i + 1) & 0x3F);
  }
  if (b0 < 0xF0) {
    *length = 3;
    return (char32_t{b0} & 0x0F) << 12 | (char32_t{b(i + 1)} & 0x3F) << 6 | (b(i + 2) & 0x3F);
  }
  *length = 4;
  return (char32_t{b0} & 0x07) << 18 | (char32_t{b(i + 1)} & 0x3F) << 12 |
         (char32_t{b(i + 2)} & 0x3F) << 6 | (b(i + 3) & 0x3F);
}

std::string_view trim_white_space(std::string_view s) {
  std::size_t length;
  while (!s.empty() && is_white_space(decode_at(s, 0, &length))) s.remove_prefix(length);
  while (!s.empty()) {
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<std::uint8_t>(s[start]) & 0xC0) == 0x80) --start;
    if (!is_white_space(decode_at(s, start, &length))) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Streams the file looking for both chunk tags; stops as soon as both were seen.
bool contains_anim_and_anmf(int fd) {
  std::array<std::uint8_t, 64 * 1024 + 3> buffer;
  std::size_t carried = 0;  // last 3 bytes of the previous chunk, for tags that straddle chunks
  bool anim = false, anmf = false;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data() + carried, buffer.size() - carried);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return false;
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
  const std::string_view trimmed = trim_white_space(*ext);
  if (equals_ascii_case_insensitive(trimmed, "gif")) return "gif";
  if (equals_ascii_case_insensitive(trimmed, "webp")) return "webp";
  return std::nullopt;
}

bool is_supported_media_file(const std::string& path) {
  const auto type = media_file_type(path);
  if (type == "gif") return true;
  if (type != "webp") return false;
  // Only regular files are read: a FIFO or device named x.webp is never opened.
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  auto fd = open_for_reading(path);
  if (!fd) return false;
  if (::fstat(fd->get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return contains_anim_and_anmf(fd->get());
}

MediaMetadata extract_media_metadata(const std::string& path) {
  return MediaProbe(path, {.metadata = true, .first_frame = false}).metadata();
}

}  // namespace pel::agents::indexer
