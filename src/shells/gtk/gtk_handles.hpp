#pragma once
// Owned handles for the GLib, GTK and WebKit objects the shell creates: each has one owner that
// frees it.

#include <glib-object.h>

#include <memory>

namespace pel::platform::gtk {

template <typename T>
using GObjectPtr = std::unique_ptr<T, decltype([](T* p) { g_object_unref(p); })>;

using GErrorPtr = std::unique_ptr<GError, decltype([](GError* e) { g_error_free(e); })>;
using GCharPtr = std::unique_ptr<gchar, decltype([](gchar* s) { g_free(s); })>;
using GBytesPtr = std::unique_ptr<GBytes, decltype([](GBytes* b) { g_bytes_unref(b); })>;

// Takes a reference the caller got without owning it.
template <typename T>
GObjectPtr<T> retain(T* object) {
  return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

}  // namespace pel::platform::gtk
