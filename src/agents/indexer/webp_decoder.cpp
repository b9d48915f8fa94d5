#include "agents/indexer/webp_decoder.hpp"

#include <webp/decode.h>
#include <webp/demux.h>

#include <memory>
#include <utility>

#include "base/handle.hpp"

namespace pel::agents::indexer::webp {
namespace {

using base::handle;
using demuxer = handle<WebPDemuxer, WebPDemuxDelete>;

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

const std::string kOverLimit = "WebP canvas exceeds the memory limit";

// What libwebp allocates beside the canvas to decode a frame of w x h pixels, in bytes, rounded
// up: the decoder's fixed state and its row caches (all an opaque lossy frame needs), and for
// any other frame a copy of it: the lossless decoder's ARGB pixels and its transform images, or
// the lossy decoder's alpha plane with the alpha stream's own ARGB buffer.
std::uint64_t codec_bytes(std::uint64_t w, std::uint64_t h, bool opaque_lossy) {
  const std::uint64_t rows = w * 256 + 64 * 1024;
  return opaque_lossy ? rows : rows + w * h * 5;
}

// A file as the decoder takes it, before any pixel is decoded.
struct Parsed {
  demuxer demux;
  Size canvas;
  std::uint32_t x = 0, y = 0, width = 0, height = 0;  // the first frame on the canvas
  const std::uint8_t* data = nullptr;                 // its image chunks, inside the file's bytes
  std::size_t data_size = 0;
  std::uint64_t frame_bytes = 0;  // what decoding it holds, the file's bytes aside (in bytes)
};

// The checks libwebp's animation decoder makes before it decodes (the stream's features, then a
// demux of the whole file that checks every frame's header and place), and the first frame.
std::expected<Parsed, std::string> parse(std::span<const std::uint8_t> file) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(file.data(), file.size(), &features) != VP8_STATUS_OK) {
    return std::unexpected(std::string("not a WebP file or its header is damaged"));
  }
  const WebPData data{file.data(), file.size()};
  Parsed p{.demux = demuxer(WebPDemux(&data)), .canvas = {}};
  if (!p.demux) return std::unexpected(std::string("WebP data is damaged or incomplete"));
  p.canvas = {WebPDemuxGetI(p.demux.get(), WEBP_FF_CANVAS_WIDTH),
              WebPDemuxGetI(p.demux.get(), WEBP_FF_CANVAS_HEIGHT)};
  if (p.canvas.width == 0 || p.canvas.height == 0) {
    return std::unexpected(std::string("WebP header gives no image size"));
  }
  WebPIterator it;
  if (!WebPDemuxGetFrame(p.demux.get(), 1, &it)) {
    return std::unexpected(std::string("WebP file holds no frames"));
  }
  p.x = static_cast<std::uint32_t>(it.x_offset);
  p.y = static_cast<std::uint32_t>(it.y_offset);
  p.width = static_cast<std::uint32_t>(it.width);
  p.height = static_cast<std::uint32_t>(it.height);
  p.data = it.fragment.bytes;
  p.data_size = it.fragment.size;
  WebPDemuxReleaseIterator(&it);
  WebPBitstreamFeatures frame;
  const bool opaque_lossy = WebPGetFeatures(p.data, p.data_size, &frame) == VP8_STATUS_OK &&
                            frame.format == 1 && !frame.has_alpha;
  if (std::uint64_t{p.x} + p.width > p.canvas.width ||
      std::uint64_t{p.y} + p.height > p.canvas.height) {
    return std::unexpected(std::string("WebP frame lies outside the canvas"));
  }
  const std::uint64_t canvas_bytes = std::uint64_t{p.canvas.width} * p.canvas.height * 4;
  p.frame_bytes = canvas_bytes + codec_bytes(p.width, p.height, opaque_lossy);
  if (file.size() + p.frame_bytes > kCanvasByteLimit) return std::unexpected(kOverLimit);
  return p;
}

// The first frame on a cleared canvas, decoded in place as the animation decoder decodes a key
// frame: one canvas-sized buffer, where the animation decoder keeps two and a copy would be a
// third.
std::expected<RgbaImage, std::string> decode(const Parsed& p) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) {
    return std::unexpected(std::string("WebP decoder version mismatch"));
  }
  RgbaImage image;
  image.width = p.canvas.width;
  image.height = p.canvas.height;
  image.pixels.assign(static_cast<std::size_t>(image.width) * image.height * 4, 0);
  const std::size_t stride = std::size_t{image.width} * 4;
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  config.options.use_threads = 0;
  WebPRGBABuffer& out = config.output.u.RGBA;
  out.rgba = image.pixels.data() + p.y * stride + std::size_t{p.x} * 4;
  out.stride = static_cast<int>(stride);
  out.size = (p.height - 1) * stride + std::size_t{p.width} * 4;
  const VP8StatusCode status = WebPDecode(p.data, p.data_size, &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) return std::unexpected(std::string("WebP frame failed to decode"));
  return image;
}

// The frame of parsed bytes whose decode `held` already covers; gives back all but the canvas.
Frame finish(RgbaImage image, DecodeBudget::Reservation held) {
  held.shrink_to(static_cast<std::uint64_t>(image.pixels.size()));
  return Frame{std::move(image), std::move(held)};
}

std::uint32_t le32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at])) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}

bool is_container_header(std::string_view b) {
  return b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP";
}

// A file's start made a complete file: its container size cut to what the start holds.
void close_start(std::string& start) {
  if (is_container_header(start) && start.size() - 8 < le32(start, 4)) {
    const auto size = static_cast<std::uint32_t>(start.size() - 8);
    for (int i = 0; i < 4; ++i) start[4 + i] = static_cast<char>(size >> (8 * i));
  }
}

// Chunks looked at before a frame must have come; a file of more is walked no further.
constexpr int kChunksBeforeAFrame = 4096;

struct ViewReading {
  std::expected<Size, std::string> size;
  std::expected<Frame, std::string> frame;
};

ViewReading failed(const std::string& error) {
  return {std::unexpected(error), std::unexpected(error)};
}

// One view: the file's first `length` bytes, closed there unless they are the whole file.
ViewReading read_view(const ReadAt& read_at, std::uint64_t length, bool whole, bool with_frame,
                      DecodeBudget& budget) {
  if (length > kCanvasByteLimit) return failed("WebP frame data exceeds the memory limit");
  const auto load = [&]() -> std::expected<std::string, std::string> {
    auto bytes = read_at(0, static_cast<std::size_t>(length));
    if (bytes && !whole) close_start(*bytes);
    return bytes;
  };
  auto held = budget.reserve(length);
  if (!held) return failed(kOverLimit);
  auto bytes = load();
  if (!bytes) return failed(bytes.error());
  auto parsed = parse(bytes_of(*bytes));
  if (!parsed) return failed(parsed.error());
  ViewReading out{parsed->canvas, std::unexpected(std::string())};
  if (!with_frame) return out;
  const std::uint64_t frame_bytes = parsed->frame_bytes;
  if (!held->try_grow(frame_bytes)) {
    // Others hold the budget: wait for the whole decode's bytes holding none, so that no two
    // decodes can each hold a part that the other waits for.
    parsed = std::unexpected(std::string());
    *bytes = std::string();
    held->release();
    held = budget.reserve(length + frame_bytes);
    if (!held) return failed(kOverLimit);
    bytes = load();
    if (bytes) parsed = parse(bytes_of(*bytes));
    if (!bytes || !parsed || parsed->frame_bytes != frame_bytes) {
      return failed("WebP file changed while it was read");
    }
  }
  auto image = decode(*parsed);
  parsed = std::unexpected(std::string());
  *bytes = std::string();
  if (!image) {
    out.frame = std::unexpected(image.error());
    return out;
  }
  out.frame = finish(std::move(*image), std::move(*held));
  return out;
}

}  // namespace

std::expected<Size, std::string> canvas_size(std::span<const std::uint8_t> file) {
  const auto parsed = parse(file);
  if (!parsed) return std::unexpected(parsed.error());
  return parsed->canvas;
}

std::expected<Frame, std::string> first_frame(std::span<const std::uint8_t> file,
                                              DecodeBudget& budget) {
  const auto parsed = parse(file);
  if (!parsed) return std::unexpected(parsed.error());
  auto held = budget.reserve(parsed->frame_bytes);
  if (!held) return std::unexpected(kOverLimit);
  auto image = decode(*parsed);
  if (!image) return std::unexpected(image.error());
  return finish(std::move(*image), std::move(*held));
}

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

std::expected<Frame, std::string> first_frame_of_start(std::string start) {
  close_start(start);
  return first_frame(bytes_of(start));
}

Reading read(const ReadAt& read_at, std::uint64_t file_size, bool with_frame,
             DecodeBudget& budget) {
  Reading out{std::unexpected(std::string()), std::nullopt};
  const auto end = first_frame_end(read_at);
  if (!end) {
    out.size = std::unexpected(end.error());
    if (with_frame) out.frame = std::unexpected(end.error());
    return out;
  }
  const bool has_start = *end && **end < file_size;
  for (const bool whole : {false, true}) {
    if (!whole && !has_start) continue;
    ViewReading view = read_view(read_at, whole ? file_size : **end, whole, with_frame, budget);
    // The first size found stands, unless a later view gives the frame: then the frame's own.
    if (!out.size || (with_frame && view.frame)) out.size = std::move(view.size);
    if (!with_frame) {
      if (out.size) break;
      continue;
    }
    out.frame = std::move(view.frame);
    if (*out.frame) break;
  }
  return out;
}

}  // namespace pel::agents::indexer::webp
