/*
 * Exercises loading and saving of the library snapshot against real files in a temporary data
 * folder. The first fixture covers legacy copies, migration, damaged files, symbolic links and
 * failed writes; the second covers a document that one load keeps for the next. Tests lay files
 * down, run an agent with standard error captured, then compare the answer, the diagnostic lines
 * and what is left on disk. Where a save depends on an earlier load, both calls go to the same
 * agent object, because the order of calls on it is what is being tested.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "agents/store/data_folder.hpp"
#include "agents/store/store_agent.hpp"
#include "json/reader.hpp"
#include "store_test_support.hpp"

namespace pel::agents {
namespace {

namespace fs = std::filesystem;
using testing::AppDataTest;
using testing::capture_stderr;
using testing::mode_of;
using testing::read_text;
using testing::write_text;

class StoreTest : public AppDataTest {
 protected:
  // Builds a new agent for each call, so nothing one agent remembers from a load reaches the next.
  // Tests about a save following a failed load hold one agent in a variable instead.
  StoreAgent store() const { return StoreAgent{snapshot_in("Pel Loma"), true}; }

  // Loads through a fresh agent with the diagnostics captured. The result is assigned by reference
  // inside the lambda because capture_stderr takes a function that returns nothing; `lines` may be
  // null when a test needs only the answer.
  std::expected<GifLibrarySnapshot, std::string> load(std::vector<std::string>* lines = nullptr) {
    std::expected<GifLibrarySnapshot, std::string> r;
    auto out = capture_stderr([&] { r = store().load(); });
    if (lines) *lines = out;
    return r;
  }

  // Every folder gets a new random id, so two calls with the same paths give unequal documents.
  // Tests that compare whole documents keep one result and derive the expected value from it.
  static GifLibrarySnapshot with_folders(Version v, std::vector<std::string> paths) {
    GifLibrarySnapshot s;
    s.version = v;
    for (auto& p : paths) {
      s.indexed_folders.push_back({Uuid::new_v4(), std::move(p), Timestamp(1, 0), {}, {}, {}});
    }
    s.gifs.push_back(GifItem::create("/g/a.gif", "a.gif", 1, "a"));
    return s;
  }

  // Names of the entries in a folder.
  static std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    // Directory iteration has no defined order, so the names are sorted to make comparisons with
    // fixed lists stable.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(StoreTest, NoFileAndNoLegacyFileAnswersTheDefaultAndWritesNothing) {
  std::vector<std::string> lines;
  auto r = load(&lines);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, GifLibrarySnapshot{});
  const std::string p = snapshot_in("Pel Loma");
  EXPECT_EQ(
      lines,
      (std::vector<std::string>{
          "[StoreAgent] Loading snapshot from: " + p,
          "[StoreAgent] Snapshot missing at: " + p,
          "[StoreAgent] Checking legacy snapshot path: " + snapshot_in("PelLoma").string(),
          "[StoreAgent] Checking legacy snapshot path: " + snapshot_in("Pel Loma Dev").string(),
          "[StoreAgent] No legacy snapshot found; using default.",
      }));
  // The base folder exists from SetUp, so being empty shows that the load created neither an
  // application folder nor a snapshot file.
  EXPECT_TRUE(fs::is_empty(base()));
}

TEST_F(StoreTest, LegacyFallbackCanBeTurnedOff) {
  // A readable legacy file lies ready, so the default answer below can only mean that it was not
  // taken.
  write_text(snapshot_in("PelLoma"), json::to_indented(with_folders(Version::V2, {})));
  std::vector<std::string> lines;
  std::expected<GifLibrarySnapshot, std::string> r;
  const StoreAgent custom{root() / "custom.json", false};
  lines = capture_stderr([&] { r = custom.load(); });
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, GifLibrarySnapshot{});
  EXPECT_EQ(lines.at(2), "[StoreAgent] Legacy fallback disabled for custom snapshot path: " +
                             (root() / "custom.json").string());
  EXPECT_EQ(lines.at(3), "[StoreAgent] No legacy snapshot found; using default.");
}

TEST_F(StoreTest, LegacyCopyComesFromTheFirstLegacyFolderOnly) {
  const auto managed = (base() / "Pel Loma" / "previews").string();
  // Version V1 and a folder inside the application's own data give the load two things to change:
  // the version is raised and the second folder is dropped.
  const GifLibrarySnapshot first = with_folders(Version::V1, {"/pics", managed});
  const std::string first_text = json::to_indented(first);
  write_text(snapshot_in("PelLoma"), first_text);
  // The second legacy folder holds a different document, so a load that merged both or preferred
  // this one would show "/other".
  write_text(snapshot_in("Pel Loma Dev"), json::to_indented(with_folders(Version::V2, {"/other"})));

  std::vector<std::string> lines;
  auto r = load(&lines);
  ASSERT_TRUE(r) << r.error();
  // Derived from `first` rather than built anew, since the ids must match. Removing the last
  // folder takes out the one under "Pel Loma/previews".
  GifLibrarySnapshot expected = first;
  expected.version = Version::V2;
  expected.indexed_folders.pop_back();
  EXPECT_EQ(*r, expected);
  const std::string legacy = snapshot_in("PelLoma");
  // One check line only: the search ends at the first legacy folder that has a file, so "Pel Loma
  // Dev" is not even looked at.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](auto& l) { return l.starts_with("[StoreAgent] Checking legacy"); }),
            1);
  EXPECT_EQ(lines.at(3), "[StoreAgent] Found legacy snapshot at: " + legacy);
  // The count is that of the legacy text as stored, before migration shortens the folder list.
  EXPECT_EQ(lines.at(4),
            "[StoreAgent] Read legacy snapshot bytes: " + std::to_string(first_text.size()));
  EXPECT_EQ(lines.at(5),
            "[StoreAgent] Migrated legacy snapshot to: " + snapshot_in("Pel Loma").string());
  // The copy holds the migrated document, indented and owner-only; the legacy file is as it was.
  EXPECT_EQ(read_text(snapshot_in("Pel Loma")), json::to_indented(expected));
  EXPECT_EQ(mode_of(snapshot_in("Pel Loma")), 0600u);
  EXPECT_EQ(read_text(legacy), first_text);
  // Later loads read the copy.
  auto again = load(&lines);
  // Index 1 now reports a read where the first load reported a missing file, which shows that the
  // copy has taken over from the legacy file.
  EXPECT_EQ(lines.at(1),
            "[StoreAgent] Reading snapshot bytes from: " + snapshot_in("Pel Loma").string());
  EXPECT_EQ(*again, expected);
}

TEST_F(StoreTest, FaultyLegacyFileFailsTheLoadAndWritesNothing) {
  write_text(snapshot_in("PelLoma"), "{\"version\":");
  // The next legacy folder has a valid document. Skipping the damaged one would therefore succeed
  // and hide the damage, which the test rules out.
  write_text(snapshot_in("Pel Loma Dev"), json::to_indented(GifLibrarySnapshot{}));
  auto r = load();
  ASSERT_FALSE(r);
  // The text is 11 characters long: one brace, nine for the quoted name and one colon. The input
  // ends where the value should start, hence column 11.
  EXPECT_EQ(r.error(), "EOF while parsing a value at line 1 column 11");
  EXPECT_FALSE(fs::exists(base() / "Pel Loma"));
}

TEST_F(StoreTest, VersionOneIsMigratedInMemoryAndReachesTheFileOnlyWithASave) {
  const std::string text = json::to_indented(with_folders(Version::V1, {"/pics"}));
  write_text(snapshot_in("Pel Loma"), text);
  std::vector<std::string> lines;
  auto r = load(&lines);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->version, Version::V2);
  EXPECT_EQ(lines.at(2), "[StoreAgent] Read snapshot bytes: " + std::to_string(text.size()));
  // Three lines in all: loading, reading and the byte count. Migration of the current file adds no
  // line of its own, unlike the copy of a legacy file.
  EXPECT_EQ(lines.size(), 3u);
  // The file still holds the V1 text after the load, so a load alone does not rewrite the user's
  // file.
  EXPECT_EQ(read_text(snapshot_in("Pel Loma")), text);
  ASSERT_TRUE(store().save(*r));
  EXPECT_NE(read_text(snapshot_in("Pel Loma")).find("\"version\": \"V2\""), std::string::npos);
}

TEST_F(StoreTest, FoldersInsideTheApplicationFoldersAreDroppedOnLoad) {
  // The first and last paths must stay and the three between must go. "Pel Lomax" begins with the
  // same letters as "Pel Loma" but is another folder, so the comparison has to work on whole path
  // components and not on a text prefix.
  const std::vector<std::string> paths = {
      "/pics", (base() / "Pel Loma").string(), (base() / "Pel Loma" / "previews").string(),
      (base() / "PelLoma" / "imports").string(), (base() / "Pel Lomax").string()};
  write_text(snapshot_in("Pel Loma"), json::to_indented(with_folders(Version::V2, paths)));
  auto r = load();
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->indexed_folders.size(), 2u);
  EXPECT_EQ(r->indexed_folders[0].path, "/pics");
  EXPECT_EQ(r->indexed_folders[1].path, (base() / "Pel Lomax").string());
  EXPECT_EQ(r->gifs.size(), 1u);  // items stay
}

TEST_F(StoreTest, UnreadableSnapshotFailsWithoutFallingBack) {
  // A valid legacy file is present for every case, so falling back would succeed. The load must
  // report the error instead, or the user would silently see an old library.
  write_text(snapshot_in("PelLoma"), json::to_indented(GifLibrarySnapshot{}));
  struct Case {
    std::function<void()> make;
    std::string error;
  };
  const fs::path p = snapshot_in("Pel Loma");
  const Case cases[] = {
      {[&] { write_text(p, ""); }, "EOF while parsing a value at line 1 column 0"},
      {[&] { fs::create_directories(p); }, "Is a directory (os error 21)"},
      {[&] {
         fs::create_directories(p.parent_path());
         EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0);
       },
       "not a regular file"},
      {[&] {  // sparse: no disk space taken
         write_text(p, "");
         // Extends the file to one byte over the limit, the smallest size that must be refused.
         fs::resize_file(p, kLibraryFileByteLimit + 1);
       },
       "file is larger than 1 GiB"},
      {[&] { write_text(p, "{\"version\":\"V2\",\"gifs\":[],\"gifs\":[]}"); },
       "duplicate field `gifs` at line 1 column 32"},
  };
  for (const auto& c : cases) {
    // Each case puts a different kind of entry at the same path, so the whole folder goes first;
    // the pipe or directory of one case would get in the way of the next.
    fs::remove_all(base() / "Pel Loma");
    c.make();
    const auto before = entries(base() / "Pel Loma");
    // What is at the path, without reading a large file whole.
    const auto what = [&] {
      // The kind is checked before any read, because opening a named pipe for reading would block
      // until a writer came.
      if (!fs::is_regular_file(p)) return std::string(fs::is_directory(p) ? "(folder)" : "(other)");
      if (fs::file_size(p) > 4096) return "(" + std::to_string(fs::file_size(p)) + " bytes)";
      return read_text(p);
    };
    const std::string content = what();
    std::vector<std::string> lines;
    auto r = load(&lines);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    for (const auto& line : lines) EXPECT_FALSE(line.starts_with("[StoreAgent] Checking legacy"));
    // Same names and same content as before: a failed load neither moves the entry aside nor
    // leaves anything beside it. Moving it is left to the next save.
    EXPECT_EQ(entries(base() / "Pel Loma"), before);
    EXPECT_EQ(what(), content);
  }
}

TEST_F(StoreTest, FirstSaveAfterAnUnreadableLoadKeepsTheFileAside) {
  const fs::path p = snapshot_in("Pel Loma");
  const fs::path kept = base() / "Pel Loma" / "gif-library-snapshot.json.unreadable";
  struct Case {
    std::string name;
    std::function<void()> make;
    bool folder;  // the unreadable entry is a folder
    // Name expected for the copy set aside. It is the plain suffix when free, otherwise the first
    // free number counting from 2.
    std::string kept_as;
    std::vector<std::string> entries_after;  // besides the snapshot file and kept_as
  };
  const Case cases[] = {
      {"damaged JSON",
       [&] { write_text(p, "{\"version\":\"V2\",\"gifs\":["); },
       false,
       "gif-library-snapshot.json.unreadable",
       {}},
      {"folder at the path",
       [&] { write_text(p / "inside.txt", "x"); },
       true,
       "gif-library-snapshot.json.unreadable",
       {}},
      // Copies kept earlier (a file, a folder, a dangling link) are never replaced.
      {"older kept copies",
       [&] {
         write_text(kept, "older");
         // write_text creates missing parent folders, so this makes the ".2" entry a folder with
         // one file in it.
         write_text(kept.string() + ".2" + "/inside.txt", "older folder");
         // The link's target does not exist. A check that follows links would call the name free,
         // so the search must look at the entry itself.
         fs::create_symlink("nowhere", kept.string() + ".3");
         write_text(p, "not json");
       },
       false,
       "gif-library-snapshot.json.unreadable.4",
       {"gif-library-snapshot.json.unreadable", "gif-library-snapshot.json.unreadable.2",
        "gif-library-snapshot.json.unreadable.3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(base() / "Pel Loma");
    c.make();
    // Read before the agent runs, because the save moves this file away and puts a new one at the
    // path. A folder has no text, so its inner file is compared instead.
    const std::string original = c.folder ? "" : read_text(p);
    const fs::path kept_as = base() / "Pel Loma" / c.kept_as;
    // One object serves the load and both saves, since it is the failed load before it that makes
    // the first save keep the old entry.
    StoreAgent agent = store();
    capture_stderr([&] { ASSERT_FALSE(agent.load()); });

    std::expected<void, std::string> saved;
    const auto lines = capture_stderr([&] { saved = agent.save(with_folders(Version::V2, {})); });
    ASSERT_TRUE(saved) << saved.error();
    // Exactly one line, naming the full path of the copy, so that a user can find the data that
    // could not be read.
    EXPECT_EQ(lines, std::vector<std::string>{"[StoreAgent] Kept unreadable snapshot as " +
                                              kept_as.string()});
    if (c.folder) {
      EXPECT_EQ(read_text(kept_as / "inside.txt"), "x");
    } else {
      EXPECT_EQ(read_text(kept_as), original);
    }
    std::vector<std::string> expected = c.entries_after;
    expected.push_back("gif-library-snapshot.json");
    expected.push_back(c.kept_as);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(base() / "Pel Loma"), expected);
    // The path now holds a document that parses, even where a folder stood before.
    EXPECT_TRUE(json::from_text<GifLibrarySnapshot>(read_text(p)));
    // Only the case with older copies has something here; their contents must have survived, not
    // just their names.
    if (!c.entries_after.empty()) {
      EXPECT_EQ(read_text(kept), "older");
      EXPECT_EQ(read_text(kept.string() + ".2/inside.txt"), "older folder");
    }

    // Only the first save moves anything: the next one just replaces the new file.
    const std::string kept_text = c.folder ? "" : read_text(kept_as);
    const auto again = capture_stderr([&] { ASSERT_TRUE(agent.save(GifLibrarySnapshot{})); });
    EXPECT_TRUE(again.empty());
    if (!c.folder) {
      EXPECT_EQ(read_text(kept_as), kept_text);
    }
  }
}

TEST_F(StoreTest, SuccessfulLoadClearsTheUnreadableMark) {
  const fs::path p = snapshot_in("Pel Loma");
  write_text(p, "{");
  StoreAgent agent = store();
  capture_stderr([&] { ASSERT_FALSE(agent.load()); });
  // The file is repaired from outside between two loads of the same agent. The second load
  // succeeds, so the save after it may replace the file without keeping a copy.
  write_text(p, json::to_indented(with_folders(Version::V2, {"/pics"})));
  capture_stderr([&] { ASSERT_TRUE(agent.load()); });
  ASSERT_TRUE(agent.save(GifLibrarySnapshot{}));
  EXPECT_EQ(entries(base() / "Pel Loma"), std::vector<std::string>{"gif-library-snapshot.json"});

  // A snapshot that vanished after the failed load leaves nothing to keep.
  write_text(p, "{");
  capture_stderr([&] { ASSERT_FALSE(agent.load()); });
  // With the file gone the mark is still set, yet the save must neither fail on the missing source
  // nor create an empty copy.
  fs::remove(p);
  ASSERT_TRUE(agent.save(GifLibrarySnapshot{}));
  EXPECT_EQ(entries(base() / "Pel Loma"), std::vector<std::string>{"gif-library-snapshot.json"});
}

TEST_F(StoreTest, SaveFailsAndKeepsTheUnreadableFileWhenItCannotBeMoved) {
  // A snapshot name that fits the file system's limit where the kept copy's name does not.
  const fs::path p = base() / "custom" / std::string(250, 's');
  write_text(p, "damaged");
  StoreAgent agent{.path = p, .allow_legacy_fallback = false};
  capture_stderr([&] { ASSERT_FALSE(agent.load()); });
  // The second attempt shows that a failed save does not clear the mark. If it did, the next save
  // would overwrite the damaged file.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto r = agent.save(GifLibrarySnapshot{});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Could not keep the unreadable snapshot " + p.string() +
                             " before saving: File name too long (os error 36)");
    EXPECT_EQ(read_text(p), "damaged");
  }
}

// Users keep the library in a synced folder by linking the snapshot file there: saves replace
// the linked file in its own folder, and the link stays for the next load.
TEST_F(StoreTest, ALinkedSnapshotIsSavedOntoWhatTheLinkLeadsTo) {
  const fs::path p = snapshot_in("Pel Loma");
  const fs::path synced = root() / "Synced";
  const fs::path target = synced / "library.json";
  struct Case {
    std::string name;
    std::function<void()> make;  // the link at `p` (and the target, when there is one)
    bool unreadable;             // the target holds no document
  };
  const Case cases[] = {
      {"absolute link",
       [&] {
         write_text(target, json::to_indented(with_folders(Version::V1, {"/old"})));
         fs::create_symlink(target, p);
       },
       false},
      {"relative links in a chain",
       [&] {
         write_text(target, json::to_indented(with_folders(Version::V1, {"/old"})));
         fs::create_symlink("library.json", synced / "current.json");
         // A relative link is resolved from the folder that holds it. From data/Pel Loma, two
         // steps up lead to the test's root and then into Synced; the second link is in turn
         // resolved from Synced.
         fs::create_symlink("../../Synced/current.json", p);
       },
       false},
      {"link to a file not made yet", [&] { fs::create_symlink(target, p); }, false},
      {"link to a damaged file",
       [&] {
         write_text(target, "{\"version\":");
         fs::create_symlink(target, p);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(base() / "Pel Loma");
    fs::remove_all(synced);
    fs::create_directories(base() / "Pel Loma");
    fs::create_directories(synced);
    c.make();
    // Taken before the agent runs, so it holds only what the case made. For the link to a file not
    // made yet it is empty.
    const std::vector<std::string> links_before = entries(synced);
    StoreAgent agent = store();
    // Only the damaged target fails. A link whose target does not exist yet loads like a missing
    // snapshot.
    capture_stderr([&] { EXPECT_EQ(agent.load().has_value(), !c.unreadable); });
    capture_stderr([&] { ASSERT_TRUE(agent.save(with_folders(Version::V2, {"/new"}))); });

    // Renaming a new file onto `p` itself would replace the link with a plain file and cut the
    // library off from the synced folder.
    EXPECT_TRUE(fs::is_symlink(p));
    EXPECT_EQ(entries(base() / "Pel Loma"), std::vector<std::string>{"gif-library-snapshot.json"});
    const auto saved = json::from_text<GifLibrarySnapshot>(read_text(target));
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->indexed_folders.at(0).path, "/new");
    EXPECT_EQ(mode_of(target), 0600u);
    // Nothing but the target (and the damaged text kept beside it) in the synced folder.
    std::vector<std::string> expected = links_before;
    // Adds the target only where the case did not make it, so the name is not expected twice.
    if (std::ranges::find(expected, "library.json") == expected.end()) {
      expected.push_back("library.json");
    }
    if (c.unreadable) {
      // The copy lies beside the target, not beside the link, and takes its name from the target.
      expected.push_back("library.json.unreadable");
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(synced), expected);
    if (c.unreadable) {
      EXPECT_EQ(read_text(synced / "library.json.unreadable"), "{\"version\":");
    }
    // The next load reads the update through the link.
    std::expected<GifLibrarySnapshot, std::string> again;
    capture_stderr([&] { again = agent.load(); });
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->indexed_folders.at(0).path, "/new");
  }
  // A loop of links is an error; nothing is written.
  fs::remove_all(base() / "Pel Loma");
  fs::create_directories(base() / "Pel Loma");
  // The link names itself, so following it never reaches a file and the save must give up with the
  // system's loop error.
  fs::create_symlink("gif-library-snapshot.json", p);
  const auto r = store().save(GifLibrarySnapshot{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Too many levels of symbolic links (os error 40)");
  EXPECT_TRUE(fs::is_symlink(p));
}

TEST_F(StoreTest, SaveWritesTheDefaultDocumentOwnerOnlyAndLeavesNoTemporaryFile) {
  ASSERT_TRUE(store().save(GifLibrarySnapshot{}));
  // Compares bytes with a stored fixture, so a change in field order, indentation or default
  // values shows up here.
  EXPECT_EQ(read_text(snapshot_in("Pel Loma")),
            read_text(std::string(PEL_FIXTURES_DIR) + "/snapshot/default.json"));
  EXPECT_EQ(mode_of(snapshot_in("Pel Loma")), 0600u);
  EXPECT_EQ(entries(base() / "Pel Loma"), std::vector<std::string>{"gif-library-snapshot.json"});
  // A loose file of another mode is replaced by an owner-only one.
  fs::permissions(snapshot_in("Pel Loma"), fs::perms(0644));
  ASSERT_TRUE(store().save(with_folders(Version::V2, {})));
  EXPECT_EQ(mode_of(snapshot_in("Pel Loma")), 0600u);
}

TEST_F(StoreTest, FailedSaveKeepsTheOldFileWhole) {
  ASSERT_TRUE(store().save(with_folders(Version::V2, {"/old"})));
  const std::string old_text = read_text(snapshot_in("Pel Loma"));
  GifLibrarySnapshot big = with_folders(Version::V2, {"/new"});
  // Makes 2001 items, enough text to pass the 4096-byte limit set below, so the write starts and
  // then fails.
  for (int i = 0; i < 2000; ++i) big.gifs.push_back(GifItem::create("/g/x.gif", "x.gif", i, "x"));

  // A write that stops part way (the file-size limit stands in for a full disk).
  {
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // By default this signal ends the process when the limit is passed. Ignored, it lets the write
    // fail with an ordinary error that the save can report.
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    auto r = store().save(big);
    // Limit and handler belong to the whole process. They are restored before the first assertion,
    // because a failing ASSERT returns at once and would leave the limit on for later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "File too large (os error 27)");
  }
  EXPECT_EQ(read_text(snapshot_in("Pel Loma")), old_text);
  // The partly written temporary file must be gone as well, or every failed save would leave one
  // more behind.
  EXPECT_EQ(entries(base() / "Pel Loma"), std::vector<std::string>{"gif-library-snapshot.json"});

  // A folder that cannot be written (only a non-root user is refused by permissions).
  if (::geteuid() != 0) {
    // Mode 0500 lets the owner list and enter the folder but not create files in it. It is set
    // back before the assertions so that the folder can be removed at the end.
    fs::permissions(base() / "Pel Loma", fs::perms(0500));
    auto r = store().save(big);
    fs::permissions(base() / "Pel Loma", fs::perms(0700));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Permission denied (os error 13)");
    EXPECT_EQ(read_text(snapshot_in("Pel Loma")), old_text);
  }
  // The snapshot's folder is a file: creating it fails.
  const StoreAgent blocked{base() / "Pel Loma" / "gif-library-snapshot.json" / "inner.json", true};
  auto r = blocked.save(big);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Not a directory (os error 20)");
  EXPECT_EQ(read_text(snapshot_in("Pel Loma")), old_text);
}

TEST_F(StoreTest, SharedFolderRefusesALinkedOrForeignApplicationFolder) {
  // A folder every user may write to, as /tmp is when no home folder is known.
  const fs::path shared = root() / "shared";
  fs::create_directories(shared);
  // World-writable with the sticky bit: anyone can create the application folder first, and so
  // decide where it leads.
  fs::permissions(shared, fs::perms(01777));
  fs::create_directories(root() / "victim");
  fs::create_directory_symlink(root() / "victim", shared / "Pel Loma");
  const StoreAgent linked{shared / "Pel Loma" / "gif-library-snapshot.json", false};
  auto saved = linked.save(GifLibrarySnapshot{});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(),
            "Refusing data folder " + (shared / "Pel Loma").string() + ": it is a symbolic link");
  EXPECT_TRUE(fs::is_empty(root() / "victim"));
  std::expected<GifLibrarySnapshot, std::string> loaded;
  // Puts a valid snapshot behind the link, so the failing load below is a refusal and not just a
  // missing file.
  write_text(root() / "victim" / "gif-library-snapshot.json",
             json::to_indented(GifLibrarySnapshot{}));
  capture_stderr([&] { loaded = linked.load(); });
  EXPECT_FALSE(loaded);

  // Created fresh there, the folder is owner-only.
  const StoreAgent fresh{shared / "Fresh" / "gif-library-snapshot.json", false};
  ASSERT_TRUE(fresh.save(GifLibrarySnapshot{}));
  EXPECT_EQ(mode_of(shared / "Fresh"), 0700u);
}

}  // namespace
}  // namespace pel::agents

namespace pel::agents {
namespace {

using testing::capture_stderr;
using testing::write_text;

// Holds one agent for the whole test, because the kept document lives in the agent and a new
// object would start without it. The agent is made in SetUp, after the base class has created the
// folder that the path lies in.
class KeptLoadTest : public testing::AppDataTest {
 protected:
  void SetUp() override {
    AppDataTest::SetUp();
    store = StoreAgent{snapshot_in("Pel Loma"), true};
  }
  StoreAgent store;

  // Loads through the shared agent and answers the diagnostic lines, leaving the result in `out`,
  // so a test can compare both with those of a plain read.
  std::vector<std::string> load_lines(std::expected<GifLibrarySnapshot, std::string>& out) {
    return capture_stderr([&] { out = store.load(); });
  }
};

// Start-up's read of the stored language hands its document to the next load, which answers it
// with the lines of a read, once, and only while the file is still the one that was read.
TEST_F(KeptLoadTest, TheNextLoadAnswersTheKeptDocumentOnceWhileTheFileIsUnchanged) {
  // An old version and a folder inside the application's data make migration visible: a kept
  // document that skipped it would differ from the fresh one.
  GifLibrarySnapshot stored;
  stored.version = Version::V1;
  stored.settings.language = "sv";
  stored.indexed_folders.push_back(
      {Uuid::new_v4(), (base() / "Pel Loma" / "previews").string(), Timestamp(1, 0), {}, {}, {}});
  write_text(snapshot_in("Pel Loma"), json::to_indented(stored));

  std::expected<GifLibrarySnapshot, std::string> fresh;
  // A separate agent gives the reference answer and lines without touching what `store` keeps.
  const auto fresh_lines = capture_stderr([&] { fresh = StoreAgent{store.path, true}.load(); });
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->version, Version::V2);
  EXPECT_TRUE(fresh->indexed_folders.empty());  // migrated

  std::vector<std::string> kept_lines = capture_stderr([&] {
    auto kept = store.load_and_keep();
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(**kept, *fresh);
  });
  EXPECT_EQ(kept_lines, fresh_lines);
  ASSERT_TRUE(store.kept);
  // Changes only the copy in memory. A load that answers this text did not take its document from
  // the file, though its lines look like those of a read.
  store.kept->document.query = "answered from memory";  // tells the kept document apart

  std::expected<GifLibrarySnapshot, std::string> served;
  EXPECT_EQ(load_lines(served), fresh_lines);
  ASSERT_TRUE(served);
  EXPECT_EQ(served->query, "answered from memory");
  served->query.clear();
  EXPECT_EQ(*served, *fresh);

  // Once only: the load after it reads the file.
  std::expected<GifLibrarySnapshot, std::string> again;
  EXPECT_EQ(load_lines(again), fresh_lines);
  EXPECT_EQ(again->query, "");

  // A file written in between (by a save or from outside) is read.
  ASSERT_TRUE(store.load_and_keep());
  // "sv" and "en" are equally long, so the file keeps its size and the change has to be noticed by
  // something other than the byte count.
  stored.settings.language = "en";
  write_text(snapshot_in("Pel Loma"), json::to_indented(stored));
  std::expected<GifLibrarySnapshot, std::string> changed;
  load_lines(changed);
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->settings.language, "en");

  ASSERT_TRUE(store.load_and_keep());
  GifLibrarySnapshot saved;
  saved.query = "saved";
  ASSERT_TRUE(store.save(saved));
  // The save itself drops the kept document, so the next load cannot answer the state from before
  // it.
  EXPECT_FALSE(store.kept);
  std::expected<GifLibrarySnapshot, std::string> after_save;
  load_lines(after_save);
  EXPECT_EQ(after_save->query, "saved");
}

// The text start-up makes of the kept document (the first load's answer) goes with that document
// alone: a load that reads the file instead, a second load and a save leave none.
TEST_F(KeptLoadTest, TheTextMadeOfTheKeptDocumentIsHandedOnlyWithIt) {
  GifLibrarySnapshot stored;
  stored.settings.language = "sv";
  write_text(snapshot_in("Pel Loma"), json::to_indented(stored));
  // Changes the document it is given and then makes the text from it, so the test can check that
  // the change and the text stay together.
  const auto made_of = [](GifLibrarySnapshot& document) {
    document.query = "completed";  // what the keeper completes stays on the document
    return json::to_compact(document);
  };

  ASSERT_TRUE(store.load_and_keep());
  store.keep_made(made_of);
  std::string made;
  std::expected<GifLibrarySnapshot, std::string> served;
  capture_stderr([&] { served = store.load(made); });
  ASSERT_TRUE(served);
  EXPECT_EQ(served->query, "completed");
  // The text matches the document served with it, including the query that the maker filled in.
  EXPECT_EQ(made, json::to_compact(*served));

  // Starts with a marker instead of an empty string, to tell "not touched" from "cleared": a load
  // that reads the file leaves the caller's string alone.
  std::string again = "left as it was";
  capture_stderr([&] { served = store.load(again); });
  EXPECT_EQ(again, "left as it was");
  EXPECT_EQ(served->query, "");

  ASSERT_TRUE(store.load_and_keep());
  store.keep_made(made_of);
  stored.settings.language = "en";
  write_text(snapshot_in("Pel Loma"), json::to_indented(stored));  // changed from outside
  std::string changed;
  capture_stderr([&] { served = store.load(changed); });
  EXPECT_TRUE(changed.empty());
  EXPECT_EQ(served->settings.language, "en");

  ASSERT_TRUE(store.load_and_keep());
  store.keep_made(made_of);
  // Saving drops the made text together with the kept document, so the load after it has only the
  // file to answer from.
  ASSERT_TRUE(store.save(stored));
  std::string after_save;
  capture_stderr([&] { served = store.load(after_save); });
  EXPECT_TRUE(after_save.empty());

  StoreAgent{store.path, true}.keep_made(made_of);  // nothing kept: nothing made
}

TEST_F(KeptLoadTest, WithoutAFileEveryLoadLooksAtTheFoldersAgain) {
  std::vector<std::string> first, second;
  first = capture_stderr([&] {
    auto kept = store.load_and_keep();
    ASSERT_TRUE(kept);
    EXPECT_EQ(**kept, GifLibrarySnapshot{});
  });
  // Appears after the first load answered the default. Had that default been kept for the next
  // load, this legacy file would be missed.
  write_text(snapshot_in("PelLoma"), json::to_indented(GifLibrarySnapshot{}));  // appears now
  std::expected<GifLibrarySnapshot, std::string> later;
  second = capture_stderr([&] { later = store.load(); });
  ASSERT_TRUE(later);
  EXPECT_EQ(first.back(), "[StoreAgent] No legacy snapshot found; using default.");
  EXPECT_EQ(second.at(3),
            "[StoreAgent] Found legacy snapshot at: " + snapshot_in("PelLoma").string());
}

}  // namespace
}  // namespace pel::agents
