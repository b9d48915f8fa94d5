#include "agents/indexer/media_probe.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "agents/indexer/indexer_log.hpp"
#include "agents/indexer/path_text.hpp"
#include "agents/indexer/png_writer.hpp"
#include "agents/indexer/preview.hpp"
#include "agents/indexer/webp_decoder.hpp"
#include "base/ascii.hpp"
#include "base/file.hpp"
#include "base/os_error.hpp"
#include "base/quoted.hpp"
#include "base/utf8.hpp"

namespace pel::agents::indexer {
namespace {

// The general image reader picks its decoder by the extension itself (any letter case, but no
// surrounding white space), so "x.webp " has no decoder although its media type is WebP.
bool webp_decoder_for(std::string_view path) {
  const auto ext = extension(path);
  return ext && base::ascii_iequals(*ext, "webp");
}

const std::string kNoDecoder = "no image decoder for this file extension";

constexpr std::uint64_t kWebpHeadBytes = 64 * 1024;

// The WebP file at `path` read for its size and, when asked, its first frame, from the bytes
// they need and never more than the canvas limit: a file that names a huge size (a sparse one,
// say) costs a few small reads.
webp::Reading read_webp(const std::string& path, bool with_frame) {
  const auto fail = [&](const std::string& error) {
    webp::Reading out{std::unexpected(error), std::nullopt};
    if (with_frame) out.frame = std::unexpected(error);
    return out;
  };
  auto fd = base::open_for_reading(path);
  if (!fd) return fail(fd.error().text());
  struct stat info {};
  if (::fstat(fd->get(), &info) != 0) return fail(base::os_error_text(errno));
  const auto file_size = static_cast<std::uint64_t>(info.st_size);
  // The chunk headers are a few small reads near the start, and most first frames end within
  // the first 64 KiB too: one read of those bytes serves them all.
  std::optional<std::string> head;
  const webp::ReadAt read_at = [&](std::uint64_t offset,
                                   std::size_t n) -> std::expected<std::string, std::string> {
    if (!head) {
      auto bytes = base::read_at(*fd, 0, std::min<std::uint64_t>(file_size, kWebpHeadBytes));
      if (!bytes) return std::unexpected(bytes.error().text());
      head = std::move(*bytes);
    }
    if (offset + n <= head->size() || head->size() == file_size) {
      return offset < head->size() ? head->substr(offset, n) : std::string();
    }
    auto bytes = base::read_at(*fd, offset, n);
    if (!bytes) return std::unexpected(bytes.error().text());
    return std::move(*bytes);
  };
  return webp::read(read_at, file_size, with_frame);
}

}  // namespace

MediaProbe::MediaProbe(std::string path, Needs needs)
    : path_(std::move(path)),
      needs_(needs),
      type_(media_file_type(path_)),
      route_(type_ == "webp" ? Route::kWebp : Route::kGif) {}

void MediaProbe::load() {
  if (loaded_) return;
  loaded_ = true;
  if (route_ == Route::kWebp) {
    // Read when asked for: the size needs the file's start, the first frame what it covers.
    webp_decoder_found_ = webp_decoder_for(path_);
    return;
  }
  auto fd = base::open_for_reading(path_);
  if (!fd) {
    open_error_ = fd.error().text();
    return;
  }
  ByteReader reader(fd->get());
  gif_ = gif::decode(
      reader, {.animation = needs_.metadata && type_ == "gif", .first_frame = needs_.first_frame});
}

MediaMetadata MediaProbe::metadata() {
  MediaMetadata out;
  if (!type_) return out;
  load();
  if (route_ == Route::kWebp) {
    if (!webp_decoder_found_) return out;
    const auto& size = webp_reading(needs_.first_frame).size;
    if (size) {
      out.width = size->width;
      out.height = size->height;
    }
    return out;
  }
  if (!gif_ || !gif_->screen) return out;
  out.width = gif_->screen->width;
  out.height = gif_->screen->height;
  if (gif_->animation) {
    out.frame_count = gif_->animation->frame_count;
    out.duration_ms = gif_->animation->duration_ms;
  }
  return out;
}

const webp::Reading& MediaProbe::webp_reading(bool with_frame) {
  // The size and the frame come from one reading, so that the record agrees with its preview;
  // a probe asked for the size alone reads again if a frame is asked for after all.
  if (!webp_ || (with_frame && !webp_->frame)) webp_ = read_webp(path_, with_frame);
  return *webp_;
}

std::expected<const RgbaImage*, std::string> MediaProbe::first_frame_for_preview() {
  load();
  if (route_ == Route::kWebp) {
    if (!webp_decoder_found_) return std::unexpected(kNoDecoder);
    const auto& frame = *webp_reading(true).frame;
    if (!frame) return std::unexpected(frame.error());
    return &frame->image;
  }
  if (!gif_) return std::unexpected(open_error_);
  if (!gif_->screen) return std::unexpected(gif_->screen.error());
  if (gif_->first_frame != gif::FirstFrame::kDecoded) {
    return std::unexpected(std::string("No frames found in GIF"));
  }
  return &gif_->canvas;
}

std::expected<std::string, std::string> MediaProbe::generate_preview(
    const std::string& previews_dir, int level) {
  log("generate_preview called for: " + path_);
  const std::string preview_path = join_path(previews_dir, preview_file_name(path_));
  log("Preview path will be: " + base::quoted(preview_path));
  struct stat info;
  if (::stat(preview_path.c_str(), &info) == 0) {
    log("Preview already exists, skipping generation");
    return pel::base::to_utf8_lossy(preview_path);
  }
  log("Generating new preview...");
  log("Extracting first frame from: " + base::quoted(path_));
  const auto frame = first_frame_for_preview();
  if (!frame) return std::unexpected(frame.error());
  const auto written = write_png_atomically(preview_path, **frame, level);
  if (!written) return std::unexpected(written.error());
  log("Successfully saved preview to: " + base::quoted(preview_path));
  return pel::base::to_utf8_lossy(preview_path);
}

std::optional<bool> MediaProbe::detect_transparency() {
  load();
  if (route_ == Route::kWebp) {
    const auto frame = first_frame_for_preview();
    if (!frame) return std::nullopt;
    return (*frame)->has_transparent_pixel();
  }
  if (!gif_) {
    log("Failed to open file for transparency detection: " + base::quoted(path_) + " - " +
        open_error_);
    return std::nullopt;
  }
  if (!gif_->screen) {
    log("Failed to decode GIF for transparency detection: " + base::quoted(path_) + " - " +
        gif_->screen.error());
    return std::nullopt;
  }
  switch (gif_->first_frame) {
    case gif::FirstFrame::kDecoded:
      return gif_->canvas.has_transparent_pixel();
    case gif::FirstFrame::kNoFrames:
      log("No frames found in GIF: " + base::quoted(path_));
      return std::nullopt;
    default:
      log("Failed to extract frame for transparency detection: " + base::quoted(path_) + " - " +
          gif_->first_frame_error);
      return std::nullopt;
  }
}

}  // namespace pel::agents::indexer
