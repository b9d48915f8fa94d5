// Folder walks over real temporary trees.

#include "agents/indexer/walk.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/core_pool.hpp"
#include "support/media_fixtures.hpp"
#include "temp_dir.hpp"

namespace pel::agents::indexer {
namespace {

namespace fs = std::filesystem;

// Sets the path alone and leaves the other fields at their defaults.
IndexedFolder folder(const std::string& path) {
  IndexedFolder f;
  f.path = path;
  return f;
}

struct Event {
  std::string name;
  std::string payload;
  // Lets whole event lists be compared in one assertion, which covers order, count and text
  // together.
  bool operator==(const Event&) const = default;
};

// One frame shown for 7 hundredths of a second, hence the duration of 70 milliseconds expected
// from a metadata scan.
std::vector<std::uint8_t> small_gif(std::uint16_t side = 4) {
  return test::encode_gif({.width = side, .height = side, .frames = {{.delay_cs = 7}}}).bytes;
}

std::vector<std::string> paths_of(const std::vector<ScannedGif>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) out.push_back(s.path);
  return out;
}
std::vector<std::string> paths_of(const std::vector<GifItem>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) out.push_back(s.file_path);
  return out;
}
// Folder listings come in no defined order, so tests on content sort both sides, while tests on
// order compare the lists as they are. The argument is a copy, so the caller's list is untouched.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// A library folder with two GIFs, an animated WebP, a still WebP, a text file, a link to a GIF,
// a folder named like a GIF, a FIFO named like a WebP and a nested folder.
class LibraryTree : public testing::Test {
 protected:
  void SetUp() override {
    root = dir / "library";
    fs::create_directories(root + "/sub/deeper");
    // The name ends like a GIF but it is a folder, so a walk that went by endings alone would list
    // it.
    fs::create_directory(root + "/folder.gif");
    test::write_file(root + "/a.gif", small_gif());
    test::write_file(root + "/sub/b.GIF", small_gif(6));
    test::write_file(
        root + "/sub/deeper/c.webp",
        test::encode_animated_webp({.width = 3, .height = 2, .frames = {{}, {.r = 9}}}));
    test::write_file(root + "/still.webp", test::encode_still_webp(3, 3, {}));
    test::write_file(root + "/notes.txt", std::vector<std::uint8_t>{'x'});
    fs::create_symlink(root + "/a.gif", root + "/link.gif");
    // Opening a FIFO for reading normally blocks until a writer appears, so a walk that opened
    // this one to look for WebP data would hang instead of failing.
    ASSERT_EQ(::mkfifo((root + "/pipe.webp").c_str(), 0600), 0);
  }

  test::TempDir dir;
  std::string root;
  CancelFlag cancel{false};
  // An empty list of managed folders, so nothing is skipped on their account.
  ManagedFolders none{std::vector<std::string>{}};
};

// A folder that does not exist is logged and passed over; the scan as a whole still succeeds with
// the files of the others.
TEST_F(LibraryTree, MetadataScanListsSupportedRegularFilesOnly) {
  testing::internal::CaptureStderr();
  const auto scanned =
      scan_metadata(std::vector{folder(root), folder(dir / "missing")}, cancel, none);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(scanned);
  EXPECT_EQ(sorted(paths_of(*scanned)),
            sorted({root + "/a.gif", root + "/sub/b.GIF", root + "/sub/deeper/c.webp"}));
  const auto b = std::find_if(scanned->begin(), scanned->end(),
                              [&](const ScannedGif& s) { return s.file_name == "b.GIF"; });
  ASSERT_NE(b, scanned->end());
  // The last four values are width 6, height 6, one frame and 70 milliseconds. The type is in
  // lower case although the name ends in ".GIF".
  EXPECT_EQ(*b, (ScannedGif{root + "/sub/b.GIF", "b.GIF",
                            static_cast<std::int64_t>(fs::file_size(root + "/sub/b.GIF")), "gif", 6,
                            6, 1, 70}));
  const auto c = std::find_if(scanned->begin(), scanned->end(),
                              [&](const ScannedGif& s) { return s.file_name == "c.webp"; });
  ASSERT_NE(c, scanned->end());
  EXPECT_EQ(c->file_type, "webp");
  EXPECT_EQ(c->width, 3u);
  // The file has two frames, but the scan gives no count for WebP, so the field stays empty.
  EXPECT_FALSE(c->frame_count);
  EXPECT_EQ(log, "[IndexerAgent] Scanning folder: " + root + "\n" +
                     "[IndexerAgent] Path does not exist: " + (dir / "missing") + "\n" +
                     "[IndexerAgent] Found 3 total GIF files\n");
}

// The payloads are compared as text, so the order of the keys and the spacing are fixed too. The
// opening and closing events have an empty folder and a null file; the one in between names the
// library folder and the full path.
TEST_F(LibraryTree, ProgressScanSendsTheExactEventSequence) {
  // One folder with one file keeps the order independent of the file system's listing order.
  const std::string only = dir / "only";
  fs::create_directory(only);
  test::write_file(only + "/x.gif", small_gif());
  std::vector<Event> events;
  testing::internal::CaptureStderr();
  const auto scanned = scan_metadata_with_progress(
      std::vector{folder(only)}, cancel,
      [&](std::string_view name, std::string_view payload) {
        events.push_back({std::string(name), std::string(payload)});
      },
      none);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[IndexerAgent] Total count determined: 1\n");
  ASSERT_TRUE(scanned);
  EXPECT_EQ(events,
            (std::vector<Event>{
                {"indexing_progress",
                 R"({"current_count":0,"total_count":1,"current_folder":"","current_file":null})"},
                {"indexing_progress", R"({"current_count":1,"total_count":1,"current_folder":")" +
                                          only + R"(","current_file":")" + only + R"(/x.gif"})"},
                {"indexing_complete",
                 R"({"current_count":1,"total_count":1,"current_folder":"","current_file":null})"},
            }));
}

TEST_F(LibraryTree, NestedLibraryFoldersListAFileOnceButCountItTwice) {
  const std::vector folders{folder(root), folder(root + "/sub")};
  const auto fast = fast_scan_files(folders, cancel, none);
  ASSERT_TRUE(fast);
  EXPECT_EQ(sorted(paths_of(*fast)),
            sorted({root + "/a.gif", root + "/sub/b.GIF", root + "/sub/deeper/c.webp"}));
  // The fast scan hands out items still waiting for the indexing pass, titled with their file
  // names.
  EXPECT_FALSE((*fast)[0].indexed);
  EXPECT_EQ((*fast)[0].title, (*fast)[0].file_name);

  // Keeps the latest payload alone, which is the completion event once the scan has returned.
  std::string last;
  const auto progress = scan_metadata_with_progress(
      folders, cancel, [&](std::string_view, std::string_view payload) { last = payload; }, none);
  ASSERT_TRUE(progress);
  // The total and the list follow different rules. The count takes the link and the folder named
  // like GIFs and repeats the nested folder, while the list leaves out all of these, so a scan may
  // finish at 3 of 7.
  EXPECT_EQ(progress->size(), 3u);
  // Counted: a.gif, link.gif, folder.gif, b.GIF, c.webp, then b.GIF and c.webp again.
  EXPECT_EQ(last, R"({"current_count":3,"total_count":7,"current_folder":"","current_file":null})");

  // With "a.gif" known, the two files in the nested folder remain, each listed once although both
  // library folders reach them.
  const auto fresh = find_new_files(folders, cancel, PathSet{root + "/a.gif"}, none);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(sorted({(*fresh)[0].path, (*fresh)[1].path}),
            sorted({root + "/sub/b.GIF", root + "/sub/deeper/c.webp"}));
  EXPECT_EQ(fresh->size(), 2u);
}

TEST_F(LibraryTree, APathTextComesUpOnceWhateverTheFolderOrderOrLossyNames) {
  // The ancestor listed after its sub-folder, and the same folder twice.
  const auto fast = fast_scan_files(std::vector{folder(root + "/sub/"), folder(root), folder(root)},
                                    cancel, none);
  ASSERT_TRUE(fast);
  EXPECT_EQ(sorted(paths_of(*fast)),
            sorted({root + "/a.gif", root + "/sub/b.GIF", root + "/sub/deeper/c.webp"}));
  // Two names that are not valid UTF-8 share one lossy text: the first one found stands for both.
  const std::string odd = dir / "odd";
  fs::create_directory(odd);
  test::write_file(odd + "/x\xff.gif", small_gif());
  test::write_file(odd + "/x\xfe.gif", small_gif());
  const auto lossy = fast_scan_files(std::vector{folder(odd)}, cancel, none);
  ASSERT_TRUE(lossy);
  // The three bytes are the UTF-8 form of U+FFFD, which replaces the invalid byte in both names.
  // The two paths become the same text, so one entry remains.
  EXPECT_EQ(paths_of(*lossy), std::vector<std::string>{odd + "/x\xEF\xBF\xBD.gif"});
  // The path keeps the replaced text, but the separate file name falls back to a fixed word.
  EXPECT_EQ((*lossy)[0].file_name, "unknown");
}

TEST_F(LibraryTree, AScanOfManyFoldersKeepsTheWalkOrderAndSizes) {
  // Enough folders and files for the sizes (and the WebP tests) to be read in many parts while
  // the walk goes on; the answer follows the walk, as the single-threaded new-file walk lists it.
  const std::string many = dir / "many";
  for (int f = 0; f < 60; ++f) {
    const std::string sub = many + "/f" + std::to_string(f);
    fs::create_directories(sub);
    // Nine of the 60 folders (0, 7, up to 56) get 400 files and the other 51 get 30, so the work
    // is spread unevenly.
    for (int i = 0; i < (f % 7 == 0 ? 400 : 30); ++i) {
      // The size is i % 5 + f, for example 4 + 2 = 6 bytes for file 4 in folder 2, so a size given
      // to the wrong file is likely to be noticed. The content is no GIF, which the fast scan does
      // not mind, and the very first file is empty.
      test::write_file(sub + "/" + std::to_string(i) + ".gif",
                       std::vector<std::uint8_t>(static_cast<std::size_t>(i % 5 + f), 'g'));
    }
    test::write_file(sub + "/skip.txt", std::vector<std::uint8_t>{'x'});
    test::write_file(sub + "/still.webp", test::encode_still_webp(3, 3, {}));
    if (f % 3 == 0) {
      test::write_file(
          sub + "/moving.webp",
          test::encode_animated_webp({.width = 2, .height = 2, .frames = {{}, {.r = 5}}}));
    }
    fs::create_symlink(sub + "/0.gif", sub + "/link.gif");
  }
  // The last folder lies inside the first and must add nothing.
  const std::vector folders{folder(many), folder(root), folder(many + "/f3")};
  const auto fast = fast_scan_files(folders, cancel, none);
  // Nothing is known here, so this walk lists all files and serves as the reference for order and
  // size.
  const auto listed = find_new_files(folders, cancel, {}, none);
  ASSERT_TRUE(fast);
  ASSERT_TRUE(listed);
  ASSERT_EQ(fast->size(), listed->size());
  // 3600 and 1530 GIFs, 20 animated WebPs from the folders divisible by three, and 3 files from
  // the library tree: 5153. Links, still images and text files are left out.
  EXPECT_EQ(fast->size(), 9u * 400 + 51u * 30 + 20u + 3u);
  // Compared position by position without sorting, as the order is what this test is about.
  for (std::size_t i = 0; i < fast->size(); ++i) {
    const auto& item = (*fast)[i];
    ASSERT_EQ((NewFileEntry{item.file_path, item.file_name, item.file_size}), (*listed)[i]) << i;
  }

  // With every thread of the core pool taken by other work, the walk reads every part itself,
  // also when more parts are under way than it may hold (here 200 folders, 16 to a part).
  const std::string wide = dir / "wide";
  for (int f = 0; f < 200; ++f) {
    const std::string sub = wide + "/w" + std::to_string(f);
    fs::create_directories(sub);
    // Each folder's first file has the folder's number as its size, so results of parts that were
    // swapped would not match.
    test::write_file(sub + "/a.gif", std::vector<std::uint8_t>(static_cast<std::size_t>(f), 'g'));
    test::write_file(sub + "/b.gif", std::vector<std::uint8_t>{'g'});
  }
  std::vector more{folder(wide)};
  more.insert(more.end(), folders.begin(), folders.end());
  // Computed before the pool is blocked, so the reference does not depend on it.
  const auto expected = find_new_files(more, cancel, {}, none);
  ASSERT_TRUE(expected);
  base::CorePool& pool = base::CorePool::shared();
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t held = 0;
  bool released = false;
  base::WorkGroup busy(pool);
  // Starts one task for each thread the pool may have. Each reports that it is running and then
  // waits, which leaves no thread for the scan.
  busy.start(pool.max_threads(), [&] {
    std::unique_lock lock(mutex);
    ++held;
    changed.notify_all();
    // The condition is tested again after each wake-up, because the same variable also announces
    // that another task has arrived.
    changed.wait(lock, [&] { return released; });
  });
  {
    std::unique_lock lock(mutex);
    // The scan may start only when all threads are really held; otherwise one of them could still
    // take a part and the case would not be tested. The time limit turns a hang into a failure.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::minutes(1),
                                 [&] { return held == pool.max_threads(); }));
  }
  // Runs while all pool threads are waiting, and they are released only afterwards. If the scan
  // waited for one of them, it would never return.
  const auto alone = fast_scan_files(more, cancel, none);
  {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
  // The tasks use the mutex and the flags of this function, so they have to end before the
  // assertions below can leave it.
  busy.join();
  ASSERT_TRUE(alone);
  ASSERT_EQ(alone->size(), expected->size());
  for (std::size_t i = 0; i < alone->size(); ++i) {
    const auto& item = (*alone)[i];
    ASSERT_EQ((NewFileEntry{item.file_path, item.file_name, item.file_size}), (*expected)[i]) << i;
  }
}

// A library folder may be a single file, which is then listed under its own path. A link in that
// place gives nothing, even though its target is a GIF.
TEST_F(LibraryTree, ALibraryFolderThatIsAFileListsItselfUnlessItIsALink) {
  const std::vector folders{folder(root + "/a.gif"), folder(root + "/link.gif")};
  const auto fast = fast_scan_files(folders, cancel, none);
  ASSERT_TRUE(fast);
  EXPECT_EQ(paths_of(*fast), std::vector<std::string>{root + "/a.gif"});
  const auto scanned = scan_metadata(folders, cancel, none);
  ASSERT_TRUE(scanned);
  EXPECT_EQ(paths_of(*scanned), std::vector<std::string>{root + "/a.gif"});
  // Knowing the link's path does not make its target known, so "a.gif" still counts as new. In the
  // next line the target is known, and the link itself is not counted.
  EXPECT_TRUE(has_new_gifs(folders, PathSet{root + "/link.gif"}, none));
  EXPECT_FALSE(has_new_gifs(folders, PathSet{root + "/a.gif"}, none));
}

// Every walk that reports tells, per library folder, why it was not read: files below such a folder
// are unseen, not gone. A folder name that only starts like an unread one is not below it.
TEST_F(LibraryTree, WalksReportTheLibraryFoldersTheyCouldNotRead) {
  test::write_file(dir / "file-now", std::vector<std::uint8_t>{'x'});
  const std::vector folders{folder(root), folder(dir / "missing"), folder(dir / "file-now")};
  // One entry for each library folder, in the order given, and empty where reading worked. The
  // third is a plain file without a media ending, so unlike a GIF in that place it counts as an
  // error.
  const std::vector<std::optional<std::string>> expected{std::nullopt, "No such file or directory",
                                                         "Not a directory"};
  const auto check = [&](const WalkReport& report, const char* walk) {
    EXPECT_EQ(report.folder_errors, expected) << walk;
    EXPECT_TRUE(report.unseen(dir / "missing")) << walk;
    EXPECT_TRUE(report.unseen(dir / "missing/deep/x.gif")) << walk;
    EXPECT_TRUE(report.unseen(dir / "file-now/x.gif")) << walk;
    // Shares the beginning "missing" but is a different name; the comparison has to end at a path
    // separator.
    EXPECT_FALSE(report.unseen(dir / "missing-too/x.gif")) << walk;
    EXPECT_FALSE(report.unseen(root + "/a.gif")) << walk;
  };
  // The same report goes through all four walks. Each must replace the earlier content, as added
  // entries would make the list longer than three.
  WalkReport report;
  ASSERT_TRUE(fast_scan_files(folders, cancel, none, &report));
  check(report, "fast");
  ASSERT_TRUE(scan_metadata(folders, cancel, none, &report));
  check(report, "metadata");
  ASSERT_TRUE(scan_metadata_with_progress(folders, cancel, {}, none, &report));
  check(report, "progress");
  ASSERT_TRUE(find_new_files(folders, cancel, {}, none, &report));
  check(report, "new files");
}

// With "sub" managed, both files at and below it disappear and the top level alone remains.
TEST_F(LibraryTree, OwnDataFoldersAreSkippedWithoutDescending) {
  const ManagedFolders managed({root + "/sub"});
  const auto fast = fast_scan_files(std::vector{folder(root)}, cancel, managed);
  ASSERT_TRUE(fast);
  EXPECT_EQ(paths_of(*fast), std::vector<std::string>{root + "/a.gif"});
  // A library folder that is itself inside one yields nothing; reached through a link it is
  // still recognised, since entries are compared in canonical form.
  fs::create_directory_symlink(root + "/sub", dir / "alias");
  // The result is an empty list and not an error.
  EXPECT_TRUE(fast_scan_files(std::vector{folder(dir / "alias")}, cancel, managed)->empty());
}

TEST_F(LibraryTree, NewFileTestStopsAtTheFirstUnknownFile) {
  const std::vector folders{folder(root)};
  EXPECT_TRUE(has_new_gifs(folders, {}, none));
  EXPECT_TRUE(has_new_gifs(folders, PathSet{root + "/a.gif"}, none));
  // With the three real files known nothing is new, so the link, the still image, the FIFO and the
  // folder named like a GIF do not count.
  EXPECT_FALSE(has_new_gifs(
      folders, PathSet{root + "/a.gif", root + "/sub/b.GIF", root + "/sub/deeper/c.webp"}, none));
  const std::string empty = dir / "empty";
  fs::create_directory(empty);
  EXPECT_FALSE(has_new_gifs(std::vector{folder(empty)}, {}, none));
  cancel = true;  // not cancellable
  EXPECT_TRUE(has_new_gifs(folders, {}, none));
}

// With the flag already set, each walk returns its error, and the wording depends on the walk: the
// fast scan speaks of scanning, the others of indexing.
TEST_F(LibraryTree, CancelStopsEveryWalkWithItsOwnText) {
  cancel = true;
  const std::vector folders{folder(root)};
  EXPECT_EQ(scan_metadata(folders, cancel, none).error(), "Indexing cancelled");
  EXPECT_EQ(fast_scan_files(folders, cancel, none).error(), "Scanning cancelled");
  EXPECT_EQ(find_new_files(folders, cancel, {}, none).error(), "Indexing cancelled");

  // A request arriving during the listing pass: progress events, then no complete event.
  cancel = false;
  std::vector<std::string> names;
  const auto progress = scan_metadata_with_progress(
      folders, cancel,
      [&](std::string_view name, std::string_view payload) {
        names.emplace_back(name);
        // Asks for the stop during the first file's event. The two events expected are the opening
        // one and this one, so the walk checks the flag again before it reports another file.
        if (payload.find("\"current_count\":1,") != std::string_view::npos) cancel = true;
      },
      none);
  ASSERT_FALSE(progress);
  EXPECT_EQ(progress.error(), "Indexing cancelled");
  EXPECT_EQ(names, (std::vector<std::string>{"indexing_progress", "indexing_progress"}));
}

// No folders is a normal input: the scan succeeds, and the opening and closing events are still
// sent, both with zero counts.
TEST_F(LibraryTree, EmptyFolderListGivesEmptyResultsAndZeroProgress) {
  std::vector<Event> events;
  const auto progress = scan_metadata_with_progress(
      {}, cancel,
      [&](std::string_view n, std::string_view p) {
        events.push_back({std::string(n), std::string(p)});
      },
      none);
  ASSERT_TRUE(progress);
  EXPECT_TRUE(progress->empty());
  const std::string zero =
      R"({"current_count":0,"total_count":0,"current_folder":"","current_file":null})";
  EXPECT_EQ(events, (std::vector<Event>{{"indexing_progress", zero}, {"indexing_complete", zero}}));
  EXPECT_TRUE(fast_scan_files({}, cancel, none)->empty());
  EXPECT_FALSE(has_new_gifs({}, {}, none));
}

TEST_F(LibraryTree, ScanWithProgressRunsTheFastScanThroughTheRunner) {
  auto flag = std::make_shared<CancelFlag>(false);
  // Runs the task at once on the calling thread, so the result is ready when the runner returns.
  const auto inline_runner = [](std::function<void()> task) -> std::expected<void, std::string> {
    task();
    return {};
  };
  const auto items = scan_with_progress(flag, {folder(root)}, inline_runner);
  ASSERT_TRUE(items);
  EXPECT_EQ(items->size(), 3u);
  // Never calls the task, so there is no scan result; the runner's error has to be returned in its
  // place.
  const auto failing = [](std::function<void()>) -> std::expected<void, std::string> {
    return std::unexpected(std::string("task panicked"));
  };
  EXPECT_EQ(scan_with_progress(flag, {folder(root)}, failing).error(), "task panicked");
  *flag = true;
  // Here the runner succeeds and the scan inside it fails, so the error comes from the scan.
  EXPECT_EQ(scan_with_progress(flag, {folder(root)}, inline_runner).error(), "Scanning cancelled");
}

TEST_F(LibraryTree, AnUnreadableSubFolderIsSkippedAlone) {
  // mkdtemp creates the folder for its owner alone. The child below runs as another user and could
  // not even enter it without these rights, and the test would then fail for the wrong reason.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  ASSERT_EQ(::chmod((root + "/sub").c_str(), 0), 0);
  // Returns a bool instead of using assertions, because in the child process an assertion's
  // outcome would not reach the parent; the exit status has to carry it.
  const auto expect_only_top_level = [&] {
    const auto fast = fast_scan_files(std::vector{folder(root)}, cancel, none);
    return fast && paths_of(*fast) == std::vector<std::string>{root + "/a.gif"};
  };
  if (::geteuid() != 0) {
    EXPECT_TRUE(expect_only_top_level());
    return;
  }
  // Root reads every folder: walk as an unprivileged user in a child process.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The walk's log lines go nowhere: a capture would leave its file behind, as the child ends
    // with _exit.
    const int quiet = ::open("/dev/null", O_WRONLY);
    if (quiet >= 0) ::dup2(quiet, STDERR_FILENO);
    // The group must be changed first: once the user has been dropped, the process no longer has
    // the right to do it. The walk runs only if both calls succeeded.
    const bool ok = ::setgid(65534) == 0 && ::setuid(65534) == 0 && expect_only_top_level();
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Both parts are needed, since a child ended by a signal has no exit status to read.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::chmod((root + "/sub").c_str(), 0755);
}

}  // namespace
}  // namespace pel::agents::indexer
