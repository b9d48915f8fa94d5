// GIF and WebP files: every answer hangs together, whatever the bytes.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>

#include "agents/indexer/byte_reader.hpp"
#include "agents/indexer/gif_decoder.hpp"
#include "agents/indexer/webp_decoder.hpp"
#include "fuzz_targets.hpp"

namespace pel::fuzz {
namespace {

namespace indexer = agents::indexer;

std::span<const std::uint8_t> bytes_of(std::string_view input) {
  return {reinterpret_cast<const std::uint8_t*>(input.data()), input.size()};
}

indexer::gif::Result decode_gif(std::string_view input, indexer::gif::Request request) {
  indexer::ByteReader in(bytes_of(input));
  return indexer::gif::decode(in, request);
}

bool same_animation(const indexer::gif::Result& a, const indexer::gif::Result& b) {
  if (a.animation.has_value() != b.animation.has_value()) return false;
  if (!a.animation) return a.animation.error() == b.animation.error();
  return a.animation->frame_count == b.animation->frame_count &&
         a.animation->duration_ms == b.animation->duration_ms;
}

}  // namespace

void gif(std::string_view input) {
  const auto both = decode_gif(input, {.animation = true, .first_frame = true});
  const auto counted = decode_gif(input, {.animation = true, .first_frame = false});
  const auto first = decode_gif(input, {.animation = false, .first_frame = true});
  // The header decides alike for every request; counting frames never depends on pixels.
  if (both.screen.has_value() != counted.screen.has_value()) std::abort();
  if (both.screen.has_value() != first.screen.has_value()) std::abort();
  if (both.screen && !same_animation(both, counted)) std::abort();
  for (const auto* r : {&both, &first}) {
    if (r->first_frame != indexer::gif::FirstFrame::kDecoded) continue;
    const auto& screen = *r->screen;
    if (r->canvas.width != screen.width || r->canvas.height != screen.height ||
        r->canvas.pixels.size() != std::size_t{screen.width} * screen.height * 4) {
      std::abort();
    }
  }
  // One that decodes its first frame in full decodes it alone, to the same pixels.
  if (both.first_frame == indexer::gif::FirstFrame::kDecoded &&
      (first.first_frame != indexer::gif::FirstFrame::kDecoded ||
       first.canvas.pixels != both.canvas.pixels)) {
    std::abort();
  }
}

void webp(std::string_view input) {
  const auto size = indexer::webp::canvas_size(bytes_of(input));
  if (!size && size.error().empty()) std::abort();
  // The frame's pixels outlive the frame: a thread that holds a decode's bytes is refused more.
  std::optional<indexer::RgbaImage> frame;
  {
    const auto decoded = indexer::webp::first_frame(bytes_of(input));
    if (!decoded && decoded.error().empty()) std::abort();
    if (decoded) frame = decoded->image;
  }
  // A frame is given only with a size, and of that size.
  if (frame) {
    if (!size || frame->width != size->width || frame->height != size->height) std::abort();
    if (frame->pixels.size() != std::size_t{frame->width} * frame->height * 4) std::abort();
  }
  // Read only up to the first frame's end, as the indexer does: a frame the whole file gives is
  // the frame given. One may be given where the whole file gives none (a chunk after the first
  // frame is damaged); then so is its size.
  const indexer::webp::ReadAt read_at = [&](std::uint64_t offset, std::size_t n) {
    return std::expected<std::string, std::string>(
        std::string(offset < input.size() ? input.substr(offset, n) : std::string_view()));
  };
  const auto sized = indexer::webp::read(read_at, input.size(), false);
  const auto read = indexer::webp::read(read_at, input.size(), true);
  const auto& read_frame = *read.frame;
  if (!read_frame && read_frame.error().empty()) std::abort();
  if (!read.size && read.size.error().empty()) std::abort();
  if (frame &&
      (!read_frame || read_frame->image.width != frame->width ||
       read_frame->image.height != frame->height || read_frame->image.pixels != frame->pixels)) {
    std::abort();
  }
  if (size && !read.size) std::abort();
  if (read_frame && (!read.size || read_frame->image.width != read.size->width ||
                     read_frame->image.height != read.size->height)) {
    std::abort();
  }
  if (read_frame && read_frame->image.pixels.size() !=
                        std::size_t{read_frame->image.width} * read_frame->image.height * 4) {
    std::abort();
  }
  // Asked for the size alone, the reading gives the same size, or the same refusal.
  if (sized.frame || sized.size.has_value() != read.size.has_value()) std::abort();
  if (sized.size &&
      (sized.size->width != read.size->width || sized.size->height != read.size->height)) {
    std::abort();
  }
}

}  // namespace pel::fuzz
