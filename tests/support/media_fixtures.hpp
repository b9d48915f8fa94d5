#pragma once
// Media fixtures for tests and benchmarks: GIF files with chosen frames, delays, offsets,
// palettes, transparency and interlacing (written by giflib's encoder), damaged on purpose at
// chosen points, and animated or still WebP files (written by libwebp's encoders); PNG files
// read back.
//
//   pel::test::GifSpec spec{.width = 8, .height = 8};
//   spec.frames = {{.delay_cs = 10}, {.delay_cs = 0, .fill = 2}};
//   auto gif = pel::test::encode_gif(spec);
//   pel::test::corrupt_frame(gif, 1, pel::test::GifCorruption::kInvalidCode);
//   pel::test::write_file(dir / "clip.gif", gif.bytes);

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pel::test {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

// Sixteen distinct colours; index 0 is black.
std::vector<Rgb> default_palette();

struct GifFrame {
  std::uint16_t left = 0, top = 0;
  std::uint16_t width = 0, height = 0;      // 0: the screen's size minus the offset
  std::optional<std::uint16_t> delay_cs{};  // in 10 ms units; none: no Graphic Control Extension
  std::optional<std::uint8_t> transparent_index{};
  std::uint8_t disposal = 0;
  bool interlaced = false;
  std::vector<Rgb> local_palette{};     // empty: use the global table
  std::vector<std::uint8_t> indices{};  // width * height colour indices; empty: all `fill`
  std::uint8_t fill = 1;
};

struct GifSpec {
  std::uint16_t width = 16, height = 16;
  std::vector<Rgb> global_palette = default_palette();  // empty: no global table
  std::vector<GifFrame> frames{};
};

// Where the parts of an encoded GIF lie, as byte offsets.
struct GifLayout {
  struct Frame {
    std::size_t descriptor = 0;  // the ',' introducer
    std::size_t code_size = 0;   // the LZW minimum code size byte
    std::size_t data_end = 0;    // one past the data's zero-length terminator
  };
  std::size_t global_palette = 0;  // 13, or where it would be
  std::vector<Frame> frames;
  std::size_t trailer = 0;  // the ';'
};

struct EncodedGif {
  std::vector<std::uint8_t> bytes;
  GifLayout layout;
};

// Encodes with giflib (GIF89a). Throws std::runtime_error on bad specs.
EncodedGif encode_gif(const GifSpec& spec);

// Recomputes the layout from the bytes (used after edits).
GifLayout parse_layout(std::span<const std::uint8_t> bytes);

enum class GifCorruption {
  kTruncateInData,       // the file ends halfway through the frame's compressed data
  kInvalidCode,          // right after a clear code comes a code the table does not hold
  kEarlyEndCode,         // the data ends (end code) after one pixel
  kDataTerminatedEarly,  // the first data sub-block has length 0
  kBadIntroducer,        // the frame's ',' becomes an unknown block type
};

// Damages frame `frame` in place; the layout is updated.
void corrupt_frame(EncodedGif& gif, std::size_t frame, GifCorruption kind);

// Cuts the file to `size` bytes.
void truncate(EncodedGif& gif, std::size_t size);

// Removes the global colour table (flag and bytes), leaving frames without any colour table
// unless they carry a local one. giflib cannot write such files, hence the edit.
void remove_global_palette(EncodedGif& gif);

// Replaces frame `frame`'s compressed data with `indices` (in stream order: row by row, the
// interlaced order for an interlaced frame) encoded at LZW minimum code size `min_code_size` (2
// to 11), as an encoder like giflib's would write it at that size. giflib writes at most 8, hence
// the edit. The layout is updated.
void recode_frame(EncodedGif& gif, std::size_t frame, std::span<const std::uint8_t> indices,
                  unsigned min_code_size);

// A random but valid GIF description, deterministic for a seed: screen and frame sizes, offsets,
// interlacing, local palettes, transparency, delays (sometimes no GCE) and noisy or flat pixels.
struct RandomGifOptions {
  std::uint16_t max_side = 48;  // screen width and height lie in 1..max_side
  unsigned min_frames = 1, max_frames = 6;
  bool noise = true;  // noisy pixels (large files) rather than mostly flat ones
};
GifSpec random_gif_spec(std::uint32_t seed, const RandomGifOptions& options = {});

// Deterministic pseudo-random indices below `colours`, for files that compress poorly.
std::vector<std::uint8_t> noise_indices(std::size_t count, std::uint32_t seed,
                                        unsigned colours = 16);

struct WebpFrame {
  std::vector<std::uint8_t> rgba{};  // width * height * 4; empty: a solid colour
  std::uint8_t r = 200, g = 40, b = 40, a = 255;
  int duration_ms = 100;
};

struct WebpSpec {
  int width = 16, height = 16;
  std::vector<WebpFrame> frames{};  // two or more for an animated file
  bool lossless = true;
};

// An animated WebP (ANIM and ANMF chunks) from libwebp's animation encoder.
std::vector<std::uint8_t> encode_animated_webp(const WebpSpec& spec);
// A still WebP of one frame: VP8L when lossless, else VP8 (behind VP8X and ALPH when translucent).
std::vector<std::uint8_t> encode_still_webp(int width, int height, const WebpFrame& frame,
                                            bool lossless = true);

// A PNG file's pixels as 8-bit RGBA (libpng's reading of it); empty when it does not read.
struct Png {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};
Png read_png(const std::filesystem::path& path);

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> read_file(const std::filesystem::path& path);

}  // namespace pel::test
