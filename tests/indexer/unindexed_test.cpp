// The pass over items not indexed yet, and filling preview paths from existing files.

#include "agents/indexer/unindexed.hpp"

#include <gtest/gtest.h>

#include "agents/indexer/preview.hpp"
#include "agents/indexer/preview_lookup.hpp"
#include "support/media_fixtures.hpp"
#include "temp_dir.hpp"

namespace pel::agents::indexer {
namespace {

namespace fs = std::filesystem;

// Collects the events of a pass and can ask for cancellation from inside one. The sink holds a
// pointer to this object, so the recorder must stay in place and outlive the pass; assigning a
// fresh value to it is fine, as its address does not change.
struct Recorder {
  std::vector<std::pair<std::string, std::string>> events;
  CancelFlag* cancel_on_first_item = nullptr;
  EventSink sink() {
    return [this](std::string_view name, std::string_view payload) {
      events.emplace_back(name, payload);
      // The comma after the 1 matters: without it, counts such as 10 or 12 would match as well.
      if (cancel_on_first_item && payload.find("\"current_count\":1,") != std::string_view::npos) {
        *cancel_on_first_item = true;
      }
    };
  }
};

// Builds the payload the pass is expected to send, with an empty folder text. Leaving out the file
// gives the form used by the opening and the closing event. The view points into the parameter,
// which lives until the function returns.
std::string progress(std::uint32_t i, std::uint32_t n, std::optional<std::string> file = {}) {
  return progress_payload(i, n, "", file ? std::optional<std::string_view>(*file) : std::nullopt);
}

// Three pending items backed by real GIFs. Each has a 5 by 4 screen, a first frame 3 wide, and two
// frames shown for 2 and 3 hundredths of a second.
class UnindexedPass : public testing::Test {
 protected:
  void SetUp() override {
    previews = dir / "app/previews";  // created by the pass
    for (const char* name : {"a.gif", "b.gif", "c.gif"}) {
      const std::string path = dir / name;
      test::write_file(
          path,
          test::encode_gif(
              {.width = 5, .height = 4, .frames = {{.width = 3, .delay_cs = 2}, {.delay_cs = 3}}})
              .bytes);
      items.push_back(GifItem::create(path, name, 100, name));
    }
  }
  PreviewsFolder folder() const {
    // Reads the member when the callback is called and not when it is made, and needs the fixture
    // to be alive at that time.
    return [this]() -> std::expected<std::string, std::string> { return previews; };
  }

  test::TempDir dir;
  std::string previews;
  std::vector<GifItem> items;
  CancelFlag cancel{false};
  Recorder recorder;
};

// An item that is already indexed sits between the pending ones. It must come back unchanged in
// its place and must not count in the totals, which is why the list has 4 entries but the events
// say 3.
TEST_F(UnindexedPass, CompletesEachPendingItemWithOneDecode) {
  // No file is ever created under this path, so the item can come through equal only if it is
  // passed over.
  GifItem indexed = GifItem::create(dir / "kept.gif", "kept.gif", 1, "kept");
  indexed.indexed = true;
  items.insert(items.begin() + 1, indexed);
  testing::internal::CaptureStderr();
  const auto out = index_unindexed_items(items, cancel, recorder.sink(), folder());
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(out) << out.error();
  ASSERT_EQ(out->size(), 4u);
  EXPECT_EQ((*out)[1], indexed);
  const GifItem& a = (*out)[0];
  EXPECT_EQ(a.id, items[0].id);
  EXPECT_TRUE(a.indexed);
  EXPECT_EQ(a.width, 5u);
  EXPECT_EQ(a.height, 4u);
  EXPECT_EQ(a.frame_count, 2u);
  // Delays of 2 and 3 hundredths of a second add up to 20 + 30 = 50 milliseconds.
  EXPECT_EQ(a.duration_ms, 50u);
  EXPECT_EQ(a.has_transparency, true);  // first frame narrower than the screen
  EXPECT_EQ(a.preview_path, previews + "/" + preview_file_name(items[0].file_path));
  EXPECT_TRUE(fs::exists(*a.preview_path));

  // Five events in all: 0 of 3 without a file, one for each of the three pending items with its
  // path, and the closing one with the final count.
  EXPECT_EQ(recorder.events.front(), std::pair(std::string("indexing_progress"), progress(0, 3)));
  EXPECT_EQ(recorder.events[1],
            std::pair(std::string("indexing_progress"), progress(1, 3, items[0].file_path)));
  EXPECT_EQ(recorder.events.back(), std::pair(std::string("indexing_complete"), progress(3, 3)));
  EXPECT_EQ(recorder.events.size(), 5u);
  // The pass's own lines around the preview's.
  EXPECT_EQ(log.rfind("[IndexerAgent] Indexing 3 unindexed files\n", 0), 0u);
  // The two lines must be adjacent, with the preview's last line directly before the pass's
  // summary of the same item. Output from another item in between would break the match.
  EXPECT_NE(log.find("Successfully saved preview to: \"" + *a.preview_path +
                     "\"\n[IndexerAgent] Generated preview for a.gif: " + *a.preview_path + "\n"),
            std::string::npos);
}

// The work behind the items runs on several threads; what the pages and the log see stays in
// list order: each item's event, then its lines, and a cancel request stops at the next item.
TEST(UnindexedPassInOrder, ManyItemsKeepTheOrderOfOneAtATime) {
  test::TempDir dir;
  const std::string previews = dir / "previews";
  std::vector<GifItem> items;
  for (int i = 0; i < 120; ++i) {
    const std::string name = "clip-" + std::to_string(i) + ".gif";
    const std::string path = dir / name;
    // Holds for 5, 16, 27 and so on up to 115, so 11 of the 120 files are not GIFs and failures
    // are spread among the successes.
    if (i % 11 == 5) {
      test::write_file(path, std::vector<std::uint8_t>{'n', 'o'});  // not a GIF
    } else {
      // Gives sides from 8 to 97 in a scattered order, so neighbouring items differ in cost and a
      // result stored with the wrong item shows up in its width. For i = 3 it is 8 + 111 % 90 =
      // 29, with a height of 15.
      const auto side = static_cast<std::uint16_t>(8 + (i * 37) % 90);
      test::write_file(path, test::encode_gif({.width = side,
                                               .height = static_cast<std::uint16_t>(side / 2 + 1),
                                               .frames = {{.delay_cs = 2}, {.fill = 3}}})
                                 .bytes);
    }
    items.push_back(GifItem::create(path, name, 100, name));
  }
  const PreviewsFolder folder = [&]() -> std::expected<std::string, std::string> {
    return previews;
  };

  // Zero stands for a run without cancellation; 57 asks for it in the middle of the list.
  for (const std::size_t cancel_at : {std::size_t{0}, std::size_t{57}}) {
    CancelFlag cancel{false};
    std::vector<std::pair<std::string, std::string>> events;
    const EventSink sink = [&](std::string_view name, std::string_view payload) {
      events.emplace_back(name, payload);
      // The opening event comes first, so event number 58 belongs to the 57th item. The request
      // arrives while that item is being announced; it is still completed, and the next one is not
      // begun.
      if (cancel_at != 0 && events.size() == cancel_at + 1) cancel = true;
    };
    // Removes the previews of the round before, so each round renders afresh, and leaves it to the
    // pass to create the folder.
    std::filesystem::remove_all(previews);
    testing::internal::CaptureStderr();
    const auto out = index_unindexed_items(items, cancel, sink, folder);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(out) << out.error();
    // Items with a position below this are expected to be processed, which is 0 to 56 in the
    // cancelled round.
    const std::size_t done = cancel_at == 0 ? items.size() : cancel_at;
    const auto n = static_cast<std::uint32_t>(items.size());

    std::vector<std::pair<std::string, std::string>> expected{
        {"indexing_progress", progress(0, n)}};
    for (std::size_t i = 0; i < done; ++i) {
      expected.emplace_back("indexing_progress",
                            progress(static_cast<std::uint32_t>(i + 1), n, items[i].file_path));
    }
    // The closing event is sent after a cancellation too, with the count reached: 57 of 120.
    expected.emplace_back("indexing_complete", progress(static_cast<std::uint32_t>(done), n));
    EXPECT_EQ(events, expected) << "cancel at " << cancel_at;

    // Each item's lines come as one block, in list order, ending with its summary line.
    std::size_t at = 0;
    for (std::size_t i = 0; i < done; ++i) {
      // The newline after the path ties the match to this exact file.
      const std::string opening = "generate_preview called for: " + items[i].file_path + "\n";
      // Searching from the previous item's summary makes the order part of the test: a block that
      // came earlier in the log would not be found.
      const std::size_t block = log.find(opening, at);
      ASSERT_NE(block, std::string::npos) << i;
      // The text starts in the middle of the line, so it fits the summary of a success as well as
      // that of a failure.
      const std::size_t summary = log.find("preview for " + items[i].file_name + ": ", block);
      ASSERT_NE(summary, std::string::npos) << i;
      if (i + 1 < done) {
        // The next item's opening line must come after this summary, or the two blocks would be
        // mixed.
        EXPECT_LT(summary,
                  log.find("generate_preview called for: " + items[i + 1].file_path, block))
            << i;
      }
      at = summary;
    }
    if (cancel_at != 0) {
      // The numbers are literal and go with the 57 and the 120 used above; changing either means
      // changing this text. It is looked for after the last summary.
      EXPECT_NE(log.find("[IndexerAgent] Indexing cancelled at 57/120\n", at), std::string::npos);
    }

    ASSERT_EQ(out->size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      const GifItem& item = (*out)[i];
      EXPECT_EQ(item.id, items[i].id);
      // Items the cancelled pass did not reach must be equal to the input in full, including still
      // being pending.
      if (i >= done) {
        EXPECT_EQ(item, items[i]) << i;
        continue;
      }
      EXPECT_TRUE(item.indexed);
      // A file that cannot be decoded is marked as indexed all the same, but gets neither a width
      // nor a preview path.
      if (i % 11 == 5) {
        EXPECT_FALSE(item.width || item.preview_path) << i;
      } else {
        // The same formula as at creation, so each result is tied to its own file.
        EXPECT_EQ(item.width, 8u + (i * 37) % 90) << i;
        EXPECT_EQ(item.frame_count, 2u) << i;
        EXPECT_EQ(item.preview_path, previews + "/" + preview_file_name(item.file_path)) << i;
      }
    }
  }
}

// With nothing pending the pass writes one log line and sends no event at all, not even one saying
// 0 of 0.
TEST_F(UnindexedPass, NothingPendingAnswersTheSameListWithoutEvents) {
  for (auto& item : items) item.indexed = true;
  testing::internal::CaptureStderr();
  const auto out = index_unindexed_items(items, cancel, recorder.sink(), folder());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[IndexerAgent] No unindexed files to process\n");
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, items);
  EXPECT_TRUE(recorder.events.empty());
}

// The flag is set from within the first item's event. That item is still finished, and the other
// two come back equal to the input.
TEST_F(UnindexedPass, CancelStopsBeforeTheNextItemWithoutError) {
  recorder.cancel_on_first_item = &cancel;
  testing::internal::CaptureStderr();
  const auto out = index_unindexed_items(items, cancel, recorder.sink(), folder());
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(out);
  EXPECT_TRUE((*out)[0].indexed);
  EXPECT_EQ((*out)[1], items[1]);
  EXPECT_EQ((*out)[2], items[2]);
  EXPECT_NE(log.find("[IndexerAgent] Indexing cancelled at 1/3\n"), std::string::npos);
  // The events are 0 of 3, 1 of 3, and the completion with 1 of 3; a cancelled pass is a success
  // with a smaller count.
  ASSERT_EQ(recorder.events.size(), 3u);
  EXPECT_EQ(recorder.events.back(), std::pair(std::string("indexing_complete"), progress(1, 3)));

  // A request left set from an earlier run stops the pass before its first item.
  recorder = {};
  testing::internal::CaptureStderr();
  // The flag is still true from the first run, as the pass does not clear it. Whoever starts a new
  // pass has to reset it, otherwise it ends at once as it does here.
  const auto again = index_unindexed_items(items, cancel, recorder.sink(), folder());
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, items);
  EXPECT_EQ(recorder.events,
            (std::vector<std::pair<std::string, std::string>>{
                {"indexing_progress", progress(0, 3)}, {"indexing_complete", progress(0, 3)}}));
}

// Each item fails in its own way, and all must end up indexed with their media fields empty. The
// deleted file whose preview exists keeps a preview path, because the existing preview is found
// without the source.
TEST_F(UnindexedPass, PerItemFailuresStillMarkTheItemIndexed) {
  fs::remove(items[0].file_path);  // deleted, and no preview on disk
  fs::remove(items[1].file_path);  // deleted, but its preview file exists
  // The pass would create this folder, but the preview placed below needs it earlier.
  fs::create_directories(previews);
  test::write_file(previews + "/" + preview_file_name(items[1].file_path),
                   std::vector<std::uint8_t>{1});
  test::write_file(items[2].file_path, std::vector<std::uint8_t>{'x'});  // not a GIF any more
  // Values from an earlier run. They must be gone afterwards, so a failed decode clears the old
  // results instead of leaving them to look current.
  items[2].preview_path = "/old/preview.png";
  items[2].width = 9;
  // The copy shares its id with the pending item. Results are put back by id, so this entry
  // changes as well although it was marked as indexed.
  items.push_back(items[2]);  // same id twice, already indexed
  items.back().indexed = true;
  testing::internal::CaptureStderr();
  const auto out = index_unindexed_items(items, cancel, recorder.sink(), folder());
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(out);
  for (std::size_t i : {0u, 1u, 2u}) {
    const GifItem& item = (*out)[i];
    EXPECT_TRUE(item.indexed) << i;
    EXPECT_FALSE(item.width || item.height || item.frame_count || item.duration_ms) << i;
    EXPECT_FALSE(item.has_transparency) << i;
  }
  EXPECT_FALSE((*out)[0].preview_path);
  EXPECT_EQ((*out)[1].preview_path, previews + "/" + preview_file_name(items[1].file_path));
  EXPECT_FALSE((*out)[2].preview_path);  // the earlier path is dropped
  EXPECT_EQ((*out)[3], (*out)[2]);       // both places of the id get the processed copy
}

// The folder is settled before the first event. Both failures use the same recorder, so the one
// check at the end covers them together.
TEST_F(UnindexedPass, PreviewsFolderFailuresAnswerBeforeAnyEvent) {
  const PreviewsFolder undeterminable = []() -> std::expected<std::string, std::string> {
    return std::unexpected(std::string("Could not determine data directory"));
  };
  testing::internal::CaptureStderr();
  // The callback's own text must come back unchanged.
  EXPECT_EQ(index_unindexed_items(items, cancel, recorder.sink(), undeterminable).error(),
            "Could not determine data directory");
  test::write_file(dir / "file", std::vector<std::uint8_t>{1});
  // The parent of this path is a regular file, so the folder cannot be created.
  previews = dir / "file/previews";
  EXPECT_FALSE(index_unindexed_items(items, cancel, recorder.sink(), folder()).has_value());
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(recorder.events.empty());
}

// The source paths do not exist; just the preview files and the paths already set on the items
// play a part. The folder named legacy1 stays empty, so a match in the second legacy folder shows
// that the search goes on past a folder without the file.
TEST(PopulateMissingPreviewPaths, FindsExistingFilesCurrentFolderFirst) {
  test::TempDir dir;
  const std::string current = dir / "current", legacy1 = dir / "legacy1", legacy2 = dir / "l2";
  for (const auto& f : {current, legacy1, legacy2}) fs::create_directory(f);
  const auto touch = [](const std::string& folder, const std::string& source) {
    // Uses the looked-up form of the name, not the generated one. For "/l/clip.GIF" they differ,
    // and a file under the generated name would not be the one searched for here.
    test::write_file(folder + "/" + legacy_preview_file_name(source), std::vector<std::uint8_t>{1});
  };
  std::vector<GifItem> items;
  for (const char* path :
       {"/l/both.gif", "/l/legacy.gif", "/l/none.gif", "/l/has.gif", "/l/clip.GIF"}) {
    items.push_back(GifItem::create(path, "x", 1, "x"));
  }
  // A file for this item is put in the current folder below, yet the path already set must win.
  items[3].preview_path = "/kept.png";
  // Present in the current folder and in a legacy one; the current one has to be chosen.
  touch(current, "/l/both.gif");
  touch(legacy2, "/l/both.gif");
  touch(legacy2, "/l/legacy.gif");
  touch(current, "/l/has.gif");
  touch(current, "/l/clip.GIF");  // looked up as "-clip.GIF.png"
  const std::vector<std::string> legacy{legacy1, legacy2};
  populate_missing_preview_paths(items, current, legacy);
  EXPECT_EQ(items[0].preview_path, current + "/" + legacy_preview_file_name("/l/both.gif"));
  EXPECT_EQ(items[1].preview_path, legacy2 + "/" + legacy_preview_file_name("/l/legacy.gif"));
  EXPECT_FALSE(items[2].preview_path);
  EXPECT_EQ(items[3].preview_path, "/kept.png");
  EXPECT_EQ(items[4].preview_path, current + "/" + legacy_preview_file_name("/l/clip.GIF"));
  EXPECT_TRUE(items[4].preview_path->ends_with("-clip.GIF.png"));

  auto untouched = items;
  untouched[2].preview_path.reset();
  testing::internal::CaptureStderr();
  // The current folder is passed as a value or an error. The error is logged once and does not
  // stop the call, and the item without any preview file stays without a path.
  populate_missing_preview_paths(untouched, std::unexpected(std::string("no base")), legacy);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[IndexerAgent] Could not get preview dir: no base\n");
  EXPECT_FALSE(untouched[2].preview_path);
}

}  // namespace
}  // namespace pel::agents::indexer
