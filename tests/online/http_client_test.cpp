/*
 * Tests the HTTP client and its text helpers: form encoding, status phrases and removing private
 * parts from URLs. The client tests send real requests to a local server that replies from a
 * queue, in order, or through a handler that computes each reply from the request. Failures are
 * told apart by their kind, and error texts must show the address without its query, since a query
 * can carry a key.
 */
#include "platform/http/http_client.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/http_server.hpp"

namespace pel::platform::http {
namespace {

using namespace std::chrono_literals;
using pel::test::HttpServer;
using pel::test::ScriptedResponse;

// A space becomes a plus, so a real plus has to become %2B to stay distinct. The tilde is escaped
// while the star is not, unlike in plain percent-encoding. Text outside ASCII is escaped byte by
// byte, so one accented letter gives two escapes.
TEST(FormEncode, EncodesLikeAnHtmlForm) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"cats and dogs", "cats+and+dogs"},
      {"a~b*c-d.e_f", "a%7Eb*c-d.e_f"},
      {"x&y=z+1/2?", "x%26y%3Dz%2B1%2F2%3F"},
      {"\xC3\xA9t\xC3\xA9", "%C3%A9t%C3%A9"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(form_encode_component(c.in), c.out) << c.in;
  EXPECT_EQ(form_encode({{"q", "a b"}, {"limit", "25"}}), "q=a+b&limit=25");
}

TEST(StatusText, UsesTheStandardPhrases) {
  EXPECT_EQ(status_text(429), "429 Too Many Requests");
  EXPECT_EQ(status_text(401), "401 Unauthorized");
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(500), "500 Internal Server Error");
  EXPECT_EQ(status_text(203), "203 Non-Authoritative Information");
  // A code without a standard phrase gives the number alone, with no trailing space.
  EXPECT_EQ(status_text(799), "799");
}

// The cut falls at whichever of ? and # comes first. User and password are removed only from the
// host part, so an @ in the path stays.
TEST(WithoutQuery, DropsQueryAndFragment) {
  EXPECT_EQ(without_query("https://h/p?api_key=s#f"), "https://h/p");
  EXPECT_EQ(without_query("https://h/p#f?x"), "https://h/p");
  EXPECT_EQ(without_query("https://h/p"), "https://h/p");
  EXPECT_EQ(without_query("https://user:token@h:8/p?q"), "https://h:8/p");
  EXPECT_EQ(without_query("https://h/p@q"), "https://h/p@q");
  EXPECT_EQ(without_query("http://u@h"), "http://h");
}

TEST(HttpClient, SendsQueryHeadersAndBodyAsGiven) {
  HttpServer server;
  server.enqueue({.status = 201, .headers = {{"X-Reply", "yes"}}, .body = "done"});
  Client client;
  Request request{.method = "POST",
                  .url = server.url("/message"),
                  .query = {{"q", "a b~"}, {"n", "1"}},
                  .headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer t"}},
                  .body = R"({"a":1})"};
  auto response = client.send(request);
  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(response->body, "done");
  // Header names are looked up without regard to case: sent as X-Reply, found as x-reply. The
  // pointer is null if there is no such header, so it is asserted before being followed.
  ASSERT_NE(find_header(response->headers, "x-reply"), nullptr);
  EXPECT_EQ(*find_header(response->headers, "x-reply"), "yes");

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].request_line, "POST /message?q=a+b%7E&n=1 HTTP/1.1");
  EXPECT_EQ(seen[0].body, R"({"a":1})");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer t");
  // An Expect header would ask the server for an interim reply before the body is sent.
  EXPECT_FALSE(seen[0].has_header("Expect"));
}

// The first exchange gets no headers in time and ends as Timeout. The second gets its headers and
// then stalls, so the same limit is reported as Body.
TEST(HttpClient, TimeOutCoversTheWholeExchangeAndHidesTheQuery) {
  HttpServer server;
  // The server would answer long after any time-out (it stops waiting when the test ends).
  server.enqueue({.body = "late", .delay = 10min});
  server.enqueue({.body = "late body", .body_delay = 10min});
  Client client;
  // The second exchange's headers must come before its time-out, on a loaded machine too.
  const std::chrono::milliseconds timeouts[] = {300ms, 5s};
  for (int i = 0; i < 2; ++i) {
    const auto started = std::chrono::steady_clock::now();
    auto response = client.send(
        {.url = server.url("/slow"), .query = {{"api_key", "SECRETKEY"}}, .timeout = timeouts[i]});
    ASSERT_FALSE(response);
    // A generous bound for slow machines that is still half the server's delay, so passing it
    // shows that the client stopped on its own.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5min);
    EXPECT_EQ(response.error().kind, i == 0 ? ErrorKind::Timeout : ErrorKind::Body);
    EXPECT_NE(response.error().text.find(server.url("/slow")), std::string::npos)
        << response.error().text;
    EXPECT_EQ(response.error().text.find("SECRETKEY"), std::string::npos);
    EXPECT_EQ(response.error().text.find('?'), std::string::npos);
  }
}

// None of the addresses in the loop leads to the server, so the queued redirect is still there for
// the last request. It shows that the scheme is checked again on a redirect, not just on the first
// address.
TEST(HttpClient, RefusesSchemesOtherThanHttpAndHttps) {
  HttpServer server;
  server.enqueue({.status = 302, .headers = {{"Location", "file:///etc/passwd"}}});
  Client client;
  for (const std::string url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "not a url", ""}) {
    auto response = client.send({.url = url, .timeout = 2min});
    ASSERT_FALSE(response) << url;
    EXPECT_EQ(response.error().kind, ErrorKind::InvalidRequest) << url;
  }
  auto redirected = client.send({.url = server.url("/go"), .timeout = 2min});
  ASSERT_FALSE(redirected);
  EXPECT_EQ(redirected.error().kind, ErrorKind::InvalidRequest) << redirected.error().text;
}

TEST(HttpClient, FollowsAtMostTenRedirects) {
  HttpServer server;
  server.set_handler([&](const pel::test::RecordedRequest& r) {
    // The number in the path is the count of redirects still to come: /10 is answered with ten of
    // them before /0 delivers the body, while /11 needs one more than allowed.
    const int n = std::stoi(r.path.substr(1));
    if (n == 0) return ScriptedResponse{.body = "arrived"};
    return ScriptedResponse{.status = 302,
                            .headers = {{"Location", server.url("/" + std::to_string(n - 1))}}};
  });
  Client client;
  auto ten = client.send({.url = server.url("/10"), .timeout = 2min});
  ASSERT_TRUE(ten) << ten.error().text;
  EXPECT_EQ(ten->body, "arrived");
  auto eleven = client.send({.url = server.url("/11"), .timeout = 2min});
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error().kind, ErrorKind::InvalidRequest);
}

// Both capped bodies are 5000 bytes against a limit of 4096. The first announces its length; the
// second does not, so the limit has to hold without a Content-Length too.
TEST(HttpClient, CapsTheBodyAndStreamsToASink) {
  HttpServer server;
  server.enqueue({.body = std::string(5000, 'x')});
  server.enqueue({.body = std::string(5000, 'y'), .omit_content_length = true});
  server.enqueue({.body = std::string(5000, 'z')});
  Client client;
  auto capped = client.send({.url = server.url("/a"), .max_body_bytes = 4096});
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error().kind, ErrorKind::TooLarge);
  auto capped_unsized = client.send({.url = server.url("/b"), .max_body_bytes = 4096});
  ASSERT_FALSE(capped_unsized);
  EXPECT_EQ(capped_unsized.error().kind, ErrorKind::TooLarge);

  std::string streamed;
  // With a sink the pieces go to the callback and the response body stays empty. A piece may be
  // only part of the body, so it is appended.
  auto sunk = client.send({.url = server.url("/c"), .body_sink = [&](std::string_view piece) {
                             streamed += piece;
                             return true;
                           }});
  ASSERT_TRUE(sunk);
  EXPECT_TRUE(sunk->body.empty());
  EXPECT_EQ(streamed, std::string(5000, 'z'));
}

TEST(HttpClient, ConnectionFailureNamesTheAddressWithoutQuery) {
  // Nothing listens on port 1; a just-freed ephemeral port could be taken by a parallel test.
  const std::string url = "http://127.0.0.1:1/x";
  Client client;
  auto response = client.send({.url = url, .query = {{"api_key", "SECRETKEY"}}, .timeout = 2min});
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, ErrorKind::Connect);
  EXPECT_EQ(response.error().text.find("SECRETKEY"), std::string::npos);
  // The text must open with the address as given, before the query was added.
  EXPECT_TRUE(response.error().text.starts_with("error sending request for url (" + url + ")"))
      << response.error().text;
}

// Each reply repeats its own path, so a response handed to the wrong thread would be noticed. The
// 50 ms delay makes the eight requests likely to overlap.
TEST(HttpClient, OneClientServesConcurrentRequests) {
  HttpServer server;
  server.set_handler([](const pel::test::RecordedRequest& r) {
    return ScriptedResponse{.body = r.path, .delay = 50ms};
  });
  Client client;
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value because the loop changes it while threads run; the rest is
    // shared by reference, which is why the counter is atomic.
    threads.emplace_back([&, i] {
      auto r = client.send({.url = server.url("/" + std::to_string(i))});
      if (r && r->body == "/" + std::to_string(i)) ++ok;
    });
  }
  // Joining comes before the count is read and before the client and server the threads refer to
  // are destroyed.
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 8);
}

}  // namespace
}  // namespace pel::platform::http
