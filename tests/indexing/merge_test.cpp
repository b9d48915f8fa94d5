/*
 * Checks how merge_with_previews reconciles a library of GIF items with the files a folder scan
 * found. The helpers build both sides with deliberately different values, so an assertion can tell
 * whether a value came from the library item or from the scan. Each merge returns the new item
 * list plus a change set of added, removed, moved and updated entries, and the tests check the two
 * together because they differ on purpose, above all in preview paths. Matching is tried by path,
 * by move key (lower-cased name and size) and, in the table test that writes real preview files,
 * by preview content.
 */
#include "agents/indexer/merge.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "indexer/temp_dir.hpp"

namespace pel::agents::indexer {
namespace {

ScannedGif scanned(std::string path, std::int64_t size, std::optional<std::uint32_t> width = 10) {
  ScannedGif s;
  // The name has to be cut out before the next line moves path away. For a path without a slash,
  // rfind gives npos, and npos + 1 wraps to 0, so the whole path becomes the name.
  s.file_name = path.substr(path.rfind('/') + 1);
  s.path = std::move(path);
  s.file_size = size;
  s.file_type = "gif";
  s.width = width;
  s.height = width;
  s.frame_count = 3;
  s.duration_ms = 300;
  return s;
}

GifItem existing(std::string path, std::int64_t size) {
  // Copied into its own variable first, because path is moved into create() on the next line while
  // the name is still needed for two other arguments.
  const std::string name = path.substr(path.rfind('/') + 1);
  GifItem item = GifItem::create(std::move(path), name, size, "title of " + name);
  item.tags = {"cats"};
  item.usage_count = 4;
  item.indexed = true;
  // 99 differs from the default of 10 in scanned(), so a merged width of 99 proves that the
  // library's value survived.
  item.width = item.height = 99;
  item.preview_path = "/old/preview.png";
  return item;
}

std::vector<ScanPair> pairs_of(std::vector<ScannedGif> files, bool with_previews = true) {
  std::vector<ScanPair> pairs;
  for (auto& f : files) {
    std::optional<std::string> preview;
    // Reads f.file_name, so it must run before f is moved into the pair. The result is only a path
    // string, and no file is written for it. With with_previews false the optional stays empty,
    // which stands for a scan that produced no preview.
    if (with_previews) preview = "/previews/" + f.file_name + ".png";
    pairs.push_back({std::move(f), std::move(preview)});
  }
  return pairs;
}

// Returns an engaged optional holding false, not an empty one, so a tested file can be told apart
// from one that was never tested.
const TransparencyTest kOpaque = [](const std::string&) { return std::optional<bool>(false); };

// Keeps the order of the items, so comparisons made through it check order as well as membership.
std::vector<std::string> paths(const std::vector<GifItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.file_path);
  return out;
}

TEST(MoveKey, LowerCasesTheWholeNameWithFullUnicodeMapping) {
  EXPECT_EQ(move_key("Clip.GIF", 2048), "clip.gif|2048");
  EXPECT_EQ(move_key("ÉCLAIR.GIF", 7), "éclair.gif|7");
  EXPECT_EQ(move_key("İ.gif", 1), "i\u0307.gif|1");  // one letter becomes two
}

TEST(Merge, KnownFilesKeepTheirItemsAndOnlyChangedOnesAreReported) {
  GifItem touched = existing("/a/touched.gif", 10);
  // Only the height is missing here while the width is still 99. The merge must then replace the
  // width too, which is why 2 is expected below instead of 99.
  GifItem no_height = existing("/a/bare.gif", 20);
  no_height.height.reset();
  GifItem untitled = existing("/a/untitled.gif", 30);
  untitled.title.clear();
  GifItem renamed = existing("/a/renamed.gif", 40);
  // The path still agrees with the scan and only the stored name is stale, so the item is matched
  // by path and takes its name from the scan.
  renamed.file_name = "Old Name.gif";
  GifItem pending = existing("/a/pending.gif", 50);
  pending.indexed = false;
  pending.has_transparency.reset();

  const auto pairs = pairs_of({scanned("/a/touched.gif", 10, 1), scanned("/a/bare.gif", 20, 2),
                               scanned("/a/untitled.gif", 30), scanned("/a/renamed.gif", 40),
                               scanned("/a/pending.gif", 50)});
  const auto result = merge_with_previews(
      std::vector{touched, no_height, untitled, renamed, pending}, pairs, kOpaque);

  ASSERT_EQ(result.items.size(), 5u);
  EXPECT_EQ(result.items[0].width, 99u) << "metadata the library holds is kept";
  EXPECT_EQ(result.items[0].id, touched.id);
  EXPECT_EQ(result.items[0].tags, touched.tags);
  EXPECT_EQ(result.items[1].width, 2u) << "an absent height takes all four values";
  EXPECT_EQ(result.items[1].height, 2u);
  EXPECT_EQ(result.items[1].duration_ms, 300u);
  EXPECT_EQ(result.items[2].title, "untitled.gif");
  EXPECT_EQ(result.items[3].file_name, "renamed.gif");
  EXPECT_FALSE(result.items[4].indexed);
  EXPECT_FALSE(result.items[4].has_transparency.has_value()) << "only new files are tested";
  EXPECT_EQ(result.items[4].preview_path, "/previews/pending.gif.png");

  EXPECT_TRUE(result.changes.added.empty());
  EXPECT_TRUE(result.changes.removed.empty());
  EXPECT_TRUE(result.changes.moved.empty());
  // Filling in missing dimensions, an empty title or a new preview path alters the item in the
  // result but does not count as an update. Of the five items, only the one whose file name
  // changed is reported.
  ASSERT_EQ(paths(result.changes.updated), std::vector<std::string>{"/a/renamed.gif"});
  EXPECT_EQ(result.changes.updated[0].file_name, "renamed.gif");
}

TEST(Merge, AMovedFileKeepsEverythingOfItsItemButWhereItLies) {
  // Clip.gif and the scanned clip.gif both give the key "clip.gif|2048", and Case.GIF and case.gif
  // both give "case.gif|512". Each key has one item gone and one new file, so both pairs are
  // moves.
  const GifItem a = existing("/lib/one/Clip.gif", 2048);
  const GifItem b = existing("/lib/one/Case.GIF", 512);  // renamed in case only, same folder
  const GifItem gone = existing("/lib/one/gone.gif", 7);
  const auto pairs = pairs_of({scanned("/lib/new.gif", 1), scanned("/lib/two/clip.gif", 2048),
                               scanned("/lib/one/case.gif", 512)});
  const auto result = merge_with_previews(std::vector{a, b, gone}, pairs, kOpaque);

  // The result follows the order of the scan, not that of the library, and gone.gif has dropped
  // out.
  EXPECT_EQ(paths(result.items),
            (std::vector<std::string>{"/lib/new.gif", "/lib/two/clip.gif", "/lib/one/case.gif"}));
  const GifItem& moved = result.items[1];
  EXPECT_EQ(moved.id, a.id);
  EXPECT_EQ(moved.title, a.title);
  EXPECT_EQ(moved.tags, a.tags);
  EXPECT_EQ(moved.usage_count, a.usage_count);
  EXPECT_EQ(moved.date_added, a.date_added);
  EXPECT_EQ(moved.file_name, "clip.gif");
  EXPECT_EQ(moved.preview_path, "/previews/clip.gif.png") << "items get the new preview";
  EXPECT_EQ(result.items[2].id, b.id);

  ASSERT_EQ(result.changes.moved.size(), 2u);
  EXPECT_EQ(result.changes.moved[0], (MovedGif{a.id, "/lib/one/Clip.gif", "/lib/two/clip.gif"}));
  EXPECT_EQ(result.changes.moved[1], (MovedGif{b.id, "/lib/one/Case.GIF", "/lib/one/case.gif"}));
  // A moved item is listed under updated as well as under moved.
  ASSERT_EQ(paths(result.changes.updated),
            (std::vector<std::string>{"/lib/two/clip.gif", "/lib/one/case.gif"}));
  EXPECT_EQ(result.changes.updated[0].preview_path, "/old/preview.png")
      << "the change set keeps the copy taken before the previews";
  EXPECT_EQ(paths(result.changes.added), std::vector<std::string>{"/lib/new.gif"});
  // The added entry is likewise a copy from before previews were assigned, while the same file in
  // items already has its preview.
  EXPECT_FALSE(result.changes.added[0].preview_path.has_value());
  EXPECT_EQ(result.items[0].preview_path, "/previews/new.gif.png");
  EXPECT_TRUE(result.items[0].indexed);
  // An empty optional does not equal false, so this also proves that the transparency test ran for
  // the new file.
  EXPECT_EQ(result.items[0].has_transparency, false);
  EXPECT_EQ(paths(result.changes.removed), std::vector<std::string>{"/lib/one/gone.gif"});
}

TEST(Merge, AmbiguousCandidatesAreNeverMoves) {
  struct Case {
    const char* name;
    std::vector<GifItem> existing;
    std::vector<ScannedGif> scan;
    // Removed paths are expected in library order and added paths in scan order.
    std::vector<std::string> removed, added;
  };
  // A move needs exactly one gone item and one new file for a key. In the first case /b/x.gif and
  // /c/X.gif both give "x.gif|5", so /a/x.gif has two possible targets and becomes a plain removal
  // with two additions. The last case compares "x.gif|5" with "x.gif|6", which do not match at
  // all.
  const std::vector<Case> cases = {
      {"one removed file, two copies elsewhere",
       {existing("/a/x.gif", 5)},
       {scanned("/b/x.gif", 5), scanned("/c/X.gif", 5)},
       {"/a/x.gif"},
       {"/b/x.gif", "/c/X.gif"}},
      {"two removed files, two new files, one key",
       {existing("/a/x.gif", 5), existing("/b/X.GIF", 5)},
       {scanned("/c/x.gif", 5), scanned("/d/x.gif", 5)},
       {"/a/x.gif", "/b/X.GIF"},
       {"/c/x.gif", "/d/x.gif"}},
      {"another name is a remove and an add",
       {existing("/a/x.gif", 5)},
       {scanned("/a/y.gif", 5)},
       {"/a/x.gif"},
       {"/a/y.gif"}},
      {"same name, another size",
       {existing("/a/x.gif", 5)},
       {scanned("/b/x.gif", 6)},
       {"/a/x.gif"},
       {"/b/x.gif"}},
  };
  for (const Case& c : cases) {
    const auto result = merge_with_previews(c.existing, pairs_of(c.scan), kOpaque);
    EXPECT_TRUE(result.changes.moved.empty()) << c.name;
    EXPECT_TRUE(result.changes.updated.empty()) << c.name;
    EXPECT_EQ(paths(result.changes.removed), c.removed) << c.name;
    EXPECT_EQ(paths(result.changes.added), c.added) << c.name;
  }
}

// Files renamed in place and moved, matched by the content their previews show, against items of
// a folder the walk could not read. Each case: the library's items (path, size, the image its
// kept preview holds), the scan (path, size, the image rendered now), the folders not read.
TEST(Merge, RenamedAndMovedFilesKeepTheirItemsOnlyWhenOneMatchIsCertain) {
  struct File {
    std::string path;
    std::int64_t size;
    std::string image;  // the preview's bytes; "" for no preview
  };
  struct Case {
    const char* name;
    std::vector<File> library, scan;
    std::vector<std::string> unread;
    std::vector<std::string> moved;  // "from>to"
    // The expected items hold the scanned files first, in scan order, followed by items kept from
    // unread folders.
    std::vector<std::string> removed, added, items;
  };
  // In the side-by-side case, "m.gif|7" pairs the first two files by key, while "r.gif|8" and
  // "renamed.gif|8" differ, so only the shared image r in the same folder links the second two. In
  // the last case /u2/k.gif has the same key as /u/deep/k.gif, yet that item is merely unseen, not
  // gone, so the file counts as added. /u2 also shows that a shared name prefix does not place a
  // folder under /u.
  const std::vector<Case> cases = {
      {"renamed in place, same image",
       {{"/a/x.gif", 5, "cat"}},
       {{"/a/y.gif", 5, "cat"}},
       {},
       {"/a/x.gif>/a/y.gif"},
       {},
       {},
       {"/a/y.gif"}},
      {"renamed in place, another image",
       {{"/a/x.gif", 5, "cat"}},
       {{"/a/y.gif", 5, "dog"}},
       {},
       {},
       {"/a/x.gif"},
       {"/a/y.gif"},
       {"/a/y.gif"}},
      {"renamed into another folder is not in place",
       {{"/a/x.gif", 5, "cat"}},
       {{"/b/y.gif", 5, "cat"}},
       {},
       {},
       {"/a/x.gif"},
       {"/b/y.gif"},
       {"/b/y.gif"}},
      {"two gone items show the image",
       {{"/a/x.gif", 5, "cat"}, {"/a/z.gif", 5, "cat"}},
       {{"/a/y.gif", 5, "cat"}},
       {},
       {},
       {"/a/x.gif", "/a/z.gif"},
       {"/a/y.gif"},
       {"/a/y.gif"}},
      {"two new files show the image",
       {{"/a/x.gif", 5, "cat"}},
       {{"/a/y.gif", 5, "cat"}, {"/a/w.gif", 5, "cat"}},
       {},
       {},
       {"/a/x.gif"},
       {"/a/y.gif", "/a/w.gif"},
       {"/a/y.gif", "/a/w.gif"}},
      {"no kept preview, no match",
       {{"/a/x.gif", 5, ""}},
       {{"/a/y.gif", 5, "cat"}},
       {},
       {},
       {"/a/x.gif"},
       {"/a/y.gif"},
       {"/a/y.gif"}},
      {"moved by name and size, renamed by image, side by side",
       {{"/a/m.gif", 7, "m"}, {"/a/r.gif", 8, "r"}},
       {{"/a/sub/m.gif", 7, "m"}, {"/a/renamed.gif", 8, "r"}},
       {},
       {"/a/m.gif>/a/sub/m.gif", "/a/r.gif>/a/renamed.gif"},
       {},
       {},
       {"/a/sub/m.gif", "/a/renamed.gif"}},
      {"two gone items share a move key: neither moves",
       {{"/a/k.gif", 7, ""}, {"/b/k.gif", 7, ""}},
       {{"/c/k.gif", 7, ""}},
       {},
       {},
       {"/a/k.gif", "/b/k.gif"},
       {"/c/k.gif"},
       {"/c/k.gif"}},
      {"an unread folder keeps its items and is no source of moves",
       {{"/u/x.gif", 5, "cat"}, {"/u/deep/k.gif", 7, ""}, {"/a/gone.gif", 9, ""}},
       {{"/u2/k.gif", 7, ""}},
       {"/u"},
       {},
       {"/a/gone.gif"},
       {"/u2/k.gif"},
       {"/u2/k.gif", "/u/x.gif", "/u/deep/k.gif"}},
  };
  for (const Case& c : cases) {
    test::TempDir previews;
    // Numbers every preview file, so two files showing "cat" still get different paths, such as
    // p0.png and p1.png. A match can then come only from the bytes, not from equal paths.
    int n = 0;
    const auto preview_file = [&](const std::string& image) -> std::optional<std::string> {
      if (image.empty()) return std::nullopt;
      const std::string path = previews / ("p" + std::to_string(n++) + ".png");
      // The temporary stream is destroyed at the end of this statement, which flushes and closes
      // the file before the merge runs.
      std::ofstream(path) << image;
      return path;
    };
    std::vector<GifItem> library;
    for (const File& f : c.library) {
      library.push_back(existing(f.path, f.size));
      // Replaces the placeholder path set by existing(), or clears it when the case gives no
      // image.
      library.back().preview_path = preview_file(f.image);
    }
    std::vector<ScanPair> pairs;
    for (const File& f : c.scan) pairs.push_back({scanned(f.path, f.size), preview_file(f.image)});
    WalkReport report;
    report.unread = c.unread;

    // Unlike the other tests, this call passes the walk report and the previews folder, which
    // bring unread folders and matching by content into play.
    const auto result = merge_with_previews(library, pairs, kOpaque, &report, previews.path());
    std::vector<std::string> moved;
    for (const MovedGif& m : result.changes.moved) {
      moved.push_back(m.from_path + ">" + m.to_path);
      const auto item = std::ranges::find(result.items, m.id, &GifItem::id);
      // Has to be an ASSERT, since the next lines dereference the iterator. A failure here ends
      // the whole test, including the remaining cases.
      ASSERT_NE(item, result.items.end()) << c.name;
      EXPECT_EQ(item->file_path, m.to_path) << c.name;
      EXPECT_EQ(item->tags, std::vector<std::string>{"cats"}) << c.name;
      EXPECT_EQ(item->usage_count, 4) << c.name;
    }
    EXPECT_EQ(moved, c.moved) << c.name;
    EXPECT_EQ(paths(result.changes.removed), c.removed) << c.name;
    EXPECT_EQ(paths(result.changes.added), c.added) << c.name;
    EXPECT_EQ(paths(result.items), c.items) << c.name;
    for (const GifItem& item : result.items) {
      if (report.unseen(item.file_path)) {
        // Compares the whole item, so nothing in an unread folder may change, not even its preview
        // path. The lookup is dereferenced directly, so a case must not scan a file that lies
        // under one of its own unread folders.
        EXPECT_EQ(item, *std::ranges::find(library, item.id, &GifItem::id)) << c.name;
      }
    }
  }
}

TEST(Merge, EmptyScanRemovesEverythingAndEmptyLibraryAddsEverything) {
  const std::vector<GifItem> library = {existing("/a/1.gif", 1), existing("/a/2.gif", 2)};
  const auto emptied = merge_with_previews(library, {}, kOpaque);
  EXPECT_TRUE(emptied.items.empty());
  EXPECT_EQ(emptied.changes.removed, library);

  // Previews are left out so that items and added can be compared whole. With them, items would
  // carry preview paths that the added copies lack.
  const auto pairs = pairs_of({scanned("/a/1.gif", 1), scanned("/a/2.gif", 2)}, false);
  const auto filled = merge_with_previews({}, pairs, kOpaque);
  EXPECT_EQ(filled.items, filled.changes.added);
  EXPECT_EQ(paths(filled.items), (std::vector<std::string>{"/a/1.gif", "/a/2.gif"}));
  EXPECT_TRUE(filled.changes.removed.empty());
}

TEST(Merge, OfItemsSharingAPathTheLastIsMatchedAndTheOthersDropped) {
  GifItem first = existing("/a/x.gif", 1);
  GifItem last = existing("/a/x.gif", 1);
  last.title = "last";
  const auto result =
      merge_with_previews(std::vector{first, last}, pairs_of({scanned("/a/x.gif", 1)}), kOpaque);
  ASSERT_EQ(result.items.size(), 1u);
  EXPECT_EQ(result.items[0].id, last.id);
  // The dropped duplicate is not reported as removed; its path is still present in the scan.
  EXPECT_TRUE(result.changes.removed.empty());
}

TEST(Merge, AFailedPreviewLeavesTheEarlierPath) {
  const GifItem known = existing("/a/x.gif", 1);
  // The pair carries an empty preview, and that must not overwrite the path the item already
  // holds.
  const auto result =
      merge_with_previews(std::vector{known}, pairs_of({scanned("/a/x.gif", 1)}, false), kOpaque);
  EXPECT_EQ(result.items[0].preview_path, "/old/preview.png");
}

}  // namespace
}  // namespace pel::agents::indexer
