#pragma once
// The pasteboard writer on the GTK clipboard. The clipboard is owned on the main thread: a write
// from any thread is carried out there, and this process serves the contents until another
// application takes the clipboard.

#include <memory>

#include "platform/pasteboard.hpp"
#include "platform/shell.hpp"

namespace pel::shells {

// `shell` must be the GtkShell; the writer works while its loop runs.
std::shared_ptr<platform::PasteboardWriter> make_gtk_pasteboard(platform::Shell& shell);

}  // namespace pel::shells
