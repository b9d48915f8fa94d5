/*
 * Exercises the steps of importing an external GIF one by one: cleaning an id for use in a file
 * name, building tags, recognising stickers, creating the file and downloading the bytes. File
 * tests work in a temporary folder removed on scope exit, and downloads talk to a local scripted
 * server that gives out queued responses in order.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "commands/external_import.hpp"
#include "support/http_server.hpp"

namespace pel::commands::external_gif {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pel::test::HttpServer;
using pel::test::ScriptedResponse;

struct TempFolder {
  fs::path path;
  TempFolder() {
    std::string tmpl = (fs::temp_directory_path() / "pel-import-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable string and not the
    // temporary path itself.
    path = ::mkdtemp(tmpl.data());
  }
  ~TempFolder() { fs::remove_all(path); }
};

TEST(ExternalGifNames, KeepOnlyAsciiLettersAndDigits) {
  EXPECT_EQ(sanitize_component("abc-DEF.9"), "abc_DEF_9");
  // The literal is split because a hex escape takes in every hex digit after it, and the 1 would
  // become part of it. The two bytes of the accented letter give one underscore; below, a stray
  // invalid byte gives one too.
  EXPECT_EQ(sanitize_component("\xC3\xA9"
                               "1"),
            "_1");  // one "_" per character
  EXPECT_EQ(sanitize_component("../../etc/passwd"), "______etc_passwd");
  EXPECT_EQ(sanitize_component("a\xFF"
                               "b"),
            "a_b");
  EXPECT_EQ(sanitize_component(""), "");
}

// The list is cut to eight entries before repeats are dropped, and "downloaded" is added in front
// without counting: ten distinct tags give nine results.
TEST(ExternalGifTags, NormaliseTheFirstEight) {
  EXPECT_EQ(import_tags({" Funny ", "funny", "", "DOWNLOADED", "cat"}),
            (std::vector<std::string>{"downloaded", "funny", "cat"}));
  EXPECT_EQ(import_tags({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}),
            (std::vector<std::string>{"downloaded", "a", "b", "c", "d", "e", "f", "g", "h"}));
  // Repeats among the first eight still use up places.
  EXPECT_EQ(import_tags({"a", "a", "a", "a", "a", "a", "a", "a", "z"}),
            (std::vector<std::string>{"downloaded", "a"}));
  EXPECT_EQ(import_tags({"\xE3\x80\x80\xC3\x89T\xC3\x89\xE3\x80\x80"}),  // ideographic spaces
            (std::vector<std::string>{"downloaded", "\xC3\xA9t\xC3\xA9"}));
}

TEST(ExternalGifStickers, NeedTheStickersContentType) {
  EXPECT_TRUE(is_sticker_content_type(" Stickers "));
  EXPECT_TRUE(is_sticker_content_type("STICKERS"));
  for (std::optional<std::string> no :
       {std::optional<std::string>(), std::optional<std::string>("sticker"),
        std::optional<std::string>("gifs"), std::optional<std::string>("")}) {
    EXPECT_FALSE(is_sticker_content_type(no));
  }
}

// Names are tried in turn: plain, then _1, _2 and so on. The link occupies _2 although its target
// does not exist, so the third file gets _3.
TEST(ExternalGifFiles, AreCreatedExclusivelyAndPrivately) {
  TempFolder folder;
  auto first = write_new_file(folder.path, "giphy_abc_DEF_9", "one");
  auto second = write_new_file(folder.path, "giphy_abc_DEF_9", "two");
  // A dangling link where the next name would go is stepped over, never written through.
  fs::create_symlink(folder.path / "elsewhere.gif", folder.path / "giphy_abc_DEF_9_2.gif");
  auto third = write_new_file(folder.path, "giphy_abc_DEF_9", "three");
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first->filename(), "giphy_abc_DEF_9.gif");
  EXPECT_EQ(second->filename(), "giphy_abc_DEF_9_1.gif");
  EXPECT_EQ(third->filename(), "giphy_abc_DEF_9_3.gif");
  EXPECT_FALSE(fs::exists(folder.path / "elsewhere.gif"));
  struct stat st {};
  ASSERT_EQ(::stat(first->c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(*second);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "two");

  // A missing folder must come back as an error, not be taken for a name in use and tried again
  // with the next number.
  auto missing = write_new_file(folder.path / "no-such-folder", "x", "y");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(ExternalGifDownload, AnswersTheBytesOrTheCommandsTexts) {
  HttpServer server;
  server.enqueue({.body = "GIF89a"});
  auto ok = download(server.url("/a.gif"));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, "GIF89a");

  server.enqueue({.status = 404, .body = "missing"});
  EXPECT_EQ(download(server.url("/b.gif")).error(),
            "Failed to download external GIF: HTTP 404 Not Found");

  // The headers come at once and the body stalls, so the time-out strikes during reading and gives
  // the "read" text instead of the "download" one.
  server.enqueue({.body = "GIF89a", .body_delay = 10min});
  auto slow = download(server.url("/c.gif?token=SECRET"), 300ms);
  ASSERT_FALSE(slow);
  EXPECT_TRUE(slow.error().starts_with("Failed to read external GIF bytes: ")) << slow.error();
  EXPECT_EQ(slow.error().find("SECRET"), std::string::npos);

  for (const char* url : {"file:///etc/passwd", "", "ftp://127.0.0.1/x.gif"}) {
    auto refused = download(url);
    ASSERT_FALSE(refused) << url;
    EXPECT_TRUE(refused.error().starts_with("Failed to download external GIF: "))
        << refused.error();
  }
}

}  // namespace
}  // namespace pel::commands::external_gif
