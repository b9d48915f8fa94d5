#pragma once
// Owned C handles: `handle<GFile, g_object_unref>` frees its pointer with the library's own
// function, exactly once, on every path out. Reference-counted GLib objects that are shared have
// their own owner in gobject.hpp.

#include <memory>

namespace pel::base {

template <auto Free>
struct free_with {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};

template <typename T, auto Free>
using handle = std::unique_ptr<T, free_with<Free>>;

}  // namespace pel::base
