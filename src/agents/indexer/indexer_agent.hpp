#pragma once
// The indexing agent: a shared cancel flag, and the operations of folder walks, media metadata,
// previews and transparency (declared with their jobs in walk.hpp, media.hpp, preview.hpp, ...).

#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "agents/indexer/app_data.hpp"
#include "platform/app_dirs.hpp"

namespace pel::agents {

struct IndexerAgent {
  // Cleared by each cancellable indexing command when it starts; set by cancel_indexing.
  std::shared_ptr<std::atomic<bool>> cancel_flag = std::make_shared<std::atomic<bool>>(false);

  // The previews folder of an application folder under the application-support folder.
  static std::expected<std::filesystem::path, std::string> preview_dir_for_app_dir(
      std::string_view app_dir_name) {
    return indexer::preview_dir_for_app_dir(app_dir_name, platform::application_support_dir());
  }

  // Whether `path` lies in (or is) one of the application's own data folders.
  static bool is_managed_app_data_path(const std::filesystem::path& path) {
    return indexer::is_managed_app_data_path(path, platform::application_support_dir());
  }
};

}  // namespace pel::agents
