#include "agents/indexer/webp_decoder.hpp"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

#include "base/handle.hpp"

namespace pel::agents::indexer::webp {
namespace {

using base::handle;
using demuxer = handle<WebPDemuxer, WebPDemuxDelete>;
using anim_decoder = handle<WebPAnimDecoder, WebPAnimDecoderDelete>;

WebPData as_data(std::span<const std::uint8_t> file) { return WebPData{file.data(), file.size()}; }

}  // namespace

std::expected<Size, std::string> canvas_size(std::span<const std::uint8_t> file) {
  const WebPData data = as_data(file);
  WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
  const demuxer demux(WebPDemuxPartial(&data, &state));
  if (!demux || state < WEBP_DEMUX_PARSED_HEADER) {
    return std::unexpected(std::string("not a WebP file or its header is damaged"));
  }
  const Size size{WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH),
                  WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT)};
  if (size.width == 0 || size.height == 0) {
    return std::unexpected(std::string("WebP header gives no image size"));
  }
  return size;
}

std::expected<RgbaImage, std::string> first_frame(std::span<const std::uint8_t> file) {
  // Check the canvas before libwebp allocates it.
  const auto size = canvas_size(file);
  if (!size) return std::unexpected(size.error());
  if (static_cast<std::uint64_t>(size->width) * size->height * 4 > kCanvasByteLimit) {
    return std::unexpected(std::string("WebP canvas exceeds the memory limit"));
  }
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) {
    return std::unexpected(std::string("WebP decoder version mismatch"));
  }
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const WebPData data = as_data(file);
  const anim_decoder decoder(WebPAnimDecoderNew(&data, &options));
  if (!decoder) return std::unexpected(std::string("WebP data is damaged or incomplete"));
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(decoder.get(), &info) || info.frame_count == 0) {
    return std::unexpected(std::string("WebP file holds no frames"));
  }
  std::uint8_t* pixels = nullptr;
  int timestamp_ms = 0;
  if (!WebPAnimDecoderGetNext(decoder.get(), &pixels, &timestamp_ms)) {
    return std::unexpected(std::string("WebP frame failed to decode"));
  }
  RgbaImage image;
  image.width = info.canvas_width;
  image.height = info.canvas_height;
  image.pixels.assign(pixels, pixels + static_cast<std::size_t>(image.width) * image.height * 4);
  return image;
}

namespace {

std::uint32_t le32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at])) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}

bool is_container_header(std::string_view b) {
  return b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP";
}

// Chunks looked at before a frame must have come; a file of more is walked no further.
constexpr int kChunksBeforeAFrame = 4096;

}  // namespace

std::expected<std::optional<std::uint64_t>, std::string> first_frame_end(const ReadAt& read_at) {
  auto header = read_at(0, 12);
  if (!header) return std::unexpected(header.error());
  if (!is_container_header(*header)) return std::nullopt;
  const std::uint64_t riff_end = 8 + std::uint64_t{le32(*header, 4)};
  std::uint64_t offset = 12;
  for (int chunk = 0; chunk < kChunksBeforeAFrame && offset + 8 <= riff_end; ++chunk) {
    auto chunk_header = read_at(offset, 8);
    if (!chunk_header) return std::unexpected(chunk_header.error());
    if (chunk_header->size() < 8) return std::nullopt;
    const std::uint64_t size = le32(*chunk_header, 4);
    const std::uint64_t next = offset + 8 + size + (size & 1);  // chunks are padded to even sizes
    const std::string_view tag = std::string_view(*chunk_header).substr(0, 4);
    if (tag == "ANMF" || tag == "VP8 " || tag == "VP8L") return next;
    offset = next;
  }
  return std::nullopt;
}

std::expected<RgbaImage, std::string> first_frame_of_start(std::string start) {
  if (is_container_header(start) && start.size() - 8 < le32(start, 4)) {
    const auto size = static_cast<std::uint32_t>(start.size() - 8);
    for (int i = 0; i < 4; ++i) start[4 + i] = static_cast<char>(size >> (8 * i));
  }
  return first_frame({reinterpret_cast<const std::uint8_t*>(start.data()), start.size()});
}

std::expected<RgbaImage, std::string> first_frame_read(const ReadAt& read_at,
                                                       std::uint64_t file_size) {
  auto end = first_frame_end(read_at);
  if (!end) return std::unexpected(end.error());
  // A frame named larger than the limit (a damaged chunk size, say) is not read either.
  if (*end && **end < file_size && **end <= kCanvasByteLimit) {
    auto start = read_at(0, static_cast<std::size_t>(**end));
    if (!start) return std::unexpected(start.error());
    // A damaged first frame may be one the whole file's decode passes over.
    if (auto frame = first_frame_of_start(std::move(*start))) return frame;
  }
  if (file_size > kCanvasByteLimit) {
    return std::unexpected(std::string("WebP frame data exceeds the memory limit"));
  }
  auto whole = read_at(0, static_cast<std::size_t>(file_size));
  if (!whole) return std::unexpected(whole.error());
  return first_frame({reinterpret_cast<const std::uint8_t*>(whole->data()), whole->size()});
}

}  // namespace pel::agents::indexer::webp
