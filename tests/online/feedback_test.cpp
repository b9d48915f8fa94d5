/*
 * Drives feedback submission against a local server, from checking the fields through the JSON
 * body and headers to the error texts. The fixture gives each test a fresh server and a service
 * pointing at it. The device name comes from environment variables, which are process-wide, so
 * they are set before each test and cleared after it.
 */
#include "commands/feedback.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/http_server.hpp"

namespace pel::commands {
namespace {

using namespace std::chrono_literals;
using pel::test::HttpServer;
using pel::test::ScriptedResponse;

struct Feedback : ::testing::Test {
  HttpServer server;
  // Must stay below the server: members are initialised in declaration order, and this one asks
  // the server for its address.
  FeedbackService service{.base = server.base_url(), .token = "TOKEN64", .timeout = 2min};

  void SetUp() override {
    unsetenv("COMPUTERNAME");
    setenv("HOSTNAME", "test-host", 1);
  }
  void TearDown() override {
    unsetenv("COMPUTERNAME");
    unsetenv("HOSTNAME");
  }
};

// The first row has every field wrong and reports the contact; the second has a good contact and
// reports the message, so the type is checked last. An ideographic space counts as blank, and the
// type must match exactly, including case.
TEST_F(Feedback, ChecksRunInOrderAndSendNothing) {
  struct Case {
    SubmitFeedbackRequest request;
    std::string error;
  } cases[] = {
      {{" \t ", "nonsense", "  ", true}, "Way of contact is required"},
      {{"me", "nonsense", "\xE3\x80\x80", std::nullopt}, "Message is required"},
      {{"me", "bug report", "hi", std::nullopt},
       "Message type must be one of: Bug Report, Feature Request, Support"},
      {{"me", "Support.", "hi", std::nullopt},
       "Message type must be one of: Bug Report, Feature Request, Support"},
  };
  for (const auto& c : cases) {
    auto r = submit_feedback(c.request, "1.26.22", service);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_EQ(server.request_count(), 0u);
}

// Fields are trimmed at the ends only, so the double space inside the message survives. System
// information needs both a bug report and a flag of true; a feature request with the flag set goes
// without it. The quotes in the device name show that values are escaped for JSON.
TEST_F(Feedback, PostsTheExactBodyAndHeaders) {
  server.set_handler([](const auto&) { return ScriptedResponse{.status = 202}; });
  setenv("COMPUTERNAME", "Studio \"7\"", 1);
  struct Case {
    SubmitFeedbackRequest request;
    std::string body;
  } cases[] = {
      {{" someone ", " Support ", "  two  spaces  \n", std::nullopt},
       R"({"WayOfContact":"someone","MessageType":"Support","Message":"two  spaces"})"},
      {{"a@b", "Bug Report", "crash", true},
       R"({"WayOfContact":"a@b","MessageType":"Bug Report","Message":"crash","SystemInfo":)"
       R"(["OS: linux","App: Pel Loma 1.26.22","Device: Studio \"7\""]})"},
      {{"a@b", "Bug Report", "crash", false},
       R"({"WayOfContact":"a@b","MessageType":"Bug Report","Message":"crash"})"},
      {{"a@b", "Feature Request", "more", true},
       R"({"WayOfContact":"a@b","MessageType":"Feature Request","Message":"more"})"},
  };
  for (const auto& c : cases) {
    auto r = submit_feedback(c.request, "1.26.22", service);
    ASSERT_TRUE(r) << r.error();
    // Each row sends one request, so the last one recorded belongs to this row.
    const auto seen = server.requests().back();
    EXPECT_EQ(seen.request_line, "POST /message HTTP/1.1");
    EXPECT_EQ(seen.body, c.body);
    EXPECT_EQ(seen.header("Content-Type"), "application/json");
    EXPECT_EQ(seen.header("Authorization"), "Bearer TOKEN64");
    // Content-Type goes first, then Authorization.
    std::size_t type_at = 0, auth_at = 0;
    for (std::size_t i = 0; i < seen.headers.size(); ++i) {
      if (seen.headers[i].first == "Content-Type") type_at = i;
      if (seen.headers[i].first == "Authorization") auth_at = i;
    }
    EXPECT_LT(type_at, auth_at);
  }
}

// A blank COMPUTERNAME still wins and gives "Unknown Device" instead of passing on to HOSTNAME.
// One that is not valid UTF-8 is passed over. The name is not trimmed, hence the two spaces before
// "padded".
TEST_F(Feedback, NamesTheDeviceFromTheEnvironment) {
  struct Case {
    const char* computername;  // nullptr: unset
    const char* hostname;
    std::string line;
  } cases[] = {
      {"box", "host", "Device: box"},
      {" ", "host", "Device: Unknown Device"},
      {nullptr, " padded ", "Device:  padded "},
      {nullptr, nullptr, "Device: Unknown Device"},
      {"\xFF", "host", "Device: host"},
  };
  for (const auto& c : cases) {
    c.computername ? setenv("COMPUTERNAME", c.computername, 1) : unsetenv("COMPUTERNAME");
    c.hostname ? setenv("HOSTNAME", c.hostname, 1) : unsetenv("HOSTNAME");
    EXPECT_EQ(collect_feedback_system_info("2.0.0"),
              (std::vector<std::string>{"OS: linux", "App: Pel Loma 2.0.0", c.line}));
  }
}

TEST_F(Feedback, ReportsRefusalsAndTimeOutsWithoutTheToken) {
  const SubmitFeedbackRequest request{"me", "Support", "hello", std::nullopt};
  // The reply repeats the token on purpose: the error is built from the status alone, so nothing
  // from the body may appear in it.
  server.enqueue({.status = 401, .body = "bad token TOKEN64"});
  auto refused = submit_feedback(request, "1.26.22", service);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Failed to submit message: HTTP 401 Unauthorized");

  server.enqueue({.status = 500});
  EXPECT_EQ(submit_feedback(request, "1.26.22", service).error(),
            "Failed to submit message: HTTP 500 Internal Server Error");

  // The server holds back its whole reply far longer than the 300 ms allowed, so the client has to
  // give up by itself.
  server.enqueue({.delay = 10min});
  service.timeout = 300ms;
  auto late = submit_feedback(request, "1.26.22", service);
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().starts_with("Failed to submit message: ")) << late.error();
  EXPECT_NE(late.error().find("timed out"), std::string::npos) << late.error();
  EXPECT_EQ(late.error().find("TOKEN64"), std::string::npos);

  // A service without the fixture's address and token must fail with the same prefix as the other
  // errors.
  auto unconfigured = submit_feedback(request, "1.26.22", FeedbackService{});
  ASSERT_FALSE(unconfigured);
  EXPECT_TRUE(unconfigured.error().starts_with("Failed to submit message: "));
}

}  // namespace
}  // namespace pel::commands
