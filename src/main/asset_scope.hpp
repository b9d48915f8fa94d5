#pragma once
// Which local files the pages may load through the asset scheme: files inside the library's
// folders or the application's own folders, and files a library item names as its file or its
// preview. Everything else on the machine stays out of reach of the pages.

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "commands/app_state.hpp"

namespace pel::main {

// `app_folders` are the application folder and the legacy ones. The answer is called on a
// worker thread with a canonical path (symbolic links resolved) and takes the snapshot lock.
std::function<bool(const std::filesystem::path&)> make_asset_scope(
    std::shared_ptr<commands::AppState> state, std::vector<std::filesystem::path> app_folders);

// Whether `canonical` is `folder` or lies below it, comparing whole path components.
bool path_within(const std::filesystem::path& canonical, const std::filesystem::path& folder);

}  // namespace pel::main
