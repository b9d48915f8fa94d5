/*
 * Puts one GIF or a list of files on the GTK clipboard in several formats at once, so that the
 * receiving application can pick the one it understands. Both write methods build a Contents block
 * and pass it to offer(), which claims the clipboard on the main thread. From then on GTK owns the
 * block: get_data() serves a format from it on each request, and clear_data() deletes it when the
 * clipboard changes hands. Until then the block must not change or be freed elsewhere.
 */
#include "shells/gtk/gtk_pasteboard.hpp"

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "base/gobject.hpp"
#include "shells/gtk/gtk_shell.hpp"

namespace pel::shells {
namespace {

// What the clipboard offers, kept alive until another owner takes it.
struct Contents {
  std::string gif;       // image/gif bytes; empty for a copy of several files
  std::string uri_list;  // text/uri-list
  std::string gnome;     // x-special/gnome-copied-files
  std::string text;      // the path(s) as plain text
};

// offer() registers these numbers with the targets, and GTK hands them back to get_data() as
// `info` to tell which format is wanted.
enum Target : guint { kGif = 1, kUriList, kGnome, kText };

std::string file_uri(const std::string& path) {
  base::gchars uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  return uri ? std::string(uri.get()) : std::string();
}

void get_data(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  const auto* c = static_cast<const Contents*>(data);
  auto put = [&](const std::string& bytes) {
    // The 8 is the number of bits per unit: the data is a plain run of bytes.
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                           reinterpret_cast<const guchar*>(bytes.data()),
                           static_cast<gint>(bytes.size()));
  };
  switch (info) {
    case kGif:
      put(c->gif);
      break;
    case kUriList:
      put(c->uri_list);
      break;
    case kGnome:
      put(c->gnome);
      break;
    default:
      // The text targets share one number, so GTK is left to convert the UTF-8 text to whichever
      // encoding was asked for.
      gtk_selection_data_set_text(selection, c->text.c_str(), static_cast<gint>(c->text.size()));
  }
}

void clear_data(GtkClipboard*, gpointer data) { delete static_cast<Contents*>(data); }

class GtkPasteboard final : public platform::PasteboardWriter {
 public:
  explicit GtkPasteboard(GtkShell& shell) : shell_(shell) {}

  std::expected<void, platform::PasteboardError> write_single(
      const platform::SingleCopy& copy) override {
    if (copy.bytes.empty()) {
      return std::unexpected(platform::PasteboardError{platform::PasteboardError::Kind::Refused,
                                                       "Failed to read GIF data from temp file"});
    }
    // The temporary copy is gone once this returns, so the links name the library file.
    auto contents = std::make_unique<Contents>();
    contents->gif.assign(copy.bytes);
    const std::string uri = file_uri(copy.file_path);
    // A URI list ends each line with CRLF, while the GNOME format starts with the verb "copy" and
    // puts a bare newline before each address.
    contents->uri_list = uri + "\r\n";
    contents->gnome = "copy\n" + uri;
    contents->text = copy.file_path;
    return offer(std::move(contents));
  }

  std::expected<void, platform::PasteboardError> write_files(
      const std::vector<std::string>& paths) override {
    auto contents = std::make_unique<Contents>();
    contents->gnome = "copy";
    for (const std::string& path : paths) {
      const std::string uri = file_uri(path);
      contents->uri_list += uri + "\r\n";
      contents->gnome += "\n" + uri;
      if (!contents->text.empty()) contents->text += "\n";
      contents->text += path;
    }
    return offer(std::move(contents));
  }

 private:
  // The lambda uses `contents` and `taken` by reference, so this relies on run_on_main() not
  // returning while the lambda can still run.
  std::expected<void, platform::PasteboardError> offer(std::unique_ptr<Contents> contents) {
    bool taken = false;
    auto done = shell_.run_on_main([&]() -> platform::ShellResult {
      const base::handle<GtkTargetList, gtk_target_list_unref> owned_list(
          gtk_target_list_new(nullptr, 0));
      GtkTargetList* list = owned_list.get();
      if (!contents->gif.empty())
        gtk_target_list_add(list, gdk_atom_intern_static_string("image/gif"), 0, kGif);
      gtk_target_list_add(list, gdk_atom_intern_static_string("text/uri-list"), 0, kUriList);
      gtk_target_list_add(list, gdk_atom_intern_static_string("x-special/gnome-copied-files"), 0,
                          kGnome);
      gtk_target_list_add_text_targets(list, kText);
      gint n = 0;
      GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &n);
      GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
      // Ownership passes to GTK only if the claim succeeds. On failure GTK ignores the callbacks,
      // clear_data() is never called, and the block has to be deleted here.
      Contents* raw = contents.release();
      taken = gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(n), get_data,
                                          clear_data, raw);
      if (!taken) {
        delete raw;
      } else {
        gtk_clipboard_set_can_store(clipboard, targets, n);  // a clipboard manager may keep it
      }
      gtk_target_table_free(targets, n);
      return {};
    });
    if (!done) {
      return std::unexpected(
          platform::PasteboardError{platform::PasteboardError::Kind::NotStarted,
                                    "no clipboard is available: " + done.error()});
    }
    if (!taken) {
      return std::unexpected(platform::PasteboardError{platform::PasteboardError::Kind::Refused,
                                                       "the clipboard could not be taken"});
    }
    return {};
  }

  GtkShell& shell_;
};

}  // namespace

// The cast throws std::bad_cast for any other kind of shell. The writer keeps only a reference, so
// the shell must outlive it.
std::shared_ptr<platform::PasteboardWriter> make_gtk_pasteboard(platform::Shell& shell) {
  return std::make_shared<GtkPasteboard>(dynamic_cast<GtkShell&>(shell));
}

}  // namespace pel::shells
