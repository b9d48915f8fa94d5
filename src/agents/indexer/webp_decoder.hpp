#pragma once
// WebP through libwebp: the canvas size and the first frame composed on the canvas (still files
// are their own first frame), both taken from the same bytes, so that a file gets either both or
// neither; a damaged first frame alone gives the size without the frame.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "agents/indexer/decode_budget.hpp"
#include "agents/indexer/rgba_image.hpp"

namespace pel::agents::indexer::webp {

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A first frame and the budget's bytes that its canvas holds, given back with it.
struct Frame {
  RgbaImage image;
  DecodeBudget::Reservation held;
};

// `file` taken as a whole WebP file, as the decoder takes it: its canvas size when the container
// and every frame's header are sound, it holds a frame, and decoding that frame (the file's bytes,
// the canvas and the codec's buffers together) fits in the canvas limit.
std::expected<Size, std::string> canvas_size(std::span<const std::uint8_t> file);

// Its first frame as 8-bit RGBA on the full canvas, transparent where the frame leaves it: only
// where canvas_size gives a size, and of that size. Waits for its bytes in `budget`.
std::expected<Frame, std::string> first_frame(std::span<const std::uint8_t> file,
                                              DecodeBudget& budget = DecodeBudget::process());

// Up to n bytes of the file at an offset (fewer where it ends), or the read's error text.
using ReadAt =
    std::function<std::expected<std::string, std::string>(std::uint64_t offset, std::size_t n)>;

// What the indexer takes from a file of `file_size` bytes: its size and, when asked, its first
// frame, both as canvas_size and first_frame give them for one of two views of the file, the
// first that gives them: the file's start up to the end of its first frame (ANMF, or a still
// image's VP8 or VP8L), found from the chunk headers alone and closed as a complete file there,
// then the whole file. So damage after the first frame (a later frame outside the canvas, a
// container size that is wrong) costs nothing, wherever it lies, and a size is given whenever a
// frame is, from the frame's own bytes. Nothing past the canvas limit is read.
struct Reading {
  std::expected<Size, std::string> size;
  std::optional<std::expected<Frame, std::string>> frame;  // only when asked for
};
Reading read(const ReadAt& read_at, std::uint64_t file_size, bool with_frame,
             DecodeBudget& budget = DecodeBudget::process());

// How many bytes from the file's start its first frame needs; none when the file is no RIFF WebP
// container or its chunks cannot be followed to a frame.
std::expected<std::optional<std::uint64_t>, std::string> first_frame_end(const ReadAt& read_at);

// first_frame of a file's first bytes, their container size set to what they hold, so that they
// read as a complete file whose frames end there.
std::expected<Frame, std::string> first_frame_of_start(std::string start);

}  // namespace pel::agents::indexer::webp
