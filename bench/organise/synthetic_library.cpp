/*
 * Builds repeatable libraries of made-up items from a seed. File names come first, from a
 * generator of their own, and then one pass draws each item's title, size, tags and dimensions.
 * Some items then take over the metadata of an earlier one, and the first few can be forced into
 * one cluster of equal metadata. Each item depends on the draws before it, so adding, removing or
 * reordering a draw changes everything after it and makes timings hard to compare with older ones.
 */
#include "synthetic_library.hpp"

#include <array>
#include <random>
#include <string_view>

namespace pel::bench {
namespace {

// Used for titles, file names and tags alike. The order matters for tags, where earlier words are
// drawn more often, and each word must start with a lower-case ASCII letter for the capitals made
// in words().
constexpr std::array<std::string_view, 48> kWords = {
    "cat",    "dog",     "funny", "dance",  "happy",  "birthday", "party",   "reaction",
    "thumbs", "up",      "wow",   "lol",    "fail",   "win",      "cute",    "baby",
    "meme",   "excited", "sad",   "angry",  "love",   "heart",    "fire",    "cool",
    "hello",  "bye",     "yes",   "no",     "shrug",  "facepalm", "clap",    "smile",
    "wink",   "kiss",    "hug",   "coffee", "monday", "friday",   "weekend", "work",
    "sleep",  "pizza",   "taco",  "game",   "goal",   "rain",     "snow",    "summer"};

constexpr std::array<std::string_view, 12> kNonAscii = {
    "\u0130STANBUL", "\u00e7ay",    "\u732b",        "\u03a3\u039f\u03a6\u0399\u0391",
    "caf\u00e9",     "\u00fcber",   "\u0434\u0430",  "\u65e5\u672c",
    "ni\u00f1o",     "stra\u00dfe", "\u00c9T\u00c9", "\u304b\u308f\u3044\u3044"};

template <typename T, std::size_t N>
const T& pick(std::mt19937& rng, const std::array<T, N>& from) {
  return from[std::uniform_int_distribution<std::size_t>(0, N - 1)(rng)];
}

// Draws each word independently, so one may occur twice. Capitals are made by shifting the first
// letter within ASCII, as in c to C.
std::string words(std::mt19937& rng, int count, char separator, bool capital) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i) out += separator;
    std::string w(pick(rng, kWords));
    if (capital) w[0] = static_cast<char>(w[0] - 'a' + 'A');
    out += w;
  }
  return out;
}

}  // namespace

// The same count and seed give the same names on one toolchain, though another standard library
// may draw differently. Names are not made unique.
std::vector<std::string> realistic_file_names(std::size_t count, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> kind(0, 99), number(0, 9999), small(1, 4);
  std::vector<std::string> names;
  names.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // A percentage that picks the kind of name: 12% camera, 6% screen recording, 32% plain words,
    // 12% words with a number, 8% giphy, 5% non-ASCII and 25% variants of earlier names.
    const int k = kind(rng);
    std::string name;
    if (k < 12) {
      name = "IMG_" + std::to_string(number(rng));
    } else if (k < 18) {
      name = "Screen Recording 2024-0" + std::to_string(small(rng)) + "-1" +
             std::to_string(small(rng)) + " at 1" + std::to_string(small(rng)) + "." +
             std::to_string(10 + number(rng) % 50);
    } else if (k < 50) {
      name = words(rng, small(rng) + 1, "_- "[number(rng) % 3], number(rng) % 2 == 0);
    } else if (k < 62) {
      name = words(rng, small(rng) + 1, '-', false) + "-" + std::to_string(number(rng));
    } else if (k < 70) {
      name = "giphy-" + std::to_string(number(rng)) + std::to_string(number(rng));
    } else if (k < 75) {
      name = std::string(pick(rng, kNonAscii)) + " " + words(rng, 1, ' ', false);
    } else if (!names.empty()) {
      // A variant of an earlier name: numbered, "copy", or one or two letters changed.
      std::string base =
          names[std::uniform_int_distribution<std::size_t>(0, names.size() - 1)(rng)];
      // Drops the extension so that the variant's ending goes before the new one: IMG_42.gif can
      // become IMG_42 (3).gif. The base may itself be a variant, so endings can pile up.
      base = base.substr(0, base.rfind('.'));
      // Here k runs from 75 to 99, so about a quarter are numbered, a quarter are copies and half
      // get typos.
      switch (k % 4) {
        case 0:
          name = base + " (" + std::to_string(small(rng)) + ")";
          break;
        case 1:
          name = base + " copy";
          break;
        default:
          name = base;
          for (int e = small(rng) % 2 + 1; e > 0 && !name.empty(); --e) {
            name[static_cast<std::size_t>(number(rng)) % name.size()] =
                static_cast<char>('a' + number(rng) % 26);
          }
      }
    } else {
      // Reached only when the very first name should be a variant and there is nothing to vary
      // yet.
      name = "first";
    }
    // True for 15 of the 100 values of k. A variant takes its extension from its own k, so it can
    // differ from its base in that too.
    name += (k % 7 == 0) ? ".webp" : ".gif";
    names.push_back(std::move(name));
  }
  return names;
}

std::vector<agents::GifItem> synthetic_library(const LibraryShape& shape) {
  std::mt19937 rng(shape.seed);
  std::bernoulli_distribution non_ascii(shape.non_ascii_share), copy(shape.exact_copy_share);
  std::uniform_int_distribution<int> tag_count(0, 4), word_count(1, 3);
  std::geometric_distribution<int> popular(0.02);  // a few tags are used far more than others
  std::uniform_int_distribution<std::int64_t> size(20'000, 8'000'000);  // in bytes
  std::uniform_int_distribution<std::uint32_t> side(64, 640), frames(2, 240), delay_cs(2, 12);
  const auto names = realistic_file_names(shape.items, shape.seed + 1);

  std::vector<agents::GifItem> items;
  items.reserve(shape.items);
  for (std::size_t i = 0; i < shape.items; ++i) {
    const bool foreign = non_ascii(rng);
    std::string title = words(rng, word_count(rng), ' ', i % 3 == 0);
    if (foreign) title = std::string(pick(rng, kNonAscii)) + " " + title;
    agents::GifItem it =
        agents::GifItem::create("/home/user/GIFs/" + std::to_string(i / 1000) + "/" + names[i],
                                names[i], size(rng), std::move(title));
    // Dates rise with the index and never tie, so the library lies in ascending date order and a
    // newest-first sort has to turn it round.
    it.date_added = agents::Timestamp(1'600'000'000 + static_cast<std::int64_t>(i) * 37,
                                      static_cast<std::uint32_t>(i % 1000) * 1000);
    it.usage_count = static_cast<std::int32_t>(i % 17);
    for (int t = tag_count(rng); t > 0; --t) {
      // Draws past the last word wrap round to the start. The first word gets about 3.2% of these
      // draws and the last about 1.2%.
      std::string tag(kWords[static_cast<std::size_t>(popular(rng)) % kWords.size()]);
      if (foreign && t == 1) tag = std::string(pick(rng, kNonAscii));
      if (t == 2 && i % 5 == 0) tag = " " + tag;  // as typed, before normalisation
      it.tags.push_back(std::move(tag));
    }
    it.width = side(rng);
    it.height = side(rng);
    it.frame_count = frames(rng);
    // Delays are in hundredths of a second, hence the factor 10: 48 frames at 5 make 2400 ms.
    it.duration_ms = *it.frame_count * delay_cs(rng) * 10;
    it.indexed = true;
    // A copy keeps its own name, title, tags and date. An original may be a copy itself, so groups
    // can grow beyond two. The reference is used only before the push_back below.
    if (copy(rng) && !items.empty()) {
      const auto& original =
          items[std::uniform_int_distribution<std::size_t>(0, items.size() - 1)(rng)];
      it.file_size = original.file_size;
      it.width = original.width;
      it.height = original.height;
      it.frame_count = original.frame_count;
      it.duration_ms = original.duration_ms;
      it.file_type = original.file_type;
    }
    // Comes after the copy step so that the cluster's values win. Later items can still copy a
    // member, so the group may end up larger than asked for.
    if (i < shape.equal_size_cluster) {
      it.file_size = 1'234'567;
      it.width = 480;
      it.height = 270;
      it.frame_count = 48;
      it.duration_ms = 2400;
      it.file_type = "gif";
    }
    items.push_back(std::move(it));
  }
  return items;
}

}  // namespace pel::bench
