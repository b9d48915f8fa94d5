/*
 * Exercises the GIPHY provider from the outgoing request line to the mapped item. Most tests build
 * a Giphy fixture, which points a real provider at a local HTTP server; they script an answer,
 * make a call, then check the result or the request the server recorded. Answers have to be queued
 * before the call that consumes them. The mapping and decoding tests skip the network and hand
 * data straight to the mapper or the JSON reader.
 */
#include "agents/external_api/giphy/giphy_provider.hpp"

#include <gtest/gtest.h>

#include "json/reader.hpp"
#include "support/http_server.hpp"

namespace pel::agents {
namespace {

using namespace std::chrono_literals;
using pel::test::HttpServer;
using pel::test::ScriptedResponse;

// Sizes are strings, as the decoder expects, and the plus sign in the height checks that a signed
// number is read. Offset 100 and count 25 give the next page token 125.
constexpr const char* kPage = R"({
  "data": [{
    "id": "abc123", "title": "Cat", "url": "https://giphy.example/gifs/cat-abc123", "slug": "cat",
    "images": {
      "original": {"url": "https://media.example/abc123.gif", "width": "480", "height": "+270"},
      "fixed_width_still": {"url": "https://media.example/abc123_s.gif"}
    }
  }],
  "pagination": {"total_count": 120, "count": 25, "offset": 100},
  "meta": {"status": 200}
})";

// The time-out is far beyond any answer of the local server, even on a loaded machine.
struct Giphy {
  // The parameter hides the member of the same name here, but the initializer of provider below
  // reads the member, which is set by then.
  explicit Giphy(std::chrono::milliseconds timeout = 2min) : timeout(timeout) {}
  std::chrono::milliseconds timeout;
  // Must stay declared before provider, whose initializer asks for the server's base URL. Members
  // are destroyed in reverse, so the server also outlives the provider.
  HttpServer server;
  GiphyProvider provider{
      "KEY",
      {.api_base = server.base_url(), .web_base = "https://giphy.example", .timeout = timeout}};

  // Needs at least one recorded request, since back() on an empty list is undefined.
  std::string last_request_line() const { return server.requests().back().request_line; }
};

ScriptedResponse json_answer(std::string body, int status = 200) {
  return {.status = status, .headers = {{"Content-Type", "application/json"}}, .body = body};
}

TEST(GiphyRequests, SendPathsAndQueryPairsInOrder) {
  Giphy g;
  // One handler serves all five calls below; the other tests queue one answer per call.
  g.server.set_handler([](const auto&) { return json_answer(R"({"data": []})"); });
  // The rows pin the form encoding (a space becomes a plus, the tilde is escaped, the asterisk is
  // not) and the order of the pairs, with the key last. A limit of 0 is sent as 0 and does not
  // fall back to 25, while 51 is cut to 50.
  struct Case {
    std::function<ProviderResult<ExternalSearchResult>(const GiphyProvider&)> call;
    std::string request_line;
  } cases[] = {
      {[](const auto& p) { return p.search("funny cats", std::nullopt, std::nullopt, false); },
       "GET /v1/gifs/search?q=funny+cats&limit=25&offset=0&rating=pg-13&api_key=KEY HTTP/1.1"},
      {[](const auto& p) { return p.search("a~b*c \xC3\xA9&=", 10, "50", true); },
       "GET /v1/stickers/search?q=a%7Eb*c+%C3%A9%26%3D&limit=10&offset=50&rating=pg-13&"
       "api_key=KEY HTTP/1.1"},
      {[](const auto& p) { return p.search("", 0, std::nullopt, false); },
       "GET /v1/gifs/search?q=&limit=0&offset=0&rating=pg-13&api_key=KEY HTTP/1.1"},
      {[](const auto& p) { return p.trending(std::nullopt, std::nullopt, false); },
       "GET /v1/gifs/trending?limit=25&offset=0&rating=pg-13&api_key=KEY HTTP/1.1"},
      {[](const auto& p) { return p.trending(51, "+50", true); },
       "GET /v1/stickers/trending?limit=50&offset=50&rating=pg-13&api_key=KEY HTTP/1.1"},
  };
  for (const auto& c : cases) {
    auto result = c.call(g.provider);
    // Stops at the first failed call, because the request line checked next would otherwise belong
    // to an earlier row or not exist.
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(g.last_request_line(), c.request_line);
    EXPECT_TRUE(g.server.requests().back().body.empty());
  }
}

// An absent limit means 25 and larger ones are capped at 50. A token counts only if the whole text
// is digits after at most one plus sign and fits 32 bits; otherwise paging starts again at 0. So
// 4294967295 is kept, and 4294967296 gives 0 instead of wrapping.
TEST(GiphyRequests, ReadLimitsAndPageTokens) {
  EXPECT_EQ(giphy::page_size(std::nullopt), 25u);
  EXPECT_EQ(giphy::page_size(0), 0u);
  EXPECT_EQ(giphy::page_size(50), 50u);
  EXPECT_EQ(giphy::page_size(51), 50u);
  EXPECT_EQ(giphy::page_size(200), 50u);
  struct Case {
    std::optional<std::string> token;
    std::uint32_t offset;
  } cases[] = {
      {std::nullopt, 0},
      {"50", 50},
      {"+50", 50},
      {" 50", 0},
      {"50 ", 0},
      {"-5", 0},
      {"abc", 0},
      {"", 0},
      {"+", 0},
      {"++5", 0},
      {"4294967295", 4294967295u},
      {"4294967296", 0},
      {"99999999999999999999", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(giphy::offset_from_token(c.token), c.offset) << c.token.value_or("<none>");
  }
}

TEST(GiphyRequests, MapAPageAndItsToken) {
  Giphy g;
  g.server.enqueue(json_answer(kPage));
  auto page = g.provider.search("cat", 25, std::nullopt, false);
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->query, "cat");
  EXPECT_EQ(page->provider, "giphy");
  EXPECT_EQ(page->total_count, 120u);
  // The token is offset plus count, 100 + 25, and is given even though it lies past the total of
  // 120.
  EXPECT_EQ(page->next_page_token, "125");
  ASSERT_EQ(page->items.size(), 1u);
  const ExternalGifItem& item = page->items[0];
  EXPECT_EQ(item.external_id, "abc123");
  EXPECT_EQ(item.provider, "giphy");
  EXPECT_EQ(item.title, "Cat");
  EXPECT_EQ(item.gif_url, "https://media.example/abc123.gif");
  EXPECT_EQ(item.preview_url, "https://media.example/abc123_s.gif");
  EXPECT_EQ(item.width, 480u);
  EXPECT_EQ(item.height, 270u);
  EXPECT_TRUE(item.tags.empty());
  EXPECT_EQ(item.source_url, "https://giphy.example/gifs/cat-abc123");

  // Without a pagination object, or with a null one, there is neither total nor token. Once the
  // object is there, its missing fields count as 0: offset 125 alone gives total 0 and token 125 +
  // 0. The last row adds up to 4294967295 + 25 = 4294967320.
  struct Case {
    const char* body;
    std::optional<std::uint32_t> total;
    std::optional<std::string> token;
  } cases[] = {
      {R"({"data": []})", std::nullopt, std::nullopt},
      {R"({"data": [], "pagination": null})", std::nullopt, std::nullopt},
      {R"({"pagination": {"offset": 125}})", 0, "125"},
      // Offset and count beyond 32 bits together: the token must not wrap.
      {R"({"data": [], "pagination": {"total_count": 1, "count": 25, "offset": 4294967295}})", 1,
       "4294967320"},
  };
  for (const auto& c : cases) {
    g.server.enqueue(json_answer(c.body));
    auto r = g.provider.trending(std::nullopt, std::nullopt, false);
    ASSERT_TRUE(r) << c.body << ": " << r.error();
    EXPECT_TRUE(r->items.empty());
    // Trending has no search words, so its pages carry this fixed query.
    EXPECT_EQ(r->query, "trending");
    EXPECT_EQ(r->total_count, c.total) << c.body;
    EXPECT_EQ(r->next_page_token, c.token) << c.body;
  }
}

// One bad field fails the whole answer, so a caller gets no partly filled page. Leaving a field
// out is often fine where null is not: a missing data list gives an empty page, a null one is
// refused.
TEST(GiphyRequests, RefuseMalformedAnswersWhole) {
  Giphy g;
  const char* bodies[] = {
      R"({"data": [{"id": "a", "id": "b"}]})",                               // duplicate key
      R"({"data": [], "data": []})",                                         // duplicate at the top
      R"({"data": [{"id": "a", "images": {"original": {"width": 480}}}]})",  // numeric width
      R"({"data": null})",                                                   // null data
      R"({"data": [{"title": "no id"}]})",                                   // missing id
      R"({"data": [{"id": "a", "title": null}]})",                           // null text
      R"({"data": [], "pagination": {"count": -1}})",                        // negative count
      R"({"data": [], "pagination": {"count": 2.5}})",                       // fractional count
      R"({"data": [], "pagination": {"offset": 4294967296}})",               // beyond 32 bits
      R"({"data": [)",                                                       // cut short
      R"(<html>busy</html>)",
  };
  for (const char* body : bodies) {
    g.server.enqueue(json_answer(body));
    auto r = g.provider.search("x", std::nullopt, std::nullopt, false);
    ASSERT_FALSE(r) << body;
    // The text is the same for each kind of damage and quotes nothing from the body.
    EXPECT_EQ(r.error(), "error decoding response body") << body;
  }
  // A rendition named twice keeps its later entry; unknown keys are ignored.
  g.server.enqueue(json_answer(
      R"({"data": [{"id": "a", "extra": [1, {"x": null}], "images": {
           "original": {"url": "first"}, "original": {"url": "second", "width": "7"}}}]})"));
  // Renditions are entries looked up by name, so a repeat replaces the earlier one, whereas a
  // repeated field of the item itself is refused above.
  auto r = g.provider.search("x", std::nullopt, std::nullopt, false);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->items.at(0).gif_url, "second");
  EXPECT_EQ(r->items.at(0).width, 7u);
}

// A status error quotes the server's body, which may repeat the key, so the key is replaced by
// three asterisks before the text reaches the caller.
TEST(GiphyRequests, ReportStatusErrorsWithoutTheKey) {
  Giphy g;
  g.server.enqueue(json_answer(R"({"message": "Too many requests for KEY"})", 429));
  auto limited = g.provider.search("x", std::nullopt, std::nullopt, false);
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error(),
            R"(Giphy API error (429 Too Many Requests): {"message": "Too many requests for ***"})");

  // With no body the message simply ends after the colon and the space.
  g.server.enqueue({.status = 403});
  auto refused = g.provider.trending(std::nullopt, std::nullopt, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Giphy API error (403 Forbidden): ");
}

TEST(GiphyRequests, MaskTheKeyInEveryEncodingTheServerMayEcho) {
  Giphy g;
  // Mixes a space, a slash, a percent sign, a plus and a two-byte letter, each of which can be
  // echoed either raw or escaped.
  g.provider.set_api_key("k y/%+\xC3\xA9");
  // Matching has to go character by character, because one echo may mix spellings: the fourth row
  // escapes the space but leaves the slash raw. A plus can stand for the key's space or for its
  // own plus. Hex digits match in either case. The last row stops short of the full key, or ends
  // inside an escape, and must come back unchanged.
  const struct {
    std::string body, masked;
  } cases[] = {
      {"bad key k y/%+\xC3\xA9!", "bad key ***!"},
      {"api_key=k+y%2F%25%2B%C3%A9&x=1", "api_key=***&x=1"},    // form-encoded, as sent
      {"api_key=k%20y%2f%25%2b%c3%a9&x=1", "api_key=***&x=1"},  // percent-encoded, lower case
      {"k%20y/%25+%C3%A9 and k y/%+\xC3\xA9", "*** and ***"},   // mixed, and twice
      {"k y/%+ k+y %2", "k y/%+ k+y %2"},                       // prefixes are no key
  };
  for (const auto& c : cases) {
    g.server.enqueue(json_answer(c.body, 401));
    auto r = g.provider.trending(std::nullopt, std::nullopt, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Giphy API error (401 Unauthorized): " + c.masked) << c.body;
  }
}

TEST(GiphyRequests, TimeOutWithoutNamingTheKey) {
  Giphy g(2s);
  // The answer is held back far longer than the 2 s time-out, so only the client giving up can end
  // the call early.
  g.server.enqueue({.body = "{}", .delay = 10min});
  const auto started = std::chrono::steady_clock::now();
  auto r = g.provider.search("x", std::nullopt, std::nullopt, false);
  ASSERT_FALSE(r);
  // Any bound under the 10 minute delay proves the time-out fired; 5 minutes leaves room for a
  // slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5min);
  EXPECT_NE(r.error().find("timed out"), std::string::npos) << r.error();
  // The address is still useful in the message, but the key travels in its query, so the next
  // check makes sure that part is not shown.
  EXPECT_NE(r.error().find(g.server.url("/v1/gifs/search")), std::string::npos) << r.error();
  EXPECT_EQ(r.error().find("KEY"), std::string::npos) << r.error();
}

TEST(GiphyRequests, NeedAUsableKeyBeforeSendingAnything) {
  Giphy g;
  // Blank is judged by Unicode white space, not just ASCII, so the three bytes of the last key
  // count as empty.
  for (std::string key : {"", "   ", "\xE3\x80\x80"}) {  // the last is an ideographic space
    g.provider.set_api_key(key);
    EXPECT_FALSE(g.provider.is_configured());
    auto r = g.provider.trending(std::nullopt, std::nullopt, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "GIPHY require API Key. Open settings to create one.");
  }
  // Checked after the loop, so it covers all three keys: the refusal comes before any connection.
  EXPECT_EQ(g.server.request_count(), 0u);

  // A key with blanks around it is kept and sent as stored.
  g.provider.set_api_key(" word ");
  // Blanks matter only for deciding whether there is a key; the spaces themselves go out as plus
  // signs.
  EXPECT_TRUE(g.provider.is_configured());
  g.server.enqueue(json_answer("{}"));
  ASSERT_TRUE(g.provider.trending(1, std::nullopt, false));
  EXPECT_EQ(g.server.requests().back().query, "limit=1&offset=0&rating=pg-13&api_key=+word+");
  EXPECT_TRUE(g.provider.requires_auth());
  EXPECT_EQ(g.provider.name(), "giphy");
}

// Here data is a single object, not a list, and the request carries the key but no limit, offset
// or rating.
TEST(GiphyRequests, LookUpOneItemById) {
  Giphy g;
  g.server.enqueue(json_answer(R"({"data": {"id": "xyz", "images": {}}})"));
  auto item = g.provider.get_by_id("xyz");
  ASSERT_TRUE(item) << item.error();
  EXPECT_EQ(item->external_id, "xyz");
  EXPECT_EQ(g.last_request_line(), "GET /v1/gifs/xyz?api_key=KEY HTTP/1.1");
  // Unlike a list answer, a lookup without data is an error, as there is no item to return.
  g.server.enqueue(json_answer(R"({"meta": {}})"));
  EXPECT_EQ(g.provider.get_by_id("xyz").error(), "error decoding response body");
}

TEST(GiphyMapping, ChoosesRenditionsTitleAndSource) {
  using giphy::GiphyGifData;
  using giphy::GiphyImage;
  auto map = [](GiphyGifData d) {
    return giphy::map_giphy_item(d, "giphy", "https://giphy.example");
  };

  // With no original, the downsized rendition supplies both the address and the sizes, and its
  // still is preferred to preview_gif as the preview.
  auto downsized = map({.id = "1",
                        .images = {{"downsized", {.url = "d.gif", .width = "10", .height = "20"}},
                                   {"downsized_still", {.url = "ds.gif"}},
                                   {"preview_gif", {.url = "p.gif"}}}});
  EXPECT_EQ(downsized.gif_url, "d.gif");
  EXPECT_EQ(downsized.width, 10u);
  EXPECT_EQ(downsized.height, 20u);
  EXPECT_EQ(downsized.preview_url, "ds.gif");

  // preview_gif serves only as a preview: it never stands in for the GIF, and its width of 5 is
  // not taken over.
  auto preview_only = map({.id = "2", .images = {{"preview_gif", {.url = "p.gif", .width = "5"}}}});
  EXPECT_EQ(preview_only.gif_url, "");
  EXPECT_EQ(preview_only.width, std::nullopt);
  EXPECT_EQ(preview_only.height, std::nullopt);
  EXPECT_EQ(preview_only.preview_url, "p.gif");

  // A size must be a number throughout, so 480px is dropped, not read as 480. The item itself
  // survives, with the sizes absent.
  auto bad_sizes =
      map({.id = "3", .images = {{"original", {.url = "o", .width = "480px", .height = "-1"}}}});
  EXPECT_EQ(bad_sizes.width, std::nullopt);
  EXPECT_EQ(bad_sizes.height, std::nullopt);
  EXPECT_EQ(bad_sizes.preview_url, std::nullopt);

  // A blank title gets the placeholder, but blanks around real words are kept, as the next check
  // shows.
  EXPECT_EQ(map({.id = "4", .title = " \t "}).title, "Untitled GIF");
  EXPECT_EQ(map({.id = "5", .title = "  word  "}).title, "  word  ");
  // A blank address counts as missing, and the link is then built from the web base and the slug.
  // With no slug either, it ends at the folder, as below.
  EXPECT_EQ(map({.id = "6", .url = " ", .slug = "dancing-cat"}).source_url,
            "https://giphy.example/gifs/dancing-cat");
  EXPECT_EQ(map({.id = "7"}).source_url, "https://giphy.example/gifs/");
}

}  // namespace
}  // namespace pel::agents

namespace pel::agents {
namespace {

// Every cut-short form of a real answer, and single damaged bytes, decode to an error or a page;
// none may crash or hang the reader.
TEST(GiphyDecoding, SurvivesDamagedAnswers) {
  const std::string page = kPage;
  // Stops one short of the full length, since the whole page is valid. Its last character closes
  // the outer object, so each shorter form is incomplete.
  for (std::size_t n = 0; n < page.size(); ++n) {
    EXPECT_FALSE(json::from_text<giphy::GiphySearchResponse>(page.substr(0, n))) << n;
  }
  for (std::size_t i = 0; i < page.size(); ++i) {
    // Quotes, brackets and commas break the structure, while the zero byte and 0xFF try the
    // reader's handling of odd bytes.
    for (char c : {'"', '{', ']', '\0', '\xFF', ','}) {
      std::string damaged = page;
      damaged[i] = c;
      if (auto r = json::from_text<giphy::GiphySearchResponse>(damaged)) {
        // Some damage still decodes: a comma in the width turns 480 into 4,0, a valid string but
        // no number. Such pages go through the mapper too, which must cope with them.
        for (const auto& entry : r->data) (void)giphy::map_giphy_item(entry, "giphy", "");
      }
    }
  }
}

}  // namespace
}  // namespace pel::agents
