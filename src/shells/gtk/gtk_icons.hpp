#pragma once
// Window icons: the program's one picture as the set of sizes a desktop asks for.

#include <gtk/gtk.h>

#include <expected>
#include <string>
#include <vector>

#include "base/gobject.hpp"
#include "platform/shell.hpp"

namespace pel::shells {

// The window icon's pixels as a picture GTK takes; an error for pixels that do not fill it.
std::expected<base::gobject<GdkPixbuf>, std::string> icon_pixbuf(const platform::Icon& icon);

// One window icon at the sizes a desktop shows (16 to 256 pixels, smallest first), scaled down
// from the picture, never up; a picture of another size below 256 pixels comes as well.
struct IconSet {
  std::vector<base::gobject<GdkPixbuf>> pictures;
  // The pictures as the list GTK takes (it copies the list and adds its own references).
  GList* list();

 private:
  base::handle<GList, g_list_free> list_;
};
std::expected<IconSet, std::string> icon_set(const platform::Icon& icon);

}  // namespace pel::shells
