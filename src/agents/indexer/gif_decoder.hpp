#pragma once
// A GIF decoder of our own, built for the indexer's two questions about a file: what the whole
// animation amounts to (frame count and total delay, with every frame's compressed data checked,
// so a corrupt later frame fails the animation), and what its first frame looks like on the
// logical screen. Later frames are validated without producing pixels, which makes the metadata
// pass much cheaper than a full decode.
//
// Rules: the signature is GIF87a or GIF89a; a frame fails when its RGBA form would exceed
// kFrameByteLimit, when its LZW minimum code size passes 11 (codes would not fit in 12 bits),
// when its LZW data holds a code the table does not define yet, or when the data ends before the
// frame's pixels are complete. Data after a frame's last pixel is skipped. A Graphic Control
// Extension sets the delay and the transparent index of the next frame (the last one before the
// frame counts).
//
// As the common decoders do: a frame with neither a local nor a global colour table is drawn
// with a table of our own (GIF89a leaves the choice to the decoder and asks for black and white
// first, so bilevel images come out right): black, white, then grey levels 2 to 255. With a
// minimum code size above 8, a literal code names the colour of its low 8 bits.

#include <cstdint>
#include <expected>
#include <string>

#include "agents/indexer/byte_reader.hpp"
#include "agents/indexer/rgba_image.hpp"

namespace pel::agents::indexer::gif {

// Largest frame the decoder accepts, in bytes of its RGBA form.
inline constexpr std::uint64_t kFrameByteLimit = 50'000'000;

struct Screen {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
};

struct Animation {
  std::uint32_t frame_count = 0;
  std::uint32_t duration_ms = 0;  // sum of the frames' delays (10 ms units times 10), wrapping
};

enum class FirstFrame {
  kNotRequested,
  kDecoded,   // canvas holds it
  kNoFrames,  // the trailer came before any image
  kFailed,    // error holds why
};

struct Request {
  bool animation = true;    // walk every frame and validate it
  bool first_frame = true;  // compose the first frame onto a transparent screen canvas
};

struct Result {
  // The header, logical screen descriptor and global colour table; when this fails nothing else
  // was read.
  std::expected<Screen, std::string> screen;
  // Set when requested: the frame count and total delay, or why a record or frame failed.
  std::expected<Animation, std::string> animation = std::unexpected(std::string("not requested"));
  FirstFrame first_frame = FirstFrame::kNotRequested;
  std::string first_frame_error;
  RgbaImage canvas;  // the first frame on the full logical screen, transparent where uncovered
};

Result decode(ByteReader& in, Request request);

}  // namespace pel::agents::indexer::gif
