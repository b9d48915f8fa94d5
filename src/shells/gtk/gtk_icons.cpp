// Window icons: the program's one picture (the manifest's default, or the dark or light one a
// page picks) as the set of sizes that task bars, window switchers and title bars ask for. The X
// server takes at most 256 K values in one property, so GDK drops a lone 512-pixel picture (262,146
// values) and the window shows none; the set fits with room to spare.

#include "shells/gtk/gtk_icons.hpp"

#include <algorithm>
#include <array>

namespace pel::shells {

namespace {

// In pixels, square; 90,190 values in _NET_WM_ICON in all.
constexpr std::array<int, 7> kWindowIconSizes = {16, 24, 32, 48, 64, 128, 256};

}  // namespace

std::expected<base::gobject<GdkPixbuf>, std::string> icon_pixbuf(const platform::Icon& icon) {
  const std::size_t expected = std::size_t{icon.width} * icon.height * 4;
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != expected) {
    return std::unexpected("invalid icon: " + std::to_string(icon.width) + " x " +
                           std::to_string(icon.height) + " pixels need " +
                           std::to_string(expected) + " bytes of RGBA, got " +
                           std::to_string(icon.rgba.size()));
  }
  const base::gbytes bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  return base::gobject<GdkPixbuf>(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
}

GList* IconSet::list() {
  if (!list_) {
    GList* list = nullptr;
    for (auto it = pictures.rbegin(); it != pictures.rend(); ++it)
      list = g_list_prepend(list, it->get());
    list_.reset(list);
  }
  return list_.get();
}

std::expected<IconSet, std::string> icon_set(const platform::Icon& icon) {
  auto source = icon_pixbuf(icon);
  if (!source) return std::unexpected(source.error());
  const int width = gdk_pixbuf_get_width(source->get());
  const int height = gdk_pixbuf_get_height(source->get());
  const int longest = std::max(width, height);
  IconSet set;
  bool source_taken = false;
  for (const int size : kWindowIconSizes) {
    if (size > longest) break;  // never enlarged
    if (size == longest) {
      set.pictures.push_back(*source);
      source_taken = true;
      continue;
    }
    const int w = std::max(1, width * size / longest), h = std::max(1, height * size / longest);
    // Hyper: every source pixel counts, so the small sizes stay smooth.
    set.pictures.emplace_back(gdk_pixbuf_scale_simple(source->get(), w, h, GDK_INTERP_HYPER));
  }
  // A picture no larger than the largest size comes at its own size too.
  if (!source_taken && longest < kWindowIconSizes.back()) set.pictures.push_back(*source);
  return set;
}

}  // namespace pel::shells
