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

}  // namespace pel::agents::indexer::webp
