/*
 * Copies GIFs through the clipboard agent into a recording pasteboard and checks what was offered,
 * what was refused and with which text. A single copy goes through a file in the agent's temporary
 * folder and offers the bytes with the original path; a multiple copy offers paths only. The
 * fixture sets a limit of ten bytes, so files of a few characters reach both sides of it. Errors
 * are compared as whole texts, which pins the wording as well as the kind of failure.
 */
#include "agents/clipboard/clipboard_agent.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "shells/headless/recording_pasteboard.hpp"

namespace pel::agents {
namespace {

namespace fs = std::filesystem;

class ClipboardAgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folders.
    dir_ = fs::temp_directory_path() /
           ("pel-clip-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The agent gets a subfolder of its own, so temp_dir_empty() sees only what the agent left and
    // not the GIFs that item_with() writes one level up.
    fs::create_directories(dir_ / "tmp");
    pasteboard_ = std::make_shared<shells::RecordingPasteboard>();
    agent_.max_file_size = 10;  // in bytes; the rule is the same as for the 50 MiB default
    agent_.writer = pasteboard_;
    agent_.temp_dir = dir_ / "tmp";
  }
  void TearDown() override { fs::remove_all(dir_); }

  GifItem item_with(const std::string& name, std::string_view bytes) {
    const fs::path p = dir_ / name;
    // The stream is a temporary: it is closed at the end of this statement, so the bytes are in
    // the file before the agent reads it.
    std::ofstream(p, std::ios::binary) << bytes;
    GifItem item = GifItem::create(p.string(), name, static_cast<std::int64_t>(bytes.size()), name);
    return item;
  }
  // Makes the item only and writes no file. The FIFO case uses it too, for a path it has just
  // created itself.
  GifItem missing_item(const std::string& name) {
    return GifItem::create((dir_ / name).string(), name, 0, name);
  }
  bool temp_dir_empty() const { return fs::is_empty(dir_ / "tmp"); }

  fs::path dir_;
  std::shared_ptr<shells::RecordingPasteboard> pasteboard_;
  ClipboardAgent agent_;
};

TEST_F(ClipboardAgentTest, SingleCopyOffersBytesThroughAPrivateTemporaryCopy) {
  const GifItem item = item_with("a.gif", "GIF89a1234");  // exactly the limit
  ASSERT_TRUE(agent_.copy_to_clipboard(item));
  const auto contents = pasteboard_->contents();
  ASSERT_TRUE(contents);
  EXPECT_EQ(contents->gif_bytes, "GIF89a1234");
  EXPECT_EQ(contents->files, std::vector<std::string>{item.file_path});
  // The pasteboard has to note this during the write, because the temporary file is gone by the
  // time the test can look.
  EXPECT_TRUE(pasteboard_->temp_copy_was_present());
  EXPECT_TRUE(temp_dir_empty());  // removed before the copy answers
}

TEST_F(ClipboardAgentTest, SingleCopyErrorsLeaveThePasteboardAlone) {
  struct Case {
    const char* name;
    // A function rather than an item, so a file is created only when its case's turn comes.
    std::function<GifItem()> item;
    std::string expected;
  };
  const Case cases[] = {
      {"one byte over the limit", [&] { return item_with("big.gif", "GIF89a12345"); },
       "GIF is too large (11 bytes); limit is 10 bytes"},
      {"file gone", [&] { return missing_item("gone.gif"); },
       "File missing: " + (dir_ / "gone.gif").string()},
      {"empty file", [&] { return item_with("empty.gif", ""); },
       "Read failed: Failed to copy to clipboard: Failed to read GIF data from temp file"},
      // Named by an imported library, say: reading them would block or never end.
      {"FIFO",
       [&] {
         // EXPECT, not ASSERT: a failing ASSERT returns without a value, which does not compile in
         // a lambda that returns an item.
         EXPECT_EQ(::mkfifo((dir_ / "pipe.gif").c_str(), 0600), 0);
         return missing_item("pipe.gif");
       },
       "Read failed: not a regular file"},
      {"device", [&] { return GifItem::create("/dev/zero", "zero", 0, "zero"); },
       "Read failed: not a regular file"},
  };
  for (const auto& c : cases) {
    auto r = agent_.copy_to_clipboard(c.item());
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().text(), c.expected) << c.name;
    EXPECT_FALSE(pasteboard_->contents()) << c.name;
    EXPECT_TRUE(temp_dir_empty()) << c.name;
  }
}

TEST_F(ClipboardAgentTest, WriterFailuresNameTheirStage) {
  const GifItem item = item_with("a.gif", "GIF89a");
  // The failure stays set for both copies below, single and multiple, which give the same text
  // when the tool could not be started.
  pasteboard_->fail_with(
      platform::PasteboardError{platform::PasteboardError::Kind::NotStarted, "no display"});
  EXPECT_EQ(agent_.copy_to_clipboard(item).error().text(),
            "Read failed: Failed to run osascript: no display");
  EXPECT_EQ(agent_.copy_multiple_to_clipboard(std::vector{item}).error().text(),
            "Read failed: Failed to run osascript: no display");
  pasteboard_->fail_with(platform::PasteboardError{platform::PasteboardError::Kind::Refused, "no"});
  EXPECT_EQ(agent_.copy_multiple_to_clipboard(std::vector{item}).error().text(),
            "Read failed: Failed to copy multiple files to clipboard: no");
  EXPECT_TRUE(temp_dir_empty());
}

TEST_F(ClipboardAgentTest, UnwritableTemporaryFolderIsAReadFailure) {
  agent_.temp_dir = dir_ / "no-such-folder";
  auto r = agent_.copy_to_clipboard(item_with("a.gif", "GIF89a"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Read failed: Failed to write temp file: No such file or directory");
}

TEST_F(ClipboardAgentTest, MultiCopySkipsMissingAndLargeFilesKeepingOrder) {
  const GifItem first = item_with("1.gif", "GIF89a");
  const GifItem gone = missing_item("2.gif");
  const GifItem big = item_with("3.gif", "GIF89a-too-large");
  const GifItem last = item_with("4.gif", "GIF89a");
  // The third file has 16 bytes and is over the limit of 10, the second does not exist, and the
  // first is named twice. The answer is files 1, 4, 1: skipping keeps the order and a duplicate
  // stays.
  auto ids = agent_.copy_multiple_to_clipboard(std::vector{first, gone, big, last, first});
  ASSERT_TRUE(ids);
  EXPECT_EQ(*ids, (std::vector<std::string>{first.id.to_string(), last.id.to_string(),
                                            first.id.to_string()}));
  EXPECT_EQ(pasteboard_->contents()->files,
            (std::vector<std::string>{first.file_path, last.file_path, first.file_path}));
  EXPECT_TRUE(pasteboard_->contents()->gif_bytes.empty());

  // A list whose files are all skipped is an error, while the empty list below succeeds with no
  // ids.
  auto none = agent_.copy_multiple_to_clipboard(std::vector{gone, big});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "File missing: No valid files to copy");

  auto empty = agent_.copy_multiple_to_clipboard({});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  // Still one write after three calls: neither the failed copy nor the empty one touched the
  // pasteboard.
  EXPECT_EQ(pasteboard_->writes(), 1);
}

}  // namespace
}  // namespace pel::agents
