// The online commands through the built command runner, with its build settings pointed at a
// server on 127.0.0.1: argument names, answers and errors as the page sees them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/http_server.hpp"

namespace {

namespace fs = std::filesystem;
using pel::test::HttpServer;
using pel::test::ScriptedResponse;

// Feeds JSON command lines to the runner as a separate process and checks both its answers and the
// HTTP requests it makes. run() writes the lines to a private folder, starts the runner through
// the shell with its streams redirected to files there, and collects the output into a RunResult.
// The test matches answers to commands by id and reads the local server's recorded requests to see
// what left the process.
struct RunResult {
  std::map<int, nlohmann::json> answers;  // by id: {"ok": ...} or {"err": ...}
  std::string diagnostics;
};

// A missing or unreadable file gives an empty string, which run() turns into no answers and not
// into an exception.
std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Each entry of sets is a name=value pair passed on with --set. Entries and paths are wrapped in
// single quotes for the shell, so they must not contain one themselves.
RunResult run(const std::vector<nlohmann::json>& lines, const std::vector<std::string>& sets) {
  const fs::path runner = fs::path(PEL_BINARY_DIR) / "tools" / "pel-loma-commands";
  std::string tmpl = (fs::temp_directory_path() / "pel-runner-XXXXXX").string();
  const fs::path dir = ::mkdtemp(tmpl.data());
  {
    // The inner scope closes the stream, so the lines are flushed to disk before the runner reads
    // them.
    std::ofstream in(dir / "in.jsonl");
    for (const auto& line : lines) in << line.dump() << "\n";
  }
  // Assignments in front of the command reach the runner alone: it gets a private data folder and
  // RUNKEY, while the test's own environment stays as it is.
  std::string command = "XDG_DATA_HOME='" + (dir / "data").string() + "' GIPHY_API_KEY=RUNKEY '" +
                        runner.string() + "'";
  for (const auto& s : sets) command += " --set '" + s + "'";
  command += " < '" + (dir / "in.jsonl").string() + "' > '" + (dir / "out.jsonl").string() +
             "' 2> '" + (dir / "err.txt").string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << slurp(dir / "err.txt");
  RunResult result;
  std::istringstream out(slurp(dir / "out.jsonl"));
  for (std::string line; std::getline(out, line);) {
    // Parsing without exceptions lets output that is not JSON be skipped, along with objects that
    // have no id. If an id came twice, the later answer would win.
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_object() && j.contains("id")) result.answers[j["id"].get<int>()] = j;
  }
  // Has to be read before the folder is removed on the next line.
  result.diagnostics = slurp(dir / "err.txt");
  fs::remove_all(dir);
  return result;
}

TEST(RunnerOnline, GiphyAndFeedbackCommandsSpeakToTheConfiguredServices) {
  if (!fs::exists(fs::path(PEL_BINARY_DIR) / "tools" / "pel-loma-commands")) {
    GTEST_SKIP() << "command runner not built";
  }
  HttpServer server;
  // Answers are chosen by path and query and not from a queue, so the test does not depend on the
  // order in which the runner sends its requests.
  server.set_handler([](const pel::test::RecordedRequest& r) {
    if (r.path == "/message") return ScriptedResponse{.status = 204};
    if (r.query.starts_with("q=slow")) {
      return ScriptedResponse{.status = 429, .body = R"({"message":"limit"})"};
    }
    return ScriptedResponse{.body = R"({"data":[{"id":"g1","images":{"original":{"url":"u"}}}],
                                        "pagination":{"total_count":9,"count":1,"offset":5}})"};
  });
  const auto result = run({{{"id", 1},
                            {"cmd", "search_external_provider"},
                            {"args",
                             {{"provider", "giphy"},
                              {"query", "funny cats"},
                              {"limit", 2},
                              {"pageToken", "+5"},
                              {"contentType", " Stickers "}}}},
                           {{"id", 2},
                            {"cmd", "search_external_provider"},
                            {"args", {{"provider", "giphy"}, {"query", "slow"}}}},
                           {{"id", 3},
                            {"cmd", "submit_feedback_message"},
                            {"args",
                             {{"payload",
                               {{"way_of_contact", " me@example.com "},
                                {"message_type", " Bug Report "},
                                {"message", "It broke"},
                                {"include_system_info", true}}}}}},
                           {{"id", 4}, {"cmd", "get_external_provider_status"}}},
                          {"giphy_api_base=" + server.base_url(),
                           "feedback_base=" + server.base_url(), "feedback_token=SECRETTOKEN"});

  ASSERT_EQ(result.answers.size(), 4u) << result.diagnostics;
  const auto& page = result.answers.at(1);
  ASSERT_TRUE(page.contains("ok")) << page.dump();
  // Offset 5 plus a count of 1 gives 6, which is below the total of 9, so there is a next page.
  EXPECT_EQ(page["ok"]["next_page_token"], "6");
  EXPECT_EQ(page["ok"]["items"][0]["external_id"], "g1");
  // The error joins the status code, its reason phrase and the server's body unchanged.
  EXPECT_EQ(result.answers.at(2)["err"],
            R"(Giphy API error (429 Too Many Requests): {"message":"limit"})");
  // The 204 has no body, and the page sees it as a null "ok".
  EXPECT_TRUE(result.answers.at(3)["ok"].is_null()) << result.answers.at(3).dump();
  EXPECT_EQ(result.answers.at(4)["ok"],
            nlohmann::json::parse(R"([{"name":"giphy","configured":true,"requires_auth":true}])"));

  // The checks in the loop run only for matching paths, so these flags make sure that both
  // requests were really sent.
  bool saw_search = false, saw_feedback = false;
  for (const auto& r : server.requests()) {
    if (r.path == "/v1/stickers/search") {
      saw_search = true;
      // The space is sent as '+', the page token "+5" is read as the number 5, and the key comes
      // from the environment given to the runner.
      EXPECT_EQ(r.query, "q=funny+cats&limit=2&offset=5&rating=pg-13&api_key=RUNKEY");
    }
    if (r.path == "/message") {
      saw_feedback = true;
      EXPECT_EQ(r.header("Authorization"), "Bearer SECRETTOKEN");
      const auto body = nlohmann::json::parse(r.body);
      // The page's way_of_contact is trimmed and sent on under another field name, as is
      // message_type.
      EXPECT_EQ(body["WayOfContact"], "me@example.com");
      EXPECT_EQ(body["MessageType"], "Bug Report");
      ASSERT_EQ(body["SystemInfo"].size(), 3u);
      EXPECT_EQ(body["SystemInfo"][0], "OS: linux");
    }
  }
  EXPECT_TRUE(saw_search && saw_feedback);
  // Neither the feedback token nor the API key may show up in what the runner writes to stderr.
  EXPECT_EQ(result.diagnostics.find("SECRETTOKEN"), std::string::npos);
  EXPECT_EQ(result.diagnostics.find("RUNKEY"), std::string::npos);
}

}  // namespace
