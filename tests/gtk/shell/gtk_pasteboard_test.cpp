/*
 * Checks what other applications read from the clipboard after the GTK pasteboard writes to it.
 * Each test write is followed by reads through xclip, a separate process, one target at a time.
 * This process owns the selection and must answer those reads itself, so blocking work sits on a
 * helper thread while the harness waits.
 */
#include "shells/gtk/gtk_pasteboard.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "shell_harness.hpp"

namespace pel::shells {
namespace {

using testing::ShellHarness;

// Reads the clipboard as another application does (xclip), while this process keeps serving it.
std::string read_clipboard(ShellHarness& h, const std::string& target) {
  std::string out;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    const std::string cmd =
        "timeout 5 xclip -o -selection clipboard -t '" + target + "' 2>/dev/null";
    // Errors are discarded, so a target that is not offered, a timeout and empty content all read
    // as "".
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[4096];
      for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
      pclose(p);
    }
    done = true;
  });
  // Joining straight away would block the thread that has to answer xclip, which would then run
  // into its 5 s timeout.
  h.wait_until([&] { return done.load(); });
  reader.join();
  return out;
}

TEST(GtkPasteboard, OffersGifBytesLinksAndTextToOtherApplications) {
  ShellHarness h;
  h.run([&](GtkShell& shell) {
    auto pasteboard = make_gtk_pasteboard(shell);
    // The length is explicit because the bytes contain NULs: without it the string would end after
    // 7 of the 14.
    const std::string gif("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14);
    std::expected<void, platform::PasteboardError> written;
    std::atomic<bool> done{false};
    std::thread worker([&] {  // the clipboard agent writes from a worker thread
      written = pasteboard->write_single({gif, "/tmp/pel-copy.gif", "/home/me/a b.gif"});
      done = true;
    });
    ASSERT_TRUE(h.wait_until([&] { return done.load(); }));
    worker.join();
    ASSERT_TRUE(written.has_value()) << written.error().text;
    EXPECT_EQ(read_clipboard(h, "image/gif"), gif);
    EXPECT_EQ(read_clipboard(h, "text/uri-list"), "file:///home/me/a%20b.gif\r\n");
    EXPECT_EQ(read_clipboard(h, "x-special/gnome-copied-files"), "copy\nfile:///home/me/a%20b.gif");
    EXPECT_EQ(read_clipboard(h, "UTF8_STRING"), "/home/me/a b.gif");

    ASSERT_TRUE(pasteboard->write_files({"/x/1.gif", "/x/2.webp"}).has_value());
    EXPECT_EQ(read_clipboard(h, "text/uri-list"), "file:///x/1.gif\r\nfile:///x/2.webp\r\n");
    EXPECT_EQ(read_clipboard(h, "image/gif"), "");  // several files: links only
    EXPECT_EQ(read_clipboard(h, "UTF8_STRING"), "/x/1.gif\n/x/2.webp");

    // Empty GIF bytes fail the write, although a file path is given too.
    auto empty = pasteboard->write_single({"", "/tmp/x.gif", "/x/1.gif"});
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().text, "Failed to read GIF data from temp file");
    EXPECT_EQ(read_clipboard(h, "UTF8_STRING"), "/x/1.gif\n/x/2.webp");  // left as it was
  });
}

}  // namespace
}  // namespace pel::shells
