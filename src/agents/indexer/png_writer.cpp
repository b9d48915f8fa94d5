/*
 * Encodes an RGBA image as PNG in memory with libpng, then hands the finished bytes to an atomic
 * file write. libpng calls back into the small functions here to append output and to report
 * errors. An error jumps back into encode, which frees the libpng structures and answers false,
 * and encode_png turns the stored message into its error.
 */
#include "agents/indexer/png_writer.hpp"

#include <png.h>

#include <csetjmp>
#include <cstdio>

#include "base/file.hpp"

namespace pel::agents::indexer {
namespace {

// A plain array needs no destructor, so a longjmp may pass over its use. The preset text stands
// when libpng fails without calling the error handler.
struct PngError {
  char message[256] = "PNG encoder failed";
};

// Must not return, as libpng does not expect to continue after an error. The message is copied
// first, cut to 255 characters if longer.
void on_png_error(png_structp png, png_const_charp message) {
  auto* error = static_cast<PngError*>(png_get_error_ptr(png));
  std::snprintf(error->message, sizeof error->message, "%s", message);
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void append_to(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))
      ->append(reinterpret_cast<const char*>(data), length);
}

void flush_nothing(png_structp) {}

// Kept free of objects with destructors: libpng reports errors by longjmp.
bool encode(std::string* out, const RgbaImage& image, int level, PngError* error) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, error, on_png_error, on_png_warning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // Has to be set before the first call below that can fail. `png` and `info` are not changed
  // after it, so their values still hold after the jump.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, append_to, flush_nothing);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, level);
  // Preview digests are taken over file bytes, so another filter or level can give the same
  // picture a digest that differs from stored previews.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(png, info);
  // Four bytes a pixel with no padding: a width of 100 gives 400. `pixels` must hold stride times
  // height bytes. Widening before the multiplication avoids a 32-bit overflow.
  const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    png_write_row(png, image.pixels.data() + y * stride);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::expected<std::string, std::string> encode_png(const RgbaImage& image, int level) {
  if (image.width == 0 || image.height == 0 || image.width > PNG_USER_WIDTH_MAX ||
      image.height > PNG_USER_HEIGHT_MAX) {
    return std::unexpected(std::string("PNG encoder failed: image size out of range"));
  }
  std::string bytes;
  // Room for a typical first frame without regrowth.
  bytes.reserve(static_cast<std::size_t>(image.width) * image.height + 4096);
  PngError error;
  // On failure `bytes` may hold part of a PNG; it is dropped and only the message is answered.
  if (!encode(&bytes, image, level, &error)) return std::unexpected(std::string(error.message));
  return bytes;
}

std::expected<void, std::string> write_png_atomically(const std::string& path,
                                                      const RgbaImage& image, int level) {
  // Encoding finishes before the path is touched, so a failed encode leaves a file already there
  // as it was.
  auto encoded = encode_png(image, level);
  if (!encoded) return std::unexpected(encoded.error());
  const std::string& bytes = *encoded;
  // Previews are derived data, made again when missing, so they are not flushed to disk; they
  // are readable like the other files the user makes (mode 0666 before the umask).
  auto written = base::write_file_atomically(path, bytes, {.mode = 0666, .durable = false});
  if (!written) return std::unexpected(written.error().text());
  return {};
}

}  // namespace pel::agents::indexer
