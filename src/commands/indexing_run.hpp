#pragma once
// What the indexing commands share: the run's own reference to the indexer's cancel flag, the
// event sink that reaches every listening page, folder walks on the blocking pool, and the
// previews folder made ready before rendering.

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "agents/indexer/walk.hpp"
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

}  // namespace pel::commands::indexing
