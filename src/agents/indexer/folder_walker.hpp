#pragma once
// A recursive folder walker on openat/readdir: the root first, then everything below it, each
// folder before its contents, entries in the order the file system lists them, symbolic links
// reported but never followed (a root that is itself a link is followed). An entry that cannot be
// read (a folder that cannot be opened, an entry that vanished) is skipped; the walk goes on. A
// folder whose contents could not all be listed is reported, so that callers can tell a file that
// is gone from one they could not see.
//
// Each entry carries the canonical form of its path, derived from its folder's canonical path
// (only links need resolving), so the own-data-folder test costs no system call per entry.

#include <cstdint>
#include <string>
#include <string_view>

namespace pel::agents::indexer {

enum class EntryKind : std::uint8_t { kDirectory, kRegular, kSymlink, kOther };

struct WalkEntry {
  const std::string& path;       // the root's path as given, joined with the names below it
  const std::string& canonical;  // symbolic links and dot components resolved
  EntryKind kind;                // of the entry itself, links not followed (the root: followed)
  int dir_fd;                    // the folder holding the entry (AT_FDCWD for the root)
  const char* name;              // relative to dir_fd
};

enum class Visit : std::uint8_t {
  kContinue,     // and descend when the entry is a folder
  kSkipSubtree,  // do not descend
  kStop,         // end the walk
};

enum class WalkEnd : std::uint8_t { kCompleted, kStopped };

// A folder that could not be opened, or whose listing failed part way: its path (as walked) and
// the error number.
using UnreadableSink = void (*)(void* context, const std::string& path, int error_number);

// Walks `root`, calling visit(const WalkEntry&) -> Visit for each entry.
template <typename Visitor>
WalkEnd walk_folder(const std::string& root, Visitor&& visit);
// The same, calling unreadable(const std::string& path, int error_number) for each folder whose
// contents were not all listed.
template <typename Visitor, typename Unreadable>
WalkEnd walk_folder(const std::string& root, Visitor&& visit, Unreadable&& unreadable);

namespace detail {
struct WalkCallback {
  void* context;
  Visit (*call)(void* context, const WalkEntry& entry);
  void* unreadable_context = nullptr;
  UnreadableSink unreadable = nullptr;
};
WalkEnd walk_folder(const std::string& root, WalkCallback callback);
}  // namespace detail

template <typename Visitor>
WalkEnd walk_folder(const std::string& root, Visitor&& visit) {
  using V = std::remove_reference_t<Visitor>;
  return detail::walk_folder(
      root, {const_cast<void*>(static_cast<const void*>(&visit)),
             [](void* c, const WalkEntry& e) { return (*static_cast<V*>(c))(e); }});
}

template <typename Visitor, typename Unreadable>
WalkEnd walk_folder(const std::string& root, Visitor&& visit, Unreadable&& unreadable) {
  using V = std::remove_reference_t<Visitor>;
  using U = std::remove_reference_t<Unreadable>;
  return detail::walk_folder(root,
                             {const_cast<void*>(static_cast<const void*>(&visit)),
                              [](void* c, const WalkEntry& e) { return (*static_cast<V*>(c))(e); },
                              const_cast<void*>(static_cast<const void*>(&unreadable)),
                              [](void* c, const std::string& path, int error_number) {
                                (*static_cast<U*>(c))(path, error_number);
                              }});
}

}  // namespace pel::agents::indexer
