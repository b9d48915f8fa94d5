/*
 * Checks how page files built into the program are looked up, decompressed and described, and how
 * the script hashes for the content security policy are made. A request URL goes through path
 * decoding, then a search of the asset table with fallbacks, and comes back as a key, a content
 * type and bytes. Most tests share the table of test pages and compare it with the same pages on
 * disk; the stream test builds a small table of its own to reach the decompression failures.
 */
#include "manifest/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "gtk/test_pages.hpp"

namespace pel::manifest {
namespace {

// Binary mode keeps the bytes as stored, which the byte-for-byte comparison needs. A file that
// cannot be opened gives an empty string, so the failure shows up later as a mismatch.
std::string read_fixture(const std::string& relative) {
  std::ifstream in(std::string(PEL_TEST_PAGES_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Builds the expected CSP source independently of the code under test: SHA-256, then base64,
// inside the quoted form a policy uses.
std::string sha256_csp(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr);
  std::string b64(64, '\0');
  // EVP_EncodeBlock writes 44 characters and a NUL for the 32-byte digest, which fits the 64 bytes
  // reserved. It returns the length without the NUL, so the resize leaves just the 44 characters.
  b64.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                                                      digest, static_cast<int>(len))));
  return "'sha256-" + b64 + "'";
}

TEST(EmbeddedAssets, ServesByPathWithFallbacks) {
  const EmbeddedAssets assets(pel::testing::test_page_table());
  struct Case {
    std::string_view url;
    std::string_view key;
    std::string_view type;
  };
  // The cases follow the order of the search: the decoded path itself, then the path with ".html"
  // added (/help gives /help.html), then /index.html. The content type belongs to the key that was
  // served, not to the one asked for, so the missing vite.svg is answered as text/html.
  const Case cases[] = {
      {"pel://localhost/", "/index.html", "text/html"},
      {"pel://localhost", "/index.html", "text/html"},
      {"pel://localhost/index.html", "/index.html", "text/html"},
      {"pel://localhost/help", "/help.html", "text/html"},
      {"pel://localhost/help.html?lang=sv#top", "/help.html", "text/html"},
      {"pel://localhost/help.html#top?x", "/help.html", "text/html"},
      {"pel://localhost/splashscreen.html/", "/splashscreen.html", "text/html"},
      {"pel://localhost/assets/main-T3stMa1n.js", "/assets/main-T3stMa1n.js", "text/javascript"},
      {"pel://localhost/assets/add-folder%20_%20folders-Hn4-wR0p.png",
       "/assets/add-folder _ folders-Hn4-wR0p.png", "image/png"},
      {"pel://localhost/assets/missing-AAAAAAAA.js", "/index.html", "text/html"},
      {"pel://localhost/vite.svg", "/index.html", "text/html"},
      {"pel://localhost/src/renderer/src/i18n/locales/sv.json", "/index.html", "text/html"},
  };
  for (const Case& c : cases) {
    auto served = assets.serve(c.url);
    ASSERT_TRUE(served) << c.url;
    EXPECT_EQ(served->key, c.key) << c.url;
    EXPECT_EQ(served->content_type, c.type) << c.url;
  }
}

TEST(EmbeddedAssets, AnswersTheBuildOutputByteForByte) {
  const EmbeddedAssets assets(pel::testing::test_page_table());
  EXPECT_EQ(assets.size(), 5u);
  // Keys hold the decoded name, spaces included, so no percent-encoding is wanted here. Four of
  // the five entries are compared; /help.html is the fifth, reached by URL in the test above.
  for (std::string_view rel : {"index.html", "splashscreen.html", "assets/main-T3stMa1n.js",
                               "assets/add-folder _ folders-Hn4-wR0p.png"}) {
    auto bytes = assets.get("/" + std::string(rel));
    ASSERT_TRUE(bytes) << rel;
    EXPECT_EQ(*bytes, read_fixture(std::string(rel))) << rel;
  }
  EXPECT_FALSE(assets.get("index.html"));  // keys begin with "/"
  EXPECT_FALSE(assets.get("/nothing"));
}

// Compresses text the way a table entry is stored.
std::string brotli(std::string_view text) {
  std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
  // In and out value: the encoder reads it as the room available and leaves the number of bytes
  // written, to which the buffer is then cut.
  std::size_t size = out.size();
  BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                        reinterpret_cast<std::uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

TEST(EmbeddedAssets, StreamThatDoesNotDecompressCountsAsAbsent) {
  const std::string index = brotli("<p>main</p>");
  const std::string help = brotli("<p>help</p>");
  // Entries: a garbage stream, a truncated one, a good one followed by stray bytes, a good one.
  const std::string blob =
      "not brotli at all" + help.substr(0, help.size() / 2) + help + "xx" + index;
  // Lengths of the first three pieces of the blob, from which the offsets below are summed; "not
  // brotli at all" is 17 bytes, and the 2 counts the stray "xx".
  const std::size_t garbage = 17, truncated = help.size() / 2, trailing = help.size() + 2;
  const AssetEntry entries[] = {
      {"/broken.html", 0, garbage},
      {"/help.html", garbage, truncated},
      {"/index.html", garbage + truncated + trailing, index.size()},
      {"/trailing.html", garbage + truncated, trailing},
  };
  // The table only points at the bytes of the blob, so the blob has to outlive it and whatever
  // reads through it.
  const AssetTable table{reinterpret_cast<const std::uint8_t*>(blob.data()), entries, {}, {}};
  const EmbeddedAssets assets(table);
  EXPECT_FALSE(assets.get("/broken.html"));
  EXPECT_FALSE(assets.get("/help.html"));
  EXPECT_FALSE(assets.get("/trailing.html"));
  EXPECT_EQ(assets.get("/index.html"), "<p>main</p>");
  // /help.html is in the table but cannot be decompressed, so the search moves on to the index
  // page instead of answering with an error or partial bytes.
  auto served = assets.serve("pel://localhost/help");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->key, "/index.html");
  EXPECT_EQ(served->bytes, "<p>main</p>");
}

// With no entries even the index fallback finds nothing, so the answer is empty.
TEST(EmbeddedAssets, EmptyTableServesNothing) {
  const EmbeddedAssets assets;
  EXPECT_FALSE(assets.serve("pel://localhost/"));
  EXPECT_EQ(assets.size(), 0u);
}

TEST(RequestPath, DecodesAndTrims) {
  struct Case {
    std::string_view url;
    std::string_view path;
  };
  // The query is cut off before decoding, which is why %3F survives as part of a name while a
  // plain "?" does not. Slashes are trimmed once at each end: "//x//" becomes "/x/", and "//"
  // becomes empty and so index.html. A malformed escape such as %zz stays as written.
  const Case cases[] = {
      {"pel://localhost/", "index.html"},
      {"", "index.html"},
      {"pel://localhost//x//", "/x/"},  // only one trailing and one leading "/" are dropped
      {"pel://localhost//", "index.html"},
      {"pel://localhost/%F0%9F%98", "\xEF\xBF\xBD"},  // one U+FFFD for a cut-off sequence
      {"pel://localhost/a%20b.png", "a b.png"},
      {"pel://localhost/%E2%82%AC.png", "\xE2\x82\xAC.png"},
      {"pel://localhost/%FF.png", "\xEF\xBF\xBD.png"},  // invalid UTF-8 becomes U+FFFD
      {"pel://localhost/%C3", "\xEF\xBF\xBD"},          // truncated sequence
      {"pel://localhost/%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"pel://localhost/100%", "100%"},
      {"pel://localhost/%zz%4", "%zz%4"},
      {"pel://localhost/a%2Fb", "a/b"},
      {"pel://localhost/x.html%3Fq", "x.html?q"},  // an encoded "?" is part of the name
      {"/assets/x.js?v=2", "assets/x.js"},
  };
  for (const Case& c : cases) EXPECT_EQ(request_path(c.url), c.path) << c.url;
}

TEST(ContentType, FollowsTheExtension) {
  // The extension is matched without regard to case, and only in the last path segment: the dot in
  // /assets.d/x belongs to a folder, so that key gets the general binary type.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/a-1.css", "text/css"},
      {"/assets/a-1.JS", "text/javascript"},
      {"/assets/i-1.svg", "image/svg+xml"},
      {"/assets/f-1.woff2", "font/woff2"},
      {"/assets/f-1.ttf", "font/ttf"},
      {"/assets/noext", "application/octet-stream"},
      {"/assets.d/x", "application/octet-stream"},
  };
  for (auto [key, type] : cases) EXPECT_EQ(content_type_for(key), type) << key;
}

// Hashes of script files and hashes of inline scripts come from separate calls, the latter asked
// for page by page, since a policy is made for one page.
TEST(ScriptHashes, CoverScriptFilesAndInlineScripts) {
  const EmbeddedAssets assets(pel::testing::test_page_table());
  const auto scripts = assets.script_hashes();
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0], sha256_csp(read_fixture("assets/main-T3stMa1n.js")));
  // 8 characters of opening quote and "sha256-", 44 of base64 and the closing quote make 53.
  EXPECT_EQ(scripts[0].size(), 53u);

  const auto index = assets.page_script_hashes("/index.html");
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index[0], sha256_csp("window.inlineRan = true;"));
  EXPECT_TRUE(assets.page_script_hashes("/help.html").empty());
  EXPECT_EQ(assets.page_script_hashes("/splashscreen.html").size(), 1u);

  // The semicolon straight after the hash shows that script-src holds nothing beyond 'self' and
  // this page's inline script.
  const std::string csp = content_security_policy(index, "pel-asset");
  EXPECT_NE(csp.find("script-src 'self' " + std::string(index[0]) + ";"), std::string::npos);
  EXPECT_NE(csp.find("img-src 'self' pel-asset:"), std::string::npos);
  EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos);
  EXPECT_NE(csp.find("frame-src 'none'"), std::string::npos);
}

}  // namespace
}  // namespace pel::manifest
