#pragma once
// A private home and data folder for tests that trash real files. GLib reads HOME and
// XDG_DATA_HOME once, at its first use in the process, so every test that reaches the Trash calls
// trash_home() first. The library folder lies inside the home, on the same file system, so GIO
// uses the home Trash under $XDG_DATA_HOME.

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace pel::organise_test {

struct TrashHome {
  std::filesystem::path root;
  std::filesystem::path data;         // $XDG_DATA_HOME
  std::filesystem::path trash_files;  // where trashed files land
  std::filesystem::path library;      // fixtures go here
};

// Removes the folder when the test process ends.
struct RemovedAtExit {
  std::filesystem::path path;
  ~RemovedAtExit() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

inline const TrashHome& trash_home() {
  static const TrashHome home = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "pel-trash-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    TrashHome h;
    h.root = pattern;
    h.data = h.root / "data";
    h.trash_files = h.data / "Trash" / "files";
    h.library = h.root / "library";
    std::filesystem::create_directories(h.data);
    std::filesystem::create_directories(h.library);
    static const RemovedAtExit removed{h.root};
    setenv("HOME", h.root.c_str(), 1);
    setenv("XDG_DATA_HOME", h.data.c_str(), 1);
    return h;
  }();
  return home;
}

}  // namespace pel::organise_test
