/*
 * Connects the indexing commands to the application state, the shell, the blocking pool and the
 * library. The cancel flag, event sink and previews folder are made ready for a run; after its
 * walk, record_folder_errors carries the walk report into the library through apply_folder_errors.
 * Failures of the pool or the folder setup come back as text.
 */
#include "commands/indexing_run.hpp"

#include <exception>
#include <filesystem>

#include "base/os_error.hpp"
#include "commands/library_change.hpp"
#include "platform/app_dirs.hpp"
#include "platform/app_folders.hpp"
#include "platform/runtime.hpp"

namespace pel::commands::indexing {

std::shared_ptr<std::atomic<bool>> take_cancel_flag(AppState& state, bool clear) {
  auto indexer = state.indexer.lock();
  // The shared pointer outlives the lock, so a run can poll the flag while cancel_indexing takes
  // the indexer.
  return clear ? indexer->begin_run() : indexer->cancel_flag;
}

agents::indexer::EventSink events_of(const CommandContext& ctx) {
  // Holds the shell by reference, so the sink must not outlive it.
  return [&shell = ctx.shell](std::string_view event, std::string_view payload) {
    (void)shell.emit(event, std::string(payload));
  };
}

std::expected<void, std::string> run_on_blocking_pool(std::function<void()> task) {
  try {
    platform::run_blocking(std::move(task));
    return {};
  } catch (const std::exception& e) {
    return std::unexpected(std::string("Blocking task failed: ") + e.what());
  } catch (...) {
    return std::unexpected(std::string("Blocking task failed"));
  }
}

std::expected<std::string, std::string> prepare_previews_folder() {
  const auto dir = platform::preview_dir_for_app_dir(platform::kAppFolderName,
                                                     platform::application_support_dir());
  if (!dir) return std::unexpected(dir.error());
  std::error_code error;
  std::filesystem::create_directories(*dir, error);
  if (error) return std::unexpected(base::os_error_text(error.value()));
  return dir->native();
}

// Entry i of folder_errors belongs to walked[i], but the library may have another order or other
// folders by now, hence the search by id.
bool apply_folder_errors(std::vector<agents::IndexedFolder>& library,
                         std::span<const agents::IndexedFolder> walked,
                         const agents::indexer::WalkReport& report) {
  if (report.folder_errors.size() != walked.size()) return false;  // the walk did not end
  bool changed = false;
  for (agents::IndexedFolder& folder : library) {
    for (std::size_t i = 0; i < walked.size(); ++i) {
      if (walked[i].id != folder.id) continue;
      // Compared first, so an unchanged error does not count as a change and cause a save.
      if (folder.error != report.folder_errors[i]) {
        folder.error = report.folder_errors[i];
        changed = true;
      }
      break;
    }
  }
  return changed;
}

// When nothing changed, the answer is a refusal, which makes change_library skip both the save and
// the event.
void record_folder_errors(const CommandContext& ctx, std::span<const agents::IndexedFolder> walked,
                          const agents::indexer::WalkReport& report) {
  (void)change_library(
      ctx.state,
      [&](agents::GifLibrarySnapshot& library) -> Answer<void> {
        // Nothing to save: the refusal's text is not shown anywhere.
        if (!apply_folder_errors(library.indexed_folders, walked, report)) {
          return std::unexpected(std::string());
        }
        return {};
      },
      [&](const agents::GifLibrarySnapshot&) {
        (void)ctx.shell.emit(kFolderErrorsEvent, std::string(kFolderErrorsPayload));
      });
}

}  // namespace pel::commands::indexing
