#pragma once
// Where the running program lies: its file and the program folder holding it, with the program's
// resources below it ("resources/icons/..."). The build's program folder and an installed one have
// the same shape, so nothing is looked up in the build tree.

#include <filesystem>

namespace pel::platform {

// As they were at the first call: start-up calls these early, so they keep naming the installed
// place after an update has replaced the folder's contents (the running process's own file is
// then the replaced one, no longer found there). Empty when unknown.
const std::filesystem::path& program_path();
std::filesystem::path program_folder();

}  // namespace pel::platform
