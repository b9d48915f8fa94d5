#pragma once
// The one way a command changes the in-memory library. The change and its save happen under one
// hold of the snapshot and the store (in the order of locked.hpp), on the in-memory library as it
// is at that moment, so a save always writes the newest library: no command can write a copy that
// another command's save has overtaken, and the file never ends up older than memory.
//
//   return change_library(ctx.state, [&](agents::GifLibrarySnapshot& library) -> Answer<int> {
//     if (nothing to change) return std::unexpected("...");  // refused: nothing is saved
//     change library;
//     return value;
//   });
//
// Two forms, which differ in what a failed save leaves in memory:
// - change_library changes the library in place and then saves it. A failed save keeps the change
//   in memory, where the next successful save writes it: undoing it would need a copy of the
//   whole library taken before every change.
// - replace_library makes a whole new library (an import, the page's own document) and swaps it
//   in only once it is saved. A failed save leaves memory as it was, as the file is: the old
//   library is still at hand.
//
// load_snapshot takes the same hold (Held) without either form: it writes nothing, because it
// makes the file's library the in-memory one, and a failed read leaves memory as it was.
//
// Work that needs no library (downloads, the Trash, walks) runs before the change, outside it, and
// so does decoding, with one exception: the derived-data re-index (derived_data.cpp) decodes every
// item inside its change, holding the library for its whole run, so that no other change can come
// between its items' new previews and their save. Whatever wants the library meanwhile waits for
// it, the main thread's help menu item among them.

#include <concepts>
#include <expected>
#include <functional>
#include <type_traits>
#include <utility>

#include "agents/models/snapshot.hpp"
#include "commands/app_state.hpp"
#include "commands/context.hpp"

namespace pel::commands {

namespace library_change {

// Both locks of one change, taken in order and released in reverse.
class Held {
 public:
  explicit Held(AppState& state);
  agents::GifLibrarySnapshot& library() const { return *snapshot_; }
  // Reads the snapshot file's library (see StoreAgent::load); the store's error text unchanged.
  Answer<agents::GifLibrarySnapshot> load() const;
  // The same, with the text start-up made of the document when it answers that one (see
  // StoreAgent::keep_made).
  Answer<agents::GifLibrarySnapshot> load(std::string& made) const;
  // Writes `document` to the snapshot file; the store's error text unchanged.
  Answer<void> save(const agents::GifLibrarySnapshot& document) const;

 private:
  Locked<agents::GifLibrarySnapshot>::Guard snapshot_;
  Locked<agents::StoreAgent>::Guard store_;
};

template <typename T>
struct AsAnswer {
  using type = Answer<T>;
};
template <typename T>
struct AsAnswer<Answer<T>> {
  using type = Answer<T>;
};

// Nothing to do once the library is saved.
struct NothingMore {
  void operator()(const agents::GifLibrarySnapshot&) const {}
};

}  // namespace library_change

// Runs `change` on the in-memory library with the snapshot and the store held, then saves the
// library as changed and answers what `change` answered. `change` answers a value, nothing, or
// an Answer whose error refuses the change: nothing is saved then, so it refuses before it
// changes anything. When the save fails the change stays in memory (the next successful save
// writes it) and the store's error text is answered unchanged. `saved` runs after a successful
// save, both locks still held, for what must come before any later change (an event, the
// provider key).
template <std::invocable<agents::GifLibrarySnapshot&> Change,
          typename Saved = library_change::NothingMore>
auto change_library(AppState& state, Change&& change, Saved&& saved = {}) ->
    typename library_change::AsAnswer<
        std::invoke_result_t<Change&, agents::GifLibrarySnapshot&>>::type {
  using Result = std::invoke_result_t<Change&, agents::GifLibrarySnapshot&>;
  using Out = typename library_change::AsAnswer<Result>::type;
  const library_change::Held held(state);
  agents::GifLibrarySnapshot& library = held.library();
  Out answer = [&]() -> Out {
    if constexpr (std::is_void_v<Result>) {
      std::invoke(change, library);
      return {};
    } else {
      return std::invoke(change, library);
    }
  }();
  if (!answer) return answer;
  if (auto written = held.save(library); !written) return std::unexpected(written.error());
  std::invoke(saved, std::as_const(library));
  return answer;
}

// Saves the library that `make` answers from the current one and, once it is written, makes it
// the in-memory library; a refusal from `make` or a failed save leaves the in-memory library as
// it was (the store's error text answered unchanged). `saved` runs on the new in-memory library
// with both locks still held. The replaced library is freed after the locks are released: freeing
// 100,000 items need not hold up the commands waiting for the library; its item list's room is
// kept for the next library read (agents::spare_library_items).
template <std::invocable<const agents::GifLibrarySnapshot&> Make,
          typename Saved = library_change::NothingMore>
Answer<void> replace_library(AppState& state, Make&& make, Saved&& saved = {}) {
  struct GivesBackItems {
    agents::GifLibrarySnapshot library;
    ~GivesBackItems() { agents::spare_library_items().give(std::move(library.gifs)); }
  } replaced;
  const library_change::Held held(state);
  Answer<agents::GifLibrarySnapshot> next = std::invoke(make, std::as_const(held.library()));
  if (!next) return std::unexpected(std::move(next.error()));
  if (auto written = held.save(*next); !written) return std::unexpected(written.error());
  replaced.library = std::exchange(held.library(), std::move(*next));
  std::invoke(saved, std::as_const(held.library()));
  return {};
}

}  // namespace pel::commands
