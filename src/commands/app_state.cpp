/*
 * Assembles the shared state by moving each given value into its lock, together with the rank and
 * name that lock carries.
 */
#include "commands/app_state.hpp"

#include <utility>

namespace pel::commands {

// The members are initialised in the order the struct declares them, not in the order of this
// list. By the time the body runs, app_services has been moved from, so the body must look at the
// member services.
AppState::AppState(agents::IndexerAgent indexer_agent, agents::StoreAgent store_agent,
                   agents::ClipboardAgent clipboard_agent, agents::ExternalApiRegistry providers,
                   agents::FileOperationsAgent file_operations, AppServices app_services)
    : indexer(LockRank::Agent, "indexer", std::move(indexer_agent)),
      store(LockRank::Store, "store", std::move(store_agent)),
      search(LockRank::Agent, "search"),
      tag(LockRank::Agent, "tag"),
      clipboard(LockRank::Agent, "clipboard", std::move(clipboard_agent)),
      snapshot(LockRank::Snapshot, "snapshot"),
      registry(LockRank::Registry, "registry", std::move(providers)),
      file_ops(LockRank::Agent, "file_ops", std::move(file_operations)),
      services(std::move(app_services)) {
  // A clock that is not given is the system's; it lives for the whole process.
  if (!services.clock) services.clock = {std::shared_ptr<void>(), &platform::system_clock()};
}

}  // namespace pel::commands
