/*
 * Runs the check and install commands against a scripted HTTP server and compares their results,
 * error texts and the files left in the install folder. Each test gets its own server, signing key
 * and scratch folder from the fixture; config() ties the three together and offer() scripts the
 * manifest and archive. The server's answer has to be set before a command is called, because the
 * request is made during that call.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/updates.hpp"
#include "support/http_server.hpp"
#include "updates/update_fixtures.hpp"

namespace pel::commands {
namespace {

using namespace pel::test::updates;
using pel::test::HttpServer;
using pel::test::ScriptedResponse;
namespace updater = platform::updater;

struct UpdateCommands : ::testing::Test {
  HttpServer server;
  SigningKey key = make_key();
  ScratchDir dir;

  // The install folder is the scratch folder itself, so describe_tree(dir.path()) shows exactly
  // what a command installed.
  updater::UpdaterConfig config() const {
    return {.endpoint = server.url("/{{target}}/{{arch}}/{{current_version}}"),
            .pubkey = base64(key.public_key_file),
            .current_version = "1.26.22",
            .target = "linux",
            .arch = "x86_64",
            .install_dir = dir.path()};
  }
  void offer(nlohmann::json manifest, std::string archive = "") {
    // The handler runs after offer() has returned, so it captures copies. Every path other than
    // /download gets the manifest, whatever the endpoint placeholders expand to.
    server.set_handler([manifest, archive](const pel::test::RecordedRequest& r) {
      if (r.path == "/download") return ScriptedResponse{.body = archive};
      return ScriptedResponse{.body = manifest.dump()};
    });
  }
};

TEST_F(UpdateCommands, AnswerTheOfferOrNull) {
  server.enqueue({.status = 204});
  auto none = check_for_updates_with(config());
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, std::nullopt);
  // Installing performs its own check, so it needs a second 204 answer.
  server.enqueue({.status = 204});
  EXPECT_EQ(install_update_with(config()).error(), "No update available");

  // The offered version equals config()'s 1.26.22, so even a complete manifest counts as no
  // update.
  offer({{"version", "1.26.22"}, {"url", "x"}, {"signature", "y"}});
  EXPECT_EQ(check_for_updates_with(config()).value(), std::nullopt);
  EXPECT_EQ(install_update_with(config()).error(), "No update available");

  offer({{"version", "1.27.0"}, {"url", server.url("/download")}, {"signature", "y"}});
  EXPECT_EQ(check_for_updates_with(config()).value(), (UpdateInfo{"1.27.0", std::nullopt}));
  offer({{"version", "1.27.0"}, {"notes", "New"}, {"url", "u"}, {"signature", "y"}});
  EXPECT_EQ(check_for_updates_with(config()).value(), (UpdateInfo{"1.27.0", "New"}));
}

TEST_F(UpdateCommands, NameTheFailedStep) {
  auto unbuildable = config();
  unbuildable.pubkey = "";
  EXPECT_TRUE(
      check_for_updates_with(unbuildable).error().starts_with("Failed to create updater: "));
  EXPECT_TRUE(install_update_with(unbuildable).error().starts_with("Failed to create updater: "));

  // The key is valid again here, so building succeeds and the error moves on to the checking step.
  auto unreachable = config();
  unreachable.endpoint = "http://127.0.0.1:1/{{target}}";  // nothing listens on port 1
  EXPECT_TRUE(
      check_for_updates_with(unreachable).error().starts_with("Failed to check for updates: "));
  EXPECT_TRUE(
      install_update_with(unreachable).error().starts_with("Failed to check for updates: "));

  // The signature comes from a fresh key, so the check finds 2.0.0 but the install step refuses it
  // and the folder stays empty.
  const std::string archive = make_tar_gz({{.path = "program", .content = "new"}});
  offer({{"version", "2.0.0"},
         {"url", server.url("/download")},
         {"signature", base64(sign(make_key(), archive, true))}},
        archive);
  auto refused = install_update_with(config());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Failed to download and install update: "))
      << refused.error();
  EXPECT_EQ(describe_tree(dir.path()), "");

  // The same archive signed with the configured key installs, which ties the refusal above to the
  // signature.
  offer({{"version", "2.0.0"},
         {"url", server.url("/download")},
         {"signature", base64(sign(key, archive, false))}},
        archive);
  auto installed = install_update_with(config());
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(describe_tree(dir.path()), "program=new\n");
}

}  // namespace
}  // namespace pel::commands
