// Build tool: renders every icon of the program from the one source picture (an SVG).
//
//   render_icons <source.svg> <icons folder> <default icon .rgba> <hicolor folder> <icon name>
//
// Writes the bundle icon files (PNG in their sizes, icon.ico, icon.icns), the window icons for the
// dark and the light appearance (dark_icon.png, light_icon.png), the default window icon as raw
// 512 x 512 RGBA pixels for the manifest, and the desktop's icon in the hicolor theme's layout
// ("<size>x<size>/apps/<name>.png" and "scalable/apps/<name>.svg"), which installing copies into
// share/icons/hicolor. Outputs are rewritten only when their contents change.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/gobject.hpp"
#include "generated_file.hpp"

namespace fs = std::filesystem;
using pel::manifest::generator::read_file;
using pel::manifest::generator::write_if_changed;

namespace {

constexpr int kDefaultIconSize = 512;  // in pixels, square

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) {
    s.replace(pos, from.size(), to);
  }
}

pel::base::gobject<GdkPixbuf> render(const std::string& svg, int size) {
  pel::base::gobject<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("svg", nullptr));
  if (!loader) throw std::runtime_error("no SVG loader for gdk-pixbuf (librsvg2-common)");
  gdk_pixbuf_loader_set_size(loader.get(), size, size);
  GError* raw = nullptr;
  if (!gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(svg.data()),
                               svg.size(), &raw) ||
      !gdk_pixbuf_loader_close(loader.get(), &raw)) {
    pel::base::gerror error(raw);
    throw std::runtime_error(std::string("cannot render the icon: ") + error->message);
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!pixbuf) throw std::runtime_error("the icon rendered to nothing");
  return pel::base::retain(pixbuf);
}

std::string png(GdkPixbuf* pixbuf) {
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* raw = nullptr;
  if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &raw, nullptr)) {
    pel::base::gerror error(raw);
    throw std::runtime_error(std::string("cannot encode PNG: ") + error->message);
  }
  const pel::base::gchars owned(buffer);
  return std::string(buffer, size);
}

// Tightly packed RGBA rows (gdk-pixbuf may pad its rows).
std::string rgba(GdkPixbuf* pixbuf) {
  const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::string out;
  out.reserve(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < w; ++x) {
      const guchar* p = row + x * channels;
      out.push_back(static_cast<char>(p[0]));
      out.push_back(static_cast<char>(p[1]));
      out.push_back(static_cast<char>(p[2]));
      out.push_back(static_cast<char>(channels == 4 ? p[3] : 0xFF));
    }
  }
  return out;
}

void put_le16(std::string& s, unsigned v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put_le32(std::string& s, std::uint32_t v) {
  put_le16(s, v & 0xFFFF);
  put_le16(s, v >> 16);
}
void put_be32(std::string& s, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// An ICO file holding PNG images (allowed since Windows Vista).
std::string ico(const std::vector<std::pair<int, std::string>>& images) {
  std::string out;
  put_le16(out, 0);
  put_le16(out, 1);  // type: icon
  put_le16(out, static_cast<unsigned>(images.size()));
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (const auto& [size, data] : images) {
    out.push_back(static_cast<char>(size >= 256 ? 0 : size));  // 0 means 256
    out.push_back(static_cast<char>(size >= 256 ? 0 : size));
    out.push_back(0);  // no palette
    out.push_back(0);
    put_le16(out, 1);   // planes
    put_le16(out, 32);  // bits per pixel
    put_le32(out, static_cast<std::uint32_t>(data.size()));
    put_le32(out, offset);
    offset += static_cast<std::uint32_t>(data.size());
  }
  for (const auto& image : images) out += image.second;
  return out;
}

// An ICNS file with PNG members ("ic07" 128, "ic08" 256, "ic09" 512 pixels).
std::string icns(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string body;
  for (const auto& [type, data] : members) {
    body += type;
    put_be32(body, static_cast<std::uint32_t>(8 + data.size()));
    body += data;
  }
  std::string out = "icns";
  put_be32(out, static_cast<std::uint32_t>(8 + body.size()));
  return out + body;
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc != 6) {
    std::cerr << "usage: render_icons <source.svg> <icons folder> <default icon .rgba> "
                 "<hicolor folder> <icon name>\n";
    return 2;
  }
  const std::string dark = read_file(argv[1]);
  std::string light = dark;
  replace_all(light, "#1C2333", "#FFFFFF");
  replace_all(light, "#0E1117", "#E4E9F2");
  const fs::path dir = argv[2];

  auto png_at = [&](int size) {
    auto pixbuf = render(dark, size);
    return png(pixbuf.get());
  };
  struct Sized {
    const char* name;
    int size;  // in pixels
  };
  const Sized pngs[] = {
      {"icon.png", 512},
      {"32x32.png", 32},
      {"128x128.png", 128},
      {"128x128@2x.png", 256},
      {"Square30x30Logo.png", 30},
      {"Square44x44Logo.png", 44},
      {"Square71x71Logo.png", 71},
      {"Square89x89Logo.png", 89},
      {"Square107x107Logo.png", 107},
      {"Square142x142Logo.png", 142},
      {"Square150x150Logo.png", 150},
      {"Square284x284Logo.png", 284},
      {"Square310x310Logo.png", 310},
      {"StoreLogo.png", 50},
  };
  for (const Sized& s : pngs) write_if_changed(dir / s.name, png_at(s.size));
  write_if_changed(dir / "icon.ico",
                   ico({{16, png_at(16)}, {32, png_at(32)}, {48, png_at(48)}, {256, png_at(256)}}));
  write_if_changed(dir / "icon.icns",
                   icns({{"ic07", png_at(128)}, {"ic08", png_at(256)}, {"ic09", png_at(512)}}));

  auto dark_pixels = render(dark, kDefaultIconSize);
  auto light_pixels = render(light, kDefaultIconSize);
  write_if_changed(dir / "dark_icon.png", png(dark_pixels.get()));
  write_if_changed(dir / "light_icon.png", png(light_pixels.get()));
  write_if_changed(argv[3], rgba(dark_pixels.get()));

  // The desktop shows the program in menus, docks and file managers at these sizes (in pixels);
  // each is rendered from the source, which stays sharper than scaling one picture down.
  const fs::path hicolor = argv[4];
  const std::string name = argv[5];
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    write_if_changed(hicolor / folder / "apps" / (name + ".png"), png_at(size));
  }
  write_if_changed(hicolor / "scalable" / "apps" / (name + ".svg"), dark);
  return 0;
} catch (const std::exception& e) {
  std::cerr << "render_icons: " << e.what() << "\n";
  return 1;
}
