#pragma once
// What the indexing commands share: the run's own reference to the indexer's cancel flag, the
// event sink that reaches every listening page, folder walks on the blocking pool, and the
// previews folder made ready before rendering.

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "agents/indexer/walk.hpp"
#include "agents/models/indexed_folder.hpp"
#include "commands/context.hpp"

namespace pel::commands::indexing {

// Locks the indexer only long enough to take a reference to its cancel flag; a run that can be
// cancelled first withdraws any request left from an earlier run (`clear`).
std::shared_ptr<std::atomic<bool>> take_cancel_flag(AppState& state, bool clear);

// Application events through the shell; a failed emit is ignored.
agents::indexer::EventSink events_of(const CommandContext& ctx);

// Runs `task` on the blocking pool and waits; a task that threw answers its join error text.
std::expected<void, std::string> run_on_blocking_pool(std::function<void()> task);

// A walk on the blocking pool: its own answer, or the join error when the task failed.
template <typename F>
auto walk_on_blocking_pool(F walk) {
  using R = std::invoke_result_t<F&>;
  if constexpr (requires(R r) {
                  r.has_value();
                  r.error();
                }) {
    std::optional<R> answer;
    const auto joined = run_on_blocking_pool([&] { answer.emplace(walk()); });
    if (!joined) return R(std::unexpected(joined.error()));
    return std::move(*answer);
  } else {
    std::optional<R> answer;
    const auto joined = run_on_blocking_pool([&] { answer.emplace(walk()); });
    if (!joined) return std::expected<R, std::string>(std::unexpected(joined.error()));
    return std::expected<R, std::string>(std::move(*answer));
  }
}

// The previews folder of the application folder, created with its missing parents (0777 less
// the umask). Errors: "Could not determine data directory", or the system's text.
std::expected<std::string, std::string> prepare_previews_folder();

// Sets each library folder's `error` from a walk of `walked` (matched by id; folders the walk did
// not cover are left alone): the reason for a folder that could not be read, none for one that
// was. Answers whether any error changed.
bool apply_folder_errors(std::vector<agents::IndexedFolder>& library,
                         std::span<const agents::IndexedFolder> walked,
                         const agents::indexer::WalkReport& report);

// What pages are told when folder errors changed: they reload the library and take the folders.
inline constexpr std::string_view kFolderErrorsEvent = "snapshot_updated";
inline constexpr std::string_view kFolderErrorsPayload = R"({"reason":"folder_errors"})";

// apply_folder_errors on the library, saved and announced to the pages only when an error
// changed. A failed save is not the run's failure: the change stays in memory for the next save.
void record_folder_errors(const CommandContext& ctx, std::span<const agents::IndexedFolder> walked,
                          const agents::indexer::WalkReport& report);

}  // namespace pel::commands::indexing
