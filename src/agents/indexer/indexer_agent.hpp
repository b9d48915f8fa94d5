#pragma once
// The indexing agent's state: the cancel flag that indexing runs share. The indexing operations
// themselves are free functions, declared with their jobs in walk.hpp (folder walks), media.hpp
// (recognition and metadata), preview.hpp and preview_lookup.hpp (previews), transparency.hpp and
// unindexed.hpp (the pass over items not indexed yet).

#include <atomic>
#include <memory>

namespace pel::agents {

struct IndexerAgent {
  // Cleared by each cancellable indexing command when it starts; set by cancel_indexing. Each
  // run keeps its own reference, taken while the agent was locked.
  std::shared_ptr<std::atomic<bool>> cancel_flag = std::make_shared<std::atomic<bool>>(false);

  // A new run: the flag cleared, and the run's reference to it.
  std::shared_ptr<std::atomic<bool>> begin_run() {
    cancel_flag->store(false);
    return cancel_flag;
  }
  // Asks the running runs to stop.
  void cancel() { cancel_flag->store(true); }
};

}  // namespace pel::agents
