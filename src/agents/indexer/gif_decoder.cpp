/*
 * Decodes a GIF in one forward pass over the reader: header and screen first, then a walk over the
 * records up to the trailer. Each image goes through the LZW loop, which writes colour indices
 * only for a requested first frame and merely counts pixels otherwise. Those indices are then
 * drawn through a palette onto a zeroed canvas. A control extension's settings wait until the next
 * image uses and resets them. All steps share the reader's position, so each must consume exactly
 * its own bytes before the next one starts.
 */
#include "agents/indexer/gif_decoder.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace pel::agents::indexer::gif {
namespace {

constexpr unsigned kMaxCodes = 4096;  // 12-bit codes
constexpr unsigned kMaxCodeBits = 12;

const std::string kTruncatedData = "image data ends before the frame is complete";
const std::string kInvalidCode = "invalid LZW code";

// Skips data sub-blocks up to and including the zero-length terminator.
bool skip_sub_blocks(ByteReader& in) {
  for (;;) {
    const int length = in.byte();
    if (length < 0) return false;
    if (length == 0) return true;
    // The whole block must be available before the reader moves, so a file cut inside a block
    // fails here instead of passing for a finished one.
    if (!in.ensure(static_cast<std::size_t>(length))) return false;
    in.advance(static_cast<std::size_t>(length));
  }
}

std::string end_of_data(const ByteReader& in, const char* where) {
  // A missing byte can mean a failed read or the end of the file; the reader's error text tells
  // the two apart.
  if (!in.error().empty()) return "read error: " + in.error();
  return std::string("file ends ") + where;
}

// LZW string tables. Lengths are all the validator needs; the others serve pixel output.
struct LzwTables {
  std::array<std::uint16_t, kMaxCodes> length;
  // Code of the string without its last byte; following it from any entry yields the bytes from
  // last to first.
  std::array<std::uint16_t, kMaxCodes> prefix;
  std::array<std::uint8_t, kMaxCodes> suffix;
  // First byte of each string, kept so that a new entry can be completed without walking a prefix
  // chain.
  std::array<std::uint8_t, kMaxCodes> first;
};

// Decodes (kOutput) or validates one frame's LZW data: reads sub-blocks until `needed` pixels
// came out, then skips the rest of the data. Growth of the code width and the deferred clear at
// a full table follow the common decoders; a code beyond the next free entry is an error.
template <bool kOutput>
bool run_lzw(ByteReader& in, unsigned min_code_size, std::uint64_t needed, std::uint8_t* out,
             LzwTables& t, std::string& error) {
  const unsigned clear = 1u << min_code_size;
  const unsigned end_code = clear + 1;
  for (unsigned i = 0; i < clear; ++i) {
    t.length[i] = 1;
    if constexpr (kOutput) {
      t.suffix[i] = static_cast<std::uint8_t>(i);
      t.first[i] = static_cast<std::uint8_t>(i);
    }
  }
  // The two codes after the literals are reserved: with a minimum size of 2, literals are 0 to 3,
  // clear is 4, end is 5, and the first free entry is 6, read at a width of 3 bits.
  unsigned next = clear + 2;
  unsigned width = min_code_size + 1;
  std::uint32_t mask = (1u << width) - 1;
  // -1 means there is no previous string, at the start and after a clear code; the next data code
  // must then be a literal and defines no entry.
  int prev = -1;
  std::uint64_t produced = 0;
  // Unused bits, lowest first. They live outside the block loop because a code may straddle two
  // sub-blocks. At most 11 remain when a byte is added, so no more than 19 are held.
  std::uint64_t bits = 0;
  unsigned bit_count = 0;

  for (;;) {
    const int block_length = in.byte();
    if (block_length < 0) {
      error = end_of_data(in, "inside image data");
      return false;
    }
    // A terminator met here means pixels are still missing, since a complete frame returns from
    // the inner loop.
    if (block_length == 0) {
      error = kTruncatedData;
      return false;
    }
    if (!in.ensure(static_cast<std::size_t>(block_length))) {
      error = end_of_data(in, "inside image data");
      return false;
    }
    const std::uint8_t* p = in.data();
    const std::uint8_t* const block_end = p + block_length;
    // The reader passes the whole block at once, so if the frame completes midway, the rest of
    // this block is already skipped.
    in.advance(static_cast<std::size_t>(block_length));

    for (;;) {
      while (bit_count < width) {
        if (p == block_end) goto next_block;
        bits |= static_cast<std::uint64_t>(*p++) << bit_count;
        bit_count += 8;
      }
      const unsigned code = static_cast<unsigned>(bits) & mask;
      bits >>= width;
      bit_count -= width;

      // Old entries need no erasing: lowering next puts them out of reach until they are defined
      // again.
      if (code == clear) {
        next = clear + 2;
        width = min_code_size + 1;
        mask = (1u << width) - 1;
        prev = -1;
        continue;
      }
      if (code == end_code) {
        error = kTruncatedData;
        return false;
      }
      unsigned length;
      if (prev < 0) {
        if (code > clear) {
          error = kInvalidCode;
          return false;
        }
        length = 1;
        if constexpr (kOutput) out[produced] = static_cast<std::uint8_t>(code);
      } else {
        // A code equal to next is valid, because it names the entry that is about to be added from
        // the previous string.
        if (code > next || code >= kMaxCodes) {
          error = kInvalidCode;
          return false;
        }
        // The new entry is the previous string plus the first byte of the current one. It must
        // exist before the length lookup: with next at 6, code 1 followed by code 6 gives the
        // string 1 1, two pixels. A full table takes no more entries until a clear code.
        if (next < kMaxCodes) {
          t.length[next] = static_cast<std::uint16_t>(t.length[prev] + 1);
          if constexpr (kOutput) {
            t.prefix[next] = static_cast<std::uint16_t>(prev);
            t.first[next] = t.first[prev];
            t.suffix[next] = code == next ? t.first[prev] : t.first[code];
          }
          ++next;
        }
        length = t.length[code];
        if constexpr (kOutput) {
          // Write the string backwards from its last byte, dropping what lies past the frame.
          const std::uint64_t room = needed - produced;
          unsigned c = code;
          unsigned n = length;
          if (n > room) {
            // With room for 3 pixels and a string of 5, two steps along the prefixes drop the last
            // two bytes.
            for (std::uint64_t skip = n - room; skip > 0; --skip) c = t.prefix[c];
            n = static_cast<unsigned>(room);
          }
          std::uint8_t* dst = out + produced + n;
          // Stops at one byte because a literal has no prefix set. There is always room for that
          // byte, as a complete frame has already returned.
          while (n > 1) {
            *--dst = t.suffix[c];
            c = t.prefix[c];
            --n;
          }
          *--dst = t.suffix[c];
        }
      }
      // Widens as soon as the next free entry needs another bit: once next reaches 8, codes go
      // from 3 bits to 4. At 12 bits the width stays until a clear code.
      if (next >= (1u << width) && width < kMaxCodeBits) {
        ++width;
        mask = (1u << width) - 1;
      }
      prev = static_cast<int>(code);
      produced += length;
      // Completion is judged by the pixel count, so no end code is required. The remaining
      // sub-blocks must still be read, or the walk would take image data for a record.
      if (produced >= needed) {
        if (!skip_sub_blocks(in)) {
          error = end_of_data(in, "inside image data");
          return false;
        }
        return true;
      }
    }
  next_block:;
  }
}

struct Palette {
  std::array<std::uint8_t, 256 * 3> rgb{};
  unsigned size = 0;
};

// For frames without any colour table: black, white, then grey levels 2 to 255.
const Palette& table_of_our_own() {
  static const Palette palette = [] {
    Palette p;
    p.size = 256;
    for (unsigned i = 0; i < 256; ++i) {
      const auto level = static_cast<std::uint8_t>(i == 1 ? 255 : i);
      p.rgb[i * 3 + 0] = p.rgb[i * 3 + 1] = p.rgb[i * 3 + 2] = level;
    }
    return p;
  }();
  return palette;
}

bool read_palette(ByteReader& in, unsigned flags, Palette& palette) {
  // The low three bits give the size: 0 means 2 colours, 7 means 256, whose 768 bytes exactly fill
  // the array.
  palette.size = 1u << ((flags & 0x07) + 1);
  return in.read(palette.rgb.data(), palette.size * 3);
}

struct Control {
  std::uint16_t delay_cs = 0;
  // -1 equals no colour index, so nothing is transparent.
  int transparent = -1;
};

struct Descriptor {
  std::uint16_t left, top, width, height;
  bool interlaced;
};

// Places the frame's colour indices on the canvas: rows in stream order (interlaced or not),
// clipped to the screen, transparent index and indices outside the palette left untouched.
void compose(const Descriptor& d, const std::vector<std::uint8_t>& indices, const Palette& pal,
             int transparent, RgbaImage& canvas) {
  std::array<std::uint8_t, 256 * 4> lut{};
  // Stays false past the palette's size, so such indices are skipped just like the transparent
  // one.
  std::array<bool, 256> opaque{};
  for (unsigned i = 0; i < pal.size; ++i) {
    lut[i * 4 + 0] = pal.rgb[i * 3 + 0];
    lut[i * 4 + 1] = pal.rgb[i * 3 + 1];
    lut[i * 4 + 2] = pal.rgb[i * 3 + 2];
    lut[i * 4 + 3] = 0xFF;
    opaque[i] = static_cast<int>(i) != transparent;
  }
  // First row and row distance of each interlace pass. A frame 10 rows high arrives as rows 0, 8,
  // then 4, then 2, 6, then 1, 3, 5, 7, 9.
  static constexpr unsigned kStart[] = {0, 4, 2, 1};
  static constexpr unsigned kStep[] = {8, 8, 4, 2};
  const unsigned passes = d.interlaced ? 4 : 1;
  std::size_t stream_row = 0;
  for (unsigned pass = 0; pass < passes; ++pass) {
    const unsigned start = d.interlaced ? kStart[pass] : 0;
    const unsigned step = d.interlaced ? kStep[pass] : 1;
    for (unsigned y = start; y < d.height; y += step, ++stream_row) {
      const std::uint32_t cy = static_cast<std::uint32_t>(d.top) + y;
      // The stream row still advances for a row below the screen, so later passes read the right
      // source rows.
      if (cy >= canvas.height) continue;
      const std::uint8_t* src = indices.data() + stream_row * d.width;
      std::uint8_t* dst = canvas.pixels.data() + (static_cast<std::size_t>(cy) * canvas.width) * 4;
      // A frame 20 wide at left 90 on a screen 100 wide draws 10 columns. At or past the right
      // edge the result is 0, where a plain subtraction could wrap.
      const std::uint32_t x_end =
          std::min<std::uint32_t>(d.width, canvas.width > d.left ? canvas.width - d.left : 0);
      for (std::uint32_t x = 0; x < x_end; ++x) {
        const std::uint8_t index = src[x];
        if (!opaque[index]) continue;
        std::memcpy(dst + (static_cast<std::size_t>(d.left) + x) * 4, &lut[index * 4], 4);
      }
    }
  }
}

}  // namespace

Result decode(ByteReader& in, Request request) {
  Result result;
  // Byte by byte, so a short file is judged by the bytes it has, never by unfilled ones.
  std::uint8_t header[13];
  std::size_t got = 0;
  for (int b; got < sizeof header && (b = in.byte()) >= 0; ++got) {
    header[got] = static_cast<std::uint8_t>(b);
  }
  if (got < sizeof header) {
    // A read error takes precedence. Otherwise a short file counts as a cut GIF only if its bytes
    // so far match the signature: "GI" does, an empty file does not.
    if (!in.error().empty()) {
      result.screen = std::unexpected("read error: " + in.error());
    } else if (got > 0 && std::memcmp(header, "GIF", std::min<std::size_t>(got, 3)) == 0) {
      result.screen = std::unexpected(std::string("file ends inside the GIF header"));
    } else {
      result.screen = std::unexpected(std::string("not a GIF file"));
    }
    return result;
  }
  if (std::memcmp(header, "GIF87a", 6) != 0 && std::memcmp(header, "GIF89a", 6) != 0) {
    result.screen = std::unexpected(std::string("not a GIF file"));
    return result;
  }
  Palette global;
  const bool has_global = (header[10] & 0x80) != 0;
  if (has_global && !read_palette(in, header[10], global)) {
    result.screen = std::unexpected(end_of_data(in, "inside the global colour table"));
    return result;
  }
  // Low byte first: 0x40 then 0x01 gives 64 + 256 = 320.
  const Screen screen{static_cast<std::uint16_t>(header[6] | header[7] << 8),
                      static_cast<std::uint16_t>(header[8] | header[9] << 8)};
  result.screen = screen;
  if (!request.animation && !request.first_frame) return result;
  // Failure is assumed until a frame is composed or the trailer comes first, so the walk's early
  // returns need not set it.
  if (request.first_frame) result.first_frame = FirstFrame::kFailed;

  // One set of tables serves every frame: the LZW loop rewrites the literals and refuses codes not
  // yet defined, so leftovers are never read.
  auto tables = std::make_unique<LzwTables>();
  std::vector<std::uint8_t> indices;
  Control control;
  Animation animation;
  std::string failure;

  // Walks the records; returns false with `failure` set on the first bad one.
  const auto walk = [&]() -> bool {
    for (;;) {
      const int introducer = in.byte();
      if (introducer < 0) {
        failure = end_of_data(in, "before the GIF trailer");
        return false;
      }
      if (introducer == 0x3B) {
        if (request.first_frame && animation.frame_count == 0) {
          result.first_frame = FirstFrame::kNoFrames;
        }
        return true;
      }
      if (introducer == 0x21) {
        const int label = in.byte();
        if (label < 0) {
          failure = end_of_data(in, "inside an extension");
          return false;
        }
        if (label == 0xF9) {
          const int length = in.byte();
          if (length < 0 || !in.ensure(static_cast<std::size_t>(length))) {
            failure = end_of_data(in, "inside an extension");
            return false;
          }
          // This zero is already the terminator; skipping sub-blocks from here would swallow the
          // next record.
          if (length == 0) {
            control = Control{};
            continue;
          }
          const std::uint8_t* g = in.data();
          // Other lengths leave the waiting settings unchanged, and their bytes are passed over.
          if (length == 4) {
            control.delay_cs = static_cast<std::uint16_t>(g[1] | g[2] << 8);
            control.transparent = (g[0] & 0x01) ? g[3] : -1;
          }
          in.advance(static_cast<std::size_t>(length));
        }
        if (!skip_sub_blocks(in)) {
          failure = end_of_data(in, "inside an extension");
          return false;
        }
        continue;
      }
      if (introducer != 0x2C) {
        failure = "unknown block type";
        return false;
      }

      std::uint8_t raw[10];
      if (!in.read(raw, 9)) {
        failure = end_of_data(in, "inside an image descriptor");
        return false;
      }
      const Descriptor d{static_cast<std::uint16_t>(raw[0] | raw[1] << 8),
                         static_cast<std::uint16_t>(raw[2] | raw[3] << 8),
                         static_cast<std::uint16_t>(raw[4] | raw[5] << 8),
                         static_cast<std::uint16_t>(raw[6] | raw[7] << 8), (raw[8] & 0x40) != 0};
      Palette local;
      const bool has_local = (raw[8] & 0x80) != 0;
      if (has_local && !read_palette(in, raw[8], local)) {
        failure = end_of_data(in, "inside a local colour table");
        return false;
      }
      const int min_code_size = in.byte();
      if (min_code_size < 0) {
        failure = end_of_data(in, "inside image data");
        return false;
      }
      // Up to 11 the codes still fit in 12 bits (the clear and end codes included), as every
      // common decoder accepts; literals above 255 are cut to their low byte.
      if (min_code_size > 11) {
        failure = "invalid LZW minimum code size";
        return false;
      }
      // Widened before multiplying, as 65535 by 65535 overflows an int.
      const std::uint64_t pixels = static_cast<std::uint64_t>(d.width) * d.height;
      // The LZW loop relies on at least one pixel, because it writes before testing for
      // completion.
      if (pixels == 0) {
        failure = "frame has no pixels";
        return false;
      }
      // 4000 by 3000 needs 48,000,000 bytes and passes; 4000 by 3200 needs 51,200,000 and is
      // refused.
      if (pixels * 4 > kFrameByteLimit) {
        failure = "frame exceeds the memory limit";
        return false;
      }
      const bool first = animation.frame_count == 0 && request.first_frame;
      const std::uint64_t canvas_bytes =
          static_cast<std::uint64_t>(screen.width) * screen.height * 4;
      if (first && canvas_bytes > kCanvasByteLimit) {
        // No first frame then, but the animation's frames can still be counted.
        result.first_frame_error = "screen exceeds the memory limit";
        if (!request.animation) {
          failure = result.first_frame_error;
          return false;
        }
      }
      if (first && result.first_frame_error.empty()) {
        indices.resize(pixels);
        if (!run_lzw<true>(in, static_cast<unsigned>(min_code_size), pixels, indices.data(),
                           *tables, failure)) {
          return false;
        }
        result.canvas.width = screen.width;
        result.canvas.height = screen.height;
        result.canvas.pixels.assign(canvas_bytes, 0);
        const Palette& palette = has_local ? local : has_global ? global : table_of_our_own();
        compose(d, indices, palette, control.transparent, result.canvas);
        result.first_frame = FirstFrame::kDecoded;
        // Swapping with an empty vector gives the memory back now, before the later frames are
        // validated; clear() would keep the capacity.
        std::vector<std::uint8_t>().swap(indices);
      } else if (!run_lzw<false>(in, static_cast<unsigned>(min_code_size), pixels, nullptr, *tables,
                                 failure)) {
        return false;
      }
      ++animation.frame_count;
      animation.duration_ms += static_cast<std::uint32_t>(control.delay_cs) * 10u;
      // The settings apply to one image only; without the reset a later frame lacking its own
      // extension would inherit this delay.
      control = Control{};
      if (!request.animation) return true;  // only the first frame was wanted
    }
  };

  if (walk()) {
    if (request.animation) result.animation = animation;
  } else {
    if (request.animation) result.animation = std::unexpected(failure);
    // An error recorded during the walk, such as an oversized screen, is kept. If the first frame
    // was decoded and a later one failed, only the animation reports it.
    if (result.first_frame == FirstFrame::kFailed && result.first_frame_error.empty()) {
      result.first_frame_error = failure;
    }
  }
  return result;
}

}  // namespace pel::agents::indexer::gif
