/*
 * Builds GIF and WebP test images in memory, damages GIFs in chosen ways, and reads and writes
 * files for comparison. encode_gif drives giflib and then runs parse_layout, which records the
 * byte offsets of each frame. The editing functions use those offsets to cut, overwrite or replace
 * bytes and parse again, because an edit can move whatever follows it. The random helpers depend
 * only on their arguments, so a failing case can be rebuilt from its seed. The WebP functions go
 * through libwebp's encoders with one shared configuration.
 */
#include "media_fixtures.hpp"

#include <gif_lib.h>
#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>

namespace pel::test {
namespace {

// giflib's write callback. UserData is the vector passed to EGifOpen, and returning the full
// length reports success.
int append_output(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

struct MapDeleter {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using ColorMap = std::unique_ptr<ColorMapObject, MapDeleter>;

// GIF colour tables hold a power of two of entries, so the size is rounded up: 5 colours give a
// table of 8 with the last three black, and one colour gives 2. An empty palette gives a null map,
// meaning no table.
ColorMap make_map(const std::vector<Rgb>& palette) {
  if (palette.empty()) return nullptr;
  int size = 2;
  while (size < static_cast<int>(palette.size())) size *= 2;
  if (size > 256) throw std::runtime_error("palette has more than 256 colours");
  std::vector<GifColorType> colours(static_cast<std::size_t>(size));
  for (std::size_t i = 0; i < palette.size(); ++i) {
    colours[i] = {palette[i].r, palette[i].g, palette[i].b};
  }
  return ColorMap(GifMakeMapObject(size, colours.data()));
}

void check(int status, GifFileType* gif, const char* what) {
  if (status != GIF_OK) {
    throw std::runtime_error(std::string("giflib failed to ") + what + ": " +
                             GifErrorString(gif->Error));
  }
}

// Walks sub-blocks, each a length byte followed by that many bytes, and returns the offset after
// the zero terminator: 02 AA BB 00 at offset 0 gives 4. On cut-off data the result can lie beyond
// the end, so callers have to compare it with the size before reading.
std::size_t skip_blocks(std::span<const std::uint8_t> b, std::size_t at) {
  while (at < b.size() && b[at] != 0) at += 1 + b[at];
  return at + 1;
}

// Packs codes with the lowest bit first, as GIF's LZW does. Fewer than 8 bits stay in `acc`
// between calls, and the caller writes them out at the end. Codes 4 and 5 at width 3 give 4 | 5 <<
// 3 = 0x2C with count 6, so no byte has gone out yet.
void put_bits(std::vector<std::uint8_t>& out, std::uint32_t& acc, unsigned& count, unsigned code,
              unsigned width) {
  acc |= code << count;
  count += width;
  while (count >= 8) {
    out.push_back(static_cast<std::uint8_t>(acc));
    acc >>= 8;
    count -= 8;
  }
}

// LZW data of `indices` in sub-blocks, with the terminator, growing the code width and clearing
// the table where giflib's encoder does.
std::vector<std::uint8_t> lzw_sub_blocks(std::span<const std::uint8_t> indices,
                                         unsigned min_code_size) {
  // Codes below `clear` stand for pixels, clear + 1 ends the data, and table entries start at
  // clear + 2. The indices must therefore be below `clear`, or they would be taken for control or
  // table codes.
  const unsigned clear = 1u << min_code_size;
  constexpr unsigned kLastCode = 4095;
  std::vector<std::uint8_t> bits;
  std::uint32_t acc = 0;
  unsigned count = 0;
  unsigned width = min_code_size + 1;
  unsigned next = clear + 2;
  std::map<std::pair<unsigned, std::uint8_t>, unsigned> table;
  const auto emit = [&](unsigned code) {
    // The width grows after the code is written, not before, to stay in step with a decoder, whose
    // table is one entry behind. With min_code_size 2, `next` reaches 8 after two pixel codes; the
    // third still takes 3 bits and the fourth takes 4.
    put_bits(bits, acc, count, code, width);
    if (next >= (1u << width) && width < 12) ++width;
  };
  const auto reset = [&] {
    table.clear();
    next = clear + 2;
    width = min_code_size + 1;
  };
  emit(clear);
  if (!indices.empty()) {
    // `current` is the code of the longest run matched so far. While the table knows that run plus
    // the next pixel, nothing is written; otherwise the run's code goes out and the longer run
    // gets a code of its own.
    unsigned current = indices[0];
    for (std::size_t i = 1; i < indices.size(); ++i) {
      const std::uint8_t pixel = indices[i];
      if (auto found = table.find({current, pixel}); found != table.end()) {
        current = found->second;
        continue;
      }
      emit(current);
      if (next >= kLastCode) {
        // The clear code is written before reset(), since the decoder still reads at the old width
        // until it has seen it. The last code handed out is thus 4094, and the run at hand gets no
        // entry.
        emit(clear);
        reset();
      } else {
        table[{current, pixel}] = next++;
      }
      current = pixel;
    }
    emit(current);
  }
  emit(clear + 1);
  // The leftover bits become a final byte padded with zeros.
  if (count > 0) bits.push_back(static_cast<std::uint8_t>(acc));
  std::vector<std::uint8_t> out;
  // A sub-block's length is one byte, so 300 bytes are split into blocks of 255 and 45.
  for (std::size_t at = 0; at < bits.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, bits.size() - at);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), bits.begin() + static_cast<std::ptrdiff_t>(at),
               bits.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  out.push_back(0);
  return out;
}

}  // namespace

std::vector<Rgb> default_palette() {
  return {{0, 0, 0},     {255, 255, 255}, {255, 0, 0},     {0, 255, 0}, {0, 0, 255}, {255, 255, 0},
          {0, 255, 255}, {255, 0, 255},   {128, 128, 128}, {128, 0, 0}, {0, 128, 0}, {0, 0, 128},
          {128, 128, 0}, {0, 128, 128},   {128, 0, 128},   {64, 64, 64}};
}

// Throws when giflib reports an error or when given indices don't fit the frame's size. The
// offsets in `layout` describe the finished bytes.
EncodedGif encode_gif(const GifSpec& spec) {
  EncodedGif result;
  int error = 0;
  GifFileType* gif = EGifOpen(&result.bytes, append_output, &error);
  if (gif == nullptr) throw std::runtime_error("EGifOpen failed");
  // Closes the encoder when something below throws. It is declared after `result`, so it runs
  // while the output vector still exists, which matters because closing can write to it.
  struct Closer {
    GifFileType* gif;
    ~Closer() {
      if (gif) EGifCloseFile(gif, nullptr);
    }
  } closer{gif};
  EGifSetGifVersion(gif, true);
  const ColorMap global = make_map(spec.global_palette);
  // giflib needs a colour table to pick the code size; frames of a file without a global table
  // need local ones (or remove_global_palette afterwards).
  const int depth = global ? global->BitsPerPixel : 4;
  check(EGifPutScreenDesc(gif, spec.width, spec.height, depth, 0, global.get()), gif,
        "write the screen descriptor");
  for (const GifFrame& frame : spec.frames) {
    // The extension is written only when a frame asks for something. An explicit delay of 0 counts
    // as asking, so it differs in the file from no delay at all.
    if (frame.delay_cs || frame.transparent_index || frame.disposal != 0) {
      GraphicsControlBlock gcb{};
      gcb.DisposalMode = frame.disposal;
      gcb.DelayTime = frame.delay_cs.value_or(0);
      gcb.TransparentColor =
          frame.transparent_index ? *frame.transparent_index : NO_TRANSPARENT_COLOR;
      GifByteType ext[4];
      EGifGCBToExtension(&gcb, ext);
      check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext), gif, "write a GCE");
    }
    // Width or height 0 means the rest of the canvas: on a canvas 100 wide with left 30, the frame
    // is 70 wide.
    const int width = frame.width ? frame.width : spec.width - frame.left;
    const int height = frame.height ? frame.height : spec.height - frame.top;
    const ColorMap local = make_map(frame.local_palette);
    // giflib 5.2 drops (without freeing) the previous frame's local table when a frame has none.
    if (!local && gif->Image.ColorMap != nullptr) {
      GifFreeMapObject(gif->Image.ColorMap);
      gif->Image.ColorMap = nullptr;
    }
    check(
        EGifPutImageDesc(gif, frame.left, frame.top, width, height, frame.interlaced, local.get()),
        gif, "write an image descriptor");
    // A copy, because giflib takes a non-const pointer to each line and the spec is const. Empty
    // indices mean a frame filled with the single index `fill`.
    std::vector<std::uint8_t> pixels = frame.indices;
    if (pixels.empty()) pixels.assign(static_cast<std::size_t>(width) * height, frame.fill);
    if (pixels.size() != static_cast<std::size_t>(width) * height) {
      throw std::runtime_error("frame indices do not match its size");
    }
    // giflib writes lines in the order it gets them and leaves interlacing to the caller. For
    // height 10 the passes give rows 0 8, then 4, then 2 6, then 1 3 5 7 9.
    std::vector<int> rows;
    if (frame.interlaced) {
      static constexpr int kStart[] = {0, 4, 2, 1};
      static constexpr int kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (int y = kStart[pass]; y < height; y += kStep[pass]) rows.push_back(y);
      }
    } else {
      for (int y = 0; y < height; ++y) rows.push_back(y);
    }
    for (int y : rows) {
      check(EGifPutLine(gif, pixels.data() + static_cast<std::size_t>(y) * width, width), gif,
            "write a line");
    }
  }
  // Closing frees the handle, so the guard lets go first to avoid a second close. The explicit
  // call also reports errors and writes the trailer, so the bytes are complete only after it.
  closer.gif = nullptr;
  if (EGifCloseFile(gif, &error) != GIF_OK) throw std::runtime_error("EGifCloseFile failed");
  result.layout = parse_layout(result.bytes);
  return result;
}

// Finds blocks by their structure without decoding any pixels, and has to cope with damaged input.
// It stops at the trailer, at an unknown byte or at the end of the data, and keeps the frames
// found so far. In a cut-off file the last frame's offsets can lie beyond the end.
GifLayout parse_layout(std::span<const std::uint8_t> b) {
  GifLayout layout;
  layout.global_palette = 13;
  if (b.size() < 13) return layout;
  std::size_t at = 13;
  // The top bit of the flags says a table follows, and the low three bits n give 2^(n+1) entries
  // of 3 bytes. For n = 3 that is 3 << 4 = 48 bytes, or 16 colours.
  if (b[10] & 0x80) at += 3u << ((b[10] & 7) + 1);
  while (at < b.size()) {
    if (b[at] == 0x3B) {
      layout.trailer = at;
      break;
    }
    if (b[at] == 0x21) {
      // Skips the introducer and the label; what follows is a chain of sub-blocks, whatever the
      // extension is.
      at = skip_blocks(b, at + 2);
    } else if (b[at] == 0x2C) {
      GifLayout::Frame frame;
      frame.descriptor = at;
      const std::uint8_t flags = at + 9 < b.size() ? b[at + 9] : 0;
      // An image descriptor takes 10 bytes including its separator, with the flags in the last
      // one. Then come the optional local table, the code size byte and the data.
      at += 10;
      if (flags & 0x80) at += 3u << ((flags & 7) + 1);
      frame.code_size = at;
      at = skip_blocks(b, at + 1);
      frame.data_end = at;
      layout.frames.push_back(frame);
    } else {
      break;
    }
  }
  return layout;
}

// Damages one frame in place and refreshes the layout, which may then list fewer frames than
// before. An index beyond the known frames throws from at().
void corrupt_frame(EncodedGif& gif, std::size_t index, GifCorruption kind) {
  const GifLayout::Frame frame = gif.layout.frames.at(index);
  auto& b = gif.bytes;
  const unsigned min_code_size = b[frame.code_size];
  const unsigned width = min_code_size + 1;
  const unsigned clear = 1u << min_code_size;
  switch (kind) {
    case GifCorruption::kTruncateInData:
      // Keeps the code size byte and half of the data. With code_size 100 and data_end 121 the
      // file is cut to 101 + 20 / 2 = 111 bytes, so later frames and the trailer go too.
      b.resize(frame.code_size + 1 + (frame.data_end - frame.code_size - 1) / 2);
      break;
    case GifCorruption::kInvalidCode: {
      // clear, then the largest code of the current width: nothing defines it yet.
      std::vector<std::uint8_t> bits;
      std::uint32_t acc = 0;
      unsigned count = 0;
      put_bits(bits, acc, count, clear, width);
      put_bits(bits, acc, count, (1u << width) - 1, width);
      if (count) bits.push_back(static_cast<std::uint8_t>(acc));
      // Skips the code size byte and the first block's length. The bytes are overwritten without
      // changing that length, so the block structure and later offsets stay valid and only the
      // codes are wrong.
      const std::size_t first = frame.code_size + 2;
      if (b[frame.code_size + 1] < bits.size()) throw std::runtime_error("first block too short");
      std::copy(bits.begin(), bits.end(), b.begin() + static_cast<std::ptrdiff_t>(first));
      break;
    }
    case GifCorruption::kEarlyEndCode: {
      // The new data is clear, pixel index 0 and the end code, so the frame decodes to one pixel.
      // With min_code_size 2 the codes 4, 0, 5 pack into 44 01, and the stored blocks become 02 44
      // 01 00.
      std::vector<std::uint8_t> bits;
      std::uint32_t acc = 0;
      unsigned count = 0;
      put_bits(bits, acc, count, clear, width);
      put_bits(bits, acc, count, 0, width);
      put_bits(bits, acc, count, clear + 1, width);
      if (count) bits.push_back(static_cast<std::uint8_t>(acc));
      std::vector<std::uint8_t> data;
      data.push_back(static_cast<std::uint8_t>(bits.size()));
      data.insert(data.end(), bits.begin(), bits.end());
      data.push_back(0);
      b.erase(b.begin() + static_cast<std::ptrdiff_t>(frame.code_size + 1),
              b.begin() + static_cast<std::ptrdiff_t>(frame.data_end));
      b.insert(b.begin() + static_cast<std::ptrdiff_t>(frame.code_size + 1), data.begin(),
               data.end());
      break;
    }
    case GifCorruption::kDataTerminatedEarly:
      // A zero length here reads as the terminator, so the frame has no data and its old bytes
      // turn up where the next block should start.
      b[frame.code_size + 1] = 0;
      break;
    case GifCorruption::kBadIntroducer:
      b[frame.descriptor] = 0x00;
      break;
  }
  gif.layout = parse_layout(b);
}

// Replaces the code size byte and all data of a frame, leaving its descriptor and tables alone.
// Indices are coded in the order given, so for an interlaced frame they must already be in stored
// row order.
void recode_frame(EncodedGif& gif, std::size_t frame, std::span<const std::uint8_t> indices,
                  unsigned min_code_size) {
  // Codes start one bit wider than the minimum size and GIF allows at most 12 bits, hence the
  // limit of 11.
  if (min_code_size < 2 || min_code_size > 11) throw std::runtime_error("bad minimum code size");
  const GifLayout::Frame f = gif.layout.frames.at(frame);
  auto& b = gif.bytes;
  std::vector<std::uint8_t> data{static_cast<std::uint8_t>(min_code_size)};
  const auto blocks = lzw_sub_blocks(indices, min_code_size);
  data.insert(data.end(), blocks.begin(), blocks.end());
  b.erase(b.begin() + static_cast<std::ptrdiff_t>(f.code_size),
          b.begin() + static_cast<std::ptrdiff_t>(f.data_end));
  b.insert(b.begin() + static_cast<std::ptrdiff_t>(f.code_size), data.begin(), data.end());
  gif.layout = parse_layout(b);
}

// Only shortens: a size beyond the end leaves the bytes as they are.
void truncate(EncodedGif& gif, std::size_t size) {
  gif.bytes.resize(std::min(size, gif.bytes.size()));
  gif.layout = parse_layout(gif.bytes);
}

void remove_global_palette(EncodedGif& gif) {
  auto& b = gif.bytes;
  if (!(b[10] & 0x80)) return;
  const std::size_t size = 3u << ((b[10] & 7) + 1);
  // Clears just the flag that announces the table. The size bits next to it stay, and parse_layout
  // ignores them once the flag is off.
  b[10] &= 0x7F;
  b.erase(b.begin() + 13, b.begin() + 13 + static_cast<std::ptrdiff_t>(size));
  gif.layout = parse_layout(b);
}

// Gives the same values for the same arguments. `colours` must not be 0, and above 256 the cast
// would cut values off.
std::vector<std::uint8_t> noise_indices(std::size_t count, std::uint32_t seed, unsigned colours) {
  std::vector<std::uint8_t> out(count);
  // A xorshift state of 0 would stay 0 forever; adding 1 gives seed 0 the state 1. Its first step
  // then yields 270369, which is index 1 with 4 colours.
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& v : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v = static_cast<std::uint8_t>(x % colours);
  }
  return out;
}

// Each draw advances one shared state, so adding, removing or reordering calls to next() changes
// the GIF that a given seed produces. max_side must be at least 1, and max_frames no less than
// min_frames.
GifSpec random_gif_spec(std::uint32_t seed, const RandomGifOptions& options) {
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
  const auto next = [&](std::uint32_t bound) {  // uniform enough in [0, bound)
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return static_cast<std::uint32_t>((state * 0x2545F4914F6CDD1Dull) >> 33) % bound;
  };
  const auto make_palette = [&](unsigned size) {
    std::vector<Rgb> palette(size);
    for (auto& c : palette) {
      // The braces matter: they fix the order of the three draws from left to right, which
      // function arguments would not.
      c = {static_cast<std::uint8_t>(next(256)), static_cast<std::uint8_t>(next(256)),
           static_cast<std::uint8_t>(next(256))};
    }
    return palette;
  };
  GifSpec spec;
  spec.width = static_cast<std::uint16_t>(1 + next(options.max_side));
  spec.height = static_cast<std::uint16_t>(1 + next(options.max_side));
  // Shifting 2 by 0 to 7 gives a power of two from 2 to 256 colours.
  spec.global_palette = make_palette(2u << next(8));
  const unsigned frames = options.min_frames + next(options.max_frames - options.min_frames + 1);
  for (unsigned f = 0; f < frames; ++f) {
    GifFrame frame;
    frame.left = static_cast<std::uint16_t>(next(spec.width));
    frame.top = static_cast<std::uint16_t>(next(spec.height));
    // Keeps the frame inside the canvas. With width 10 and left 7 the bound is 3, so the frame is
    // 1 to 3 wide; left is below the width, so the bound is never 0.
    frame.width = static_cast<std::uint16_t>(1 + next(spec.width - frame.left));
    frame.height = static_cast<std::uint16_t>(1 + next(spec.height - frame.top));
    if (f == 0 && next(2)) frame = GifFrame{};  // often a full-screen first frame
    // A quarter of the frames get no delay at all, and a quarter of the others an explicit 0, so
    // both forms of the file turn up.
    if (next(4) != 0) frame.delay_cs = static_cast<std::uint16_t>(next(4) == 0 ? 0 : next(300));
    frame.interlaced = next(3) == 0;
    if (next(3) == 0) frame.local_palette = make_palette(2u << next(8));
    // Taken from the table this frame will use, so the pixel and transparent indices drawn below
    // all exist in it.
    const unsigned colours = static_cast<unsigned>(
        frame.local_palette.empty() ? spec.global_palette.size() : frame.local_palette.size());
    if (next(3) == 0) frame.transparent_index = static_cast<std::uint8_t>(next(colours));
    const int w = frame.width ? frame.width : spec.width;
    const int h = frame.height ? frame.height : spec.height;
    if (options.noise) {
      frame.indices = noise_indices(static_cast<std::size_t>(w) * h, next(1u << 30), colours);
    } else {
      frame.fill = static_cast<std::uint8_t>(next(colours));
    }
    spec.frames.push_back(std::move(frame));
  }
  return spec;
}

namespace {

// Owns a libwebp picture holding one frame, either from the given RGBA bytes or filled with the
// frame's single colour. Given bytes must cover width * height * 4, as the import reads that many.
struct Picture {
  WebPPicture pic;
  Picture(int width, int height, const WebpFrame& frame) {
    if (!WebPPictureInit(&pic)) throw std::runtime_error("WebPPictureInit failed");
    // Keeps the pixels as ARGB instead of converting them to YUV on import, which would already
    // lose colour detail before a lossless encode.
    pic.use_argb = 1;
    pic.width = width;
    pic.height = height;
    std::vector<std::uint8_t> rgba = frame.rgba;
    if (rgba.empty()) {
      rgba.resize(static_cast<std::size_t>(width) * height * 4);
      for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = frame.r;
        rgba[i + 1] = frame.g;
        rgba[i + 2] = frame.b;
        rgba[i + 3] = frame.a;
      }
    }
    if (!WebPPictureImportRGBA(&pic, rgba.data(), width * 4)) {
      throw std::runtime_error("WebPPictureImportRGBA failed");
    }
  }
  ~Picture() { WebPPictureFree(&pic); }
};

WebPConfig make_config(bool lossless) {
  WebPConfig config;
  if (!WebPConfigInit(&config)) throw std::runtime_error("WebPConfigInit failed");
  config.lossless = lossless ? 1 : 0;
  // Method 0 is the fastest. In lossless mode `quality` sets effort rather than fidelity, so 0
  // there costs file size but no pixels.
  config.method = 0;
  config.quality = lossless ? 0 : 75;
  config.exact = 1;  // keep colours under transparent pixels as given
  return config;
}

}  // namespace

std::vector<std::uint8_t> encode_animated_webp(const WebpSpec& spec) {
  WebPAnimEncoderOptions options;
  if (!WebPAnimEncoderOptionsInit(&options)) throw std::runtime_error("options init failed");
  // Without mixing, the frames follow the configured mode, so a lossless spec doesn't end up with
  // lossy frames.
  options.allow_mixed = 0;
  std::unique_ptr<WebPAnimEncoder, decltype(&WebPAnimEncoderDelete)> encoder(
      WebPAnimEncoderNew(spec.width, spec.height, &options), WebPAnimEncoderDelete);
  if (!encoder) throw std::runtime_error("WebPAnimEncoderNew failed");
  const WebPConfig config = make_config(spec.lossless);
  int timestamp = 0;
  for (const WebpFrame& frame : spec.frames) {
    Picture picture(spec.width, spec.height, frame);
    if (!WebPAnimEncoderAdd(encoder.get(), &picture.pic, timestamp, &config)) {
      throw std::runtime_error("WebPAnimEncoderAdd failed");
    }
    // libwebp takes start times, not durations, so they are summed. Durations 100 and 50 give
    // starts 0 and 100, and the null frame after the loop marks the end at 150; without it the
    // last duration would be unknown.
    timestamp += frame.duration_ms;
  }
  WebPAnimEncoderAdd(encoder.get(), nullptr, timestamp, nullptr);
  WebPData data;
  WebPDataInit(&data);
  if (!WebPAnimEncoderAssemble(encoder.get(), &data)) {
    throw std::runtime_error("WebPAnimEncoderAssemble failed");
  }
  // Copied out because the assembled buffer belongs to libwebp's allocator and has to be released
  // with WebPDataClear.
  std::vector<std::uint8_t> out(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  return out;
}

std::vector<std::uint8_t> encode_still_webp(int width, int height, const WebpFrame& frame,
                                            bool lossless) {
  Picture picture(width, height, frame);
  WebPConfig config = make_config(lossless);
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  // WebPEncode delivers its output through this hook, here into a growing memory buffer. That
  // buffer is freed on the failure path as well as after the copy.
  picture.pic.writer = WebPMemoryWrite;
  picture.pic.custom_ptr = &writer;
  if (!WebPEncode(&config, &picture.pic)) {
    WebPMemoryWriterClear(&writer);
    throw std::runtime_error("WebPEncode failed");
  }
  std::vector<std::uint8_t> out(writer.mem, writer.mem + writer.size);
  WebPMemoryWriterClear(&writer);
  return out;
}

// Returns an empty Png when the file can't be opened or decoded, so callers have to check for that
// instead of catching an exception.
Png read_png(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Png out;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  // Must be set before PNG_IMAGE_SIZE, which works out the buffer size from it. Whatever the
  // file's own format, the result is 4 bytes per pixel, with rows packed without gaps.
  image.format = PNG_FORMAT_RGBA;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  // Returns a fresh value, not `out`, which already has its size set and would look like a decoded
  // image.
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return {};
  return out;
}

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A file that can't be opened gives an empty vector, the same as an empty file. The stream buffer
// iterators read raw bytes and don't skip whitespace.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace pel::test
