#include "commands/indexing_run.hpp"

#include <exception>
#include <filesystem>

#include "base/os_error.hpp"
#include "platform/app_dirs.hpp"
#include "platform/app_folders.hpp"
#include "platform/runtime.hpp"

namespace pel::commands::indexing {

std::shared_ptr<std::atomic<bool>> take_cancel_flag(AppState& state, bool clear) {
  auto indexer = state.indexer.lock();
  return clear ? indexer->begin_run() : indexer->cancel_flag;
}

agents::indexer::EventSink events_of(const CommandContext& ctx) {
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

}  // namespace pel::commands::indexing
