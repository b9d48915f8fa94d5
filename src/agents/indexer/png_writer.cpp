#include "agents/indexer/png_writer.hpp"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/app_dirs.hpp"

namespace pel::agents::indexer {
namespace {

struct PngError {
  char message[256] = "PNG encoder failed";
};

void on_png_error(png_structp png, png_const_charp message) {
  auto* error = static_cast<PngError*>(png_get_error_ptr(png));
  std::snprintf(error->message, sizeof error->message, "%s", message);
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// Kept free of objects with destructors: libpng reports errors by longjmp.
bool encode(std::FILE* file, const RgbaImage& image, PngError* error) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, error, on_png_error, on_png_warning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, kPngCompressionLevel);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(png, info);
  const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    png_write_row(png, image.pixels.data() + y * stride);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A name no other writer uses: process id, a counter and random bits.
std::string temporary_name(const std::string& folder) {
  static std::atomic<unsigned long> counter{0};
  thread_local std::mt19937_64 random{std::random_device{}()};
  char name[96];
  std::snprintf(name, sizeof name, "/.preview-%d-%lu-%016llx.tmp", static_cast<int>(::getpid()),
                counter.fetch_add(1), static_cast<unsigned long long>(random()));
  return folder + name;
}

}  // namespace

std::expected<void, std::string> write_png_atomically(const std::string& path,
                                                      const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 || image.width > PNG_USER_WIDTH_MAX ||
      image.height > PNG_USER_HEIGHT_MAX) {
    return std::unexpected(std::string("PNG encoder failed: image size out of range"));
  }
  const std::string folder = folder_of(path);
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temp = temporary_name(folder);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return std::unexpected(platform::os_error_text(errno));

  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    const int saved = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(platform::os_error_text(saved));
  }
  PngError error;
  const bool encoded = encode(file, image, &error);
  const bool flushed = encoded && std::fflush(file) == 0 && !std::ferror(file);
  const int write_errno = errno;
  const bool closed = std::fclose(file) == 0;
  if (!encoded || !flushed || !closed) {
    ::unlink(temp.c_str());
    if (!encoded) return std::unexpected(std::string(error.message));
    return std::unexpected(platform::os_error_text(flushed ? errno : write_errno));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temp.c_str());
    return std::unexpected(platform::os_error_text(saved));
  }
  return {};
}

}  // namespace pel::agents::indexer
