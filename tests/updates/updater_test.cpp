/*
 * Tests the updater from its parts up to a complete update: version ordering, minisign parsing and
 * verification, archive unpacking, manifest parsing, and then check and download against a
 * scripted server. The archive and update tests work in scratch folders and compare
 * describe_tree() texts, so an unexpected or missing file shows up as well as a wrong one. In the
 * server tests an offer is scripted first, then an Updater is built, checked, and handed the
 * update that the check returned.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/updater/install.hpp"
#include "platform/updater/minisign.hpp"
#include "platform/updater/semver.hpp"
#include "platform/updater/update_client.hpp"
#include "support/http_server.hpp"
#include "updates/update_fixtures.hpp"

namespace pel::platform::updater {
namespace {

namespace fs = std::filesystem;
using namespace pel::test::updates;
using pel::test::HttpServer;
using pel::test::ScriptedResponse;

// Creates missing parent folders and replaces existing content, so tests also use it to put an old
// version back.
void write_file(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SemVer, OrdersByPrecedence) {
  // Each row: a < b.
  const std::pair<const char*, const char*> ascending[] = {
      {"1.0.0", "2.0.0"},
      {"1.9.0", "1.10.0"},
      {"1.26.22", "1.26.23"},
      {"1.0.0-alpha", "1.0.0"},
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
      {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-rc.1", "1.0.0"},
      {"v1.2.3", "1.2.4"},
  };
  // Each pair is compared in both directions, so a comparison that always answers "less" cannot
  // pass. The rows cover numeric rather than textual order (1.9.0 before 1.10.0, beta.2 before
  // beta.11), a pre-release before its release, numeric identifiers before alphanumeric ones, and
  // a leading "v".
  for (auto [a, b] : ascending) {
    auto x = SemVer::parse(a), y = SemVer::parse(b);
    ASSERT_TRUE(x && y) << a << " " << b;
    EXPECT_EQ(compare(*x, *y), std::strong_ordering::less) << a << " < " << b;
    EXPECT_EQ(compare(*y, *x), std::strong_ordering::greater) << b << " > " << a;
  }
  // Build metadata after "+" takes no part in precedence.
  EXPECT_EQ(compare(*SemVer::parse("1.2.3+build.5"), *SemVer::parse("1.2.3")),
            std::strong_ordering::equal);
  // Rejected forms include missing or extra parts, leading zeros (also in a numeric pre-release
  // identifier), surrounding space, and an empty pre-release or build part.
  for (const char* bad :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", " 1.2.3", "1.2.3-", "1.2.3-01", "1.2.3+"}) {
    EXPECT_FALSE(SemVer::parse(bad)) << bad;
  }
}

// Runs both algorithms through the same steps: a good signature, changed data, another key, a
// borrowed key id and an edited trusted comment. Where the error text is compared, it shows which
// of the checks refused.
TEST(Minisign, VerifiesBothAlgorithmsAndRefusesForgeries) {
  const SigningKey key = make_key();
  const SigningKey other = make_key();
  const std::string data = "archive bytes";
  auto pub = parse_public_key(key.public_key_file);
  ASSERT_TRUE(pub) << pub.error();
  // The settings carry the key file base64-encoded; the bare key line works as well.
  auto pub_b64 = parse_public_key(base64(key.public_key_file));
  ASSERT_TRUE(pub_b64) << pub_b64.error();
  EXPECT_EQ(pub_b64->key, pub->key);

  for (bool prehashed : {false, true}) {
    SCOPED_TRACE(prehashed ? "prehashed" : "plain");
    const std::string sig_text = sign(key, data, prehashed);
    auto sig = parse_signature(base64(sig_text));
    ASSERT_TRUE(sig) << sig.error();
    EXPECT_EQ(sig->prehashed, prehashed);
    EXPECT_TRUE(verify(*pub, *sig, data));
    // One added byte is enough to make the signature fail.
    EXPECT_FALSE(verify(*pub, *sig, data + "x"));

    // This text is passed without the base64 layer used above, so parse_signature() has to accept
    // both forms. The foreign key has its own random id, and the mismatch is reported as a
    // different key.
    auto foreign = parse_signature(sign(other, data, prehashed));
    ASSERT_TRUE(foreign);
    auto refused = verify(*pub, *foreign, data);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "signature was made with a different key");

    // Same key id, but signed by another secret key: the signature itself fails.
    SigningKey impostor = other;
    std::memcpy(impostor.key_id, key.key_id, 8);
    auto forged = parse_signature(sign(impostor, data, prehashed));
    ASSERT_TRUE(forged);
    EXPECT_FALSE(verify(*pub, *forged, data));

    // An edited trusted comment breaks the second signature.
    std::string edited = sig_text;
    // Only a digit changes and the length stays 11, so the text still parses. The first signature
    // still matches the data, which leaves the one over the comment to fail.
    edited.replace(edited.find("timestamp:1"), 11, "timestamp:2");
    auto tampered = parse_signature(edited);
    ASSERT_TRUE(tampered);
    auto comment = verify(*pub, *tampered, data);
    ASSERT_FALSE(comment);
    EXPECT_EQ(comment.error(), "trusted comment signature does not match");
  }
  // The text has the two-line shape of a key file, but its second line cannot be decoded.
  EXPECT_FALSE(parse_public_key("untrusted comment: x\nnot base64!\n"));
  EXPECT_FALSE(parse_signature("garbage"));
}

// Checks the parser against files written by the real minisign program, so that the fixtures and
// the parser cannot merely agree with each other. It is skipped where the program is not
// installed.
TEST(Minisign, AcceptsKeysAndSignaturesOfTheMinisignTool) {
  if (std::system("command -v minisign >/dev/null 2>&1") != 0) GTEST_SKIP() << "no minisign";
  ScratchDir dir;
  const auto pk = dir.path() / "key.pub", sk = dir.path() / "key.sec", file = dir.path() / "u.tgz";
  write_file(file, "update archive");
  // -W creates the key without a password, so neither this command nor the signing below stops to
  // ask for one. The quotes keep the paths whole in the shell.
  const std::string gen =
      "minisign -G -W -p '" + pk.string() + "' -s '" + sk.string() + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(gen.c_str()), 0);
  auto key = parse_public_key(read_file(pk));
  ASSERT_TRUE(key) << key.error();
  // The second round signs with -l, minisign's legacy format without prehashing, and is read from
  // the same .minisig path.
  for (const char* legacy : {"", "-l"}) {
    const std::string cmd = "minisign -S " + std::string(legacy) + " -s '" + sk.string() +
                            "' -m '" + file.string() + "' -t 'trusted words' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    auto sig = parse_signature(read_file(file.string() + ".minisig"));
    ASSERT_TRUE(sig) << sig.error();
    EXPECT_EQ(sig->trusted_comment, "trusted words");
    EXPECT_TRUE(verify(*key, *sig, "update archive")) << legacy;
  }
}

// Covers a successful unpack: files, folders, relative links that stay inside, and permission
// bits.
TEST(Install, UnpacksIntoTheInstallFolderAndDropsSpecialBits) {
  ScratchDir dir;
  // The space in the folder name checks that such paths work.
  const fs::path install = dir.path() / "Pel Loma";
  write_file(install / "old.txt", "old");
  // The program carries the setuid bit (04755), one path starts with "./", and share/ has no entry
  // of its own, so it must be created for its file. share/up climbs one level with "..", which
  // still ends inside the install folder.
  const std::string archive = make_tar_gz({
      {.path = "bin", .type = 'd', .mode = 0755},
      {.path = "bin/pel-loma", .content = "new program", .mode = 04755},
      {.path = "./share/readme.txt", .content = "hello"},
      {.path = "bin/current", .type = 'l', .link = "pel-loma"},
      {.path = "share/up", .type = 'l', .link = "../bin/pel-loma"},
  });
  auto installed = install_archive(archive, install);
  ASSERT_TRUE(installed) << installed.error();
  // old.txt is missing from the expected tree: the new archive replaces the former contents
  // instead of merging with them.
  EXPECT_EQ(describe_tree(install),
            "bin/\nbin/current->pel-loma\nbin/pel-loma=new program\nshare/\n"
            "share/readme.txt=hello\nshare/up->../bin/pel-loma\n");
  struct stat st {};
  ASSERT_EQ(::stat((install / "bin/pel-loma").c_str(), &st), 0);
  // The mask keeps the setuid, setgid and sticky bits in the comparison, so 04755 has to come out
  // as 0755.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  // Nothing but the install folder is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(Install, RefusesEntriesThatLeaveTheFolderAndChangesNothing) {
  // Each case has one entry that must sink the whole archive. "a/../../escaped.txt" enters one
  // folder and climbs two, ending beside the install folder; the link a/up does the same through
  // its target. The first case puts a harmless ok.txt before the bad entry, so a partial unpack
  // would be noticed.
  struct Case {
    const char* name;
    std::vector<Entry> entries;
  } cases[] = {
      {"dot-dot", {{.path = "ok.txt", .content = "x"}, {.path = "../escaped.txt", .content = "x"}}},
      {"inner dot-dot", {{.path = "a/../../escaped.txt", .content = "x"}}},
      {"absolute", {{.path = "/tmp/pel-absolute-escape.txt", .content = "x"}}},
      {"absolute link", {{.path = "etc", .type = 'l', .link = "/etc"}}},
      {"link upwards", {{.path = "a/up", .type = 'l', .link = "../../outside"}}},
      {"hard link out", {{.path = "h", .type = 'h', .link = "../victim"}}},
      {"device", {{.path = "null", .type = 'c'}}},
      {"fifo", {{.path = "pipe", .type = 'p'}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const fs::path install = dir.path() / "app";
    write_file(install / "program", "version 1");
    write_file(dir.path() / "victim", "keep");
    // The snapshot is taken of the parent folder, so it also covers the victim file and anything
    // written beside the install folder.
    const std::string before = describe_tree(dir.path());
    auto result = install_archive(make_tar_gz(c.entries), install);
    EXPECT_FALSE(result);
    EXPECT_EQ(describe_tree(dir.path()), before);
    // The absolute path lies outside the scratch folder, where the tree comparison cannot see it.
    EXPECT_FALSE(fs::exists("/tmp/pel-absolute-escape.txt"));
  }
  ScratchDir dir;
  write_file(dir.path() / "app/program", "version 1");
  // Bytes that are no archive at all must leave the installed program in place too.
  EXPECT_FALSE(install_archive("not an archive", dir.path() / "app"));
  EXPECT_EQ(describe_tree(dir.path()), "app/\napp/program=version 1\n");
}

// Holds the server, key and install folder of one simulated installation at version 1.26.22.
// `install` is derived from `dir`, so it has to be declared after it.
struct UpdateServer {
  HttpServer server;
  SigningKey key = make_key();
  ScratchDir dir;
  fs::path install = dir.path() / "install";

  UpdateServer() { write_file(install / "program", "version 1.26.22"); }

  UpdaterConfig config() const {
    return {.endpoint = server.url("/{{target}}/{{arch}}/{{current_version}}"),
            .pubkey = base64(key.public_key_file),
            .current_version = "1.26.22",
            .target = "linux",
            .arch = "x86_64",
            .install_dir = install};
  }

  // The manifest offering `version`, whose archive is served at /download.
  void offer(const std::string& version, const std::string& archive, const std::string& signature,
             bool with_notes = true) {
    // The manifest carries the complete signature file as one base64 string. An offer with any
    // text as signature is possible, which the failure tests use.
    nlohmann::json manifest = {
        {"version", version}, {"url", server.url("/download")}, {"signature", base64(signature)}};
    if (with_notes) manifest["notes"] = "Fixes";
    server.set_handler([manifest, archive](const pel::test::RecordedRequest& r) {
      if (r.path == "/download") return ScriptedResponse{.body = archive};
      return ScriptedResponse{.headers = {{"Content-Type", "application/json"}},
                              .body = manifest.dump()};
    });
  }
};

TEST(Updater, ChecksTheFilledEndpointAndComparesVersions) {
  UpdateServer s;
  auto updater = Updater::build(s.config());
  ASSERT_TRUE(updater) << updater.error();

  s.server.enqueue({.status = 204});
  auto none = updater->check();
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(*none);
  // The recorded path shows the three placeholders filled in from the configuration, in order.
  EXPECT_EQ(s.server.requests().at(0).path, "/linux/x86_64/1.26.22");

  // None of these is newer than 1.26.22: one is lower, one equal, one differs only in build
  // metadata, and 1.26.22-beta.1 precedes its own release. Each gives a successful check without
  // an update, not an error.
  for (const char* version : {"1.26.21", "1.26.22", "1.26.22+rebuild", "1.26.22-beta.1"}) {
    s.offer(version, "", "");
    auto result = updater->check();
    ASSERT_TRUE(result) << result.error();
    EXPECT_FALSE(*result) << version;
  }
  // The signature is empty, yet the check still reports the update: verification belongs to the
  // download step.
  s.offer("1.27.0", "", "", false);
  auto newer = updater->check();
  ASSERT_TRUE(newer && *newer);
  EXPECT_EQ((*newer)->version, "1.27.0");
  EXPECT_FALSE((*newer)->notes);

  // A server error has to surface as a failed check and not be taken for "no update".
  s.server.set_handler([](const auto&) { return ScriptedResponse{.status = 500}; });
  auto failed = updater->check();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "the update server answered HTTP 500 Internal Server Error");
}

TEST(Updater, RefusesUnusableSettings) {
  UpdateServer s;
  // The unary plus turns each captureless lambda into a plain function pointer, giving the list a
  // single element type. Every edit starts from a fresh valid configuration, so build() can only
  // be refusing that one setting.
  for (auto edit : {+[](UpdaterConfig& c) { c.endpoint = " "; },
                    +[](UpdaterConfig& c) { c.endpoint = "file:///x/{{target}}"; },
                    +[](UpdaterConfig& c) { c.pubkey = ""; },
                    +[](UpdaterConfig& c) { c.pubkey = "bm90IGEga2V5"; },
                    +[](UpdaterConfig& c) { c.current_version = "one"; }}) {
    UpdaterConfig config = s.config();
    edit(config);
    EXPECT_FALSE(Updater::build(config));
  }
}

TEST(Updater, InstallsASignedNewerVersion) {
  UpdateServer s;
  const std::string archive = make_tar_gz({{.path = "program", .content = "version 1.27.0"}});
  // Both signature algorithms have to lead to a completed install, each with a newly built
  // updater.
  for (bool prehashed : {false, true}) {
    s.offer("1.27.0", archive, sign(s.key, archive, prehashed));
    auto updater = Updater::build(s.config());
    ASSERT_TRUE(updater);
    auto update = updater->check();
    ASSERT_TRUE(update && *update);
    EXPECT_EQ((*update)->notes, "Fixes");
    auto installed = updater->download_and_install(**update);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(describe_tree(s.install), "program=version 1.27.0\n");
    // Restores the old program so that the second round has to install the file itself and cannot
    // pass on the first round's result.
    write_file(s.install / "program", "version 1.26.22");
  }
}

TEST(Updater, LeavesTheInstallAloneWhenTheSignatureFails) {
  UpdateServer s;
  const std::string archive = make_tar_gz({{.path = "program", .content = "evil"}});
  const SigningKey stranger = make_key();
  std::string other_archive = make_tar_gz({{.path = "program", .content = "other"}});
  // The three signatures fail at different points: a foreign key id, the right key over different
  // bytes, and text that does not parse. The exact messages keep one refusal from standing in for
  // another.
  struct Case {
    const char* name;
    std::string signature;
    std::string expected;
  } cases[] = {
      {"another key", sign(stranger, archive, true),
       "signature verification failed: signature was made with a different key"},
      {"another file", sign(s.key, other_archive, false),
       "signature verification failed: signature does not match the file"},
      {"not a signature", "nonsense", "invalid signature: malformed signature file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s.offer("2.0.0", archive, c.signature);
    auto updater = Updater::build(s.config());
    auto update = updater->check();
    ASSERT_TRUE(update && *update);
    auto result = updater->download_and_install(**update);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.expected);
    // The tree starts at the scratch folder rather than the install folder, so files left beside
    // the install would show as well.
    EXPECT_EQ(describe_tree(s.dir.path()), "install/\ninstall/program=version 1.26.22\n");
  }
}

TEST(Updater, ReportsAFailedDownloadStatus) {
  UpdateServer s;
  // The signature is valid for the empty archive, so the refusal below can only come from the
  // download status.
  s.offer("2.0.0", "", sign(s.key, "", false));
  auto updater = Updater::build(s.config());
  auto update = updater->check();
  ASSERT_TRUE(update && *update);
  // Swapped only after the check, so the manifest request succeeds and the download alone gets the
  // 404.
  s.server.set_handler([](const auto&) { return ScriptedResponse{.status = 404}; });
  auto result = updater->download_and_install(**update);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Download request failed with status: 404 Not Found");
}

}  // namespace
}  // namespace pel::platform::updater

namespace pel::platform::updater {
namespace {

TEST(UpdateManifest, ReadsTheTopLevelOrThePlatformEntry) {
  // With url and signature at the top level, no platforms entry is needed. A null "notes" reads
  // the same as an absent one.
  auto flat = parse_update_manifest(
      R"({"version":"2.0.0","notes":null,"url":"https://u/a.tgz","signature":"s"})",
      "linux-x86_64");
  ASSERT_TRUE(flat) << flat.error();
  EXPECT_EQ(flat->notes, std::nullopt);
  EXPECT_EQ(flat->url, "https://u/a.tgz");

  // With "platforms", url and signature come from the entry named by the second argument, while
  // version and notes stay at the top level.
  auto nested = parse_update_manifest(
      R"({"version":"2.0.0","notes":"n","platforms":{
            "darwin-x86_64":{"url":"mac","signature":"m"},
            "linux-x86_64":{"url":"lin","signature":"l"}}})",
      "linux-x86_64");
  ASSERT_TRUE(nested) << nested.error();
  EXPECT_EQ(nested->url, "lin");
  EXPECT_EQ(nested->signature, "l");
  EXPECT_EQ(nested->notes, "n");

  // Covers bodies that are not an object (valid JSON or not), missing or mistyped fields, and a
  // platform list without the wanted key. A numeric version such as 2 gets the same error as a
  // missing one, whereas "notes" may be absent but not a number.
  struct Case {
    const char* body;
    const char* error;
  } cases[] = {
      {"[]", "the update manifest is not a JSON object"},
      {"{", "the update manifest is not a JSON object"},
      {R"({"url":"u","signature":"s"})", "the update manifest has no \"version\" text"},
      {R"({"version":2,"url":"u","signature":"s"})", "the update manifest has no \"version\" text"},
      {R"({"version":"2.0.0","signature":"s"})", "the update manifest has no \"url\" text"},
      {R"({"version":"2.0.0","url":"u"})", "the update manifest has no \"signature\" text"},
      {R"({"version":"2.0.0","notes":5,"url":"u","signature":"s"})",
       "the update manifest's \"notes\" is not text"},
      {R"({"version":"2.0.0","platforms":{"darwin-x86_64":{"url":"u","signature":"s"}}})",
       "the update manifest has no entry for linux-x86_64"},
  };
  for (const auto& c : cases) {
    auto r = parse_update_manifest(c.body, "linux-x86_64");
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error(), c.error) << c.body;
  }
  // {{target}} occurs twice, and both places have to be filled, including the one in the query.
  EXPECT_EQ(fill_endpoint("https://h/{{target}}/{{arch}}/{{current_version}}?x={{target}}", "linux",
                          "x86_64", "1.26.22"),
            "https://h/linux/x86_64/1.26.22?x=linux");
}

}  // namespace
}  // namespace pel::platform::updater
