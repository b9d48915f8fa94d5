/*
 * Holds the snapshot and store locks together and passes loads and saves to the store.
 */
#include "commands/library_change.hpp"

namespace pel::commands::library_change {

// Members initialize in declaration order, so the snapshot is locked first.
Held::Held(AppState& state) : snapshot_(state.snapshot.lock()), store_(state.store.lock()) {}

Answer<agents::GifLibrarySnapshot> Held::load() const { return store_->load(); }

Answer<agents::GifLibrarySnapshot> Held::load(std::string& made) const {
  return store_->load(made);
}

Answer<void> Held::save(const agents::GifLibrarySnapshot& document) const {
  return store_->save(document);
}

}  // namespace pel::commands::library_change
