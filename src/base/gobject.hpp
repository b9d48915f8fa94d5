#pragma once
// Owners for GLib's types, for the modules that use GLib (the desktop services and the GTK
// shell); this header needs GLib's headers, the rest of base does not.
//
// `gobject<T>` holds one reference to a GObject: made from a reference the caller owns (a new
// object, a "transfer full" answer) it takes that reference over; `retain` adds one to an object
// the caller only borrows ("transfer none"). Copies share the object, each with a reference.

#include <glib-object.h>

#include <string>
#include <utility>

#include "base/handle.hpp"

namespace pel::base {

template <typename T>
class gobject {
 public:
  gobject() = default;
  // Takes over a reference the caller owns.
  explicit gobject(T* owned) noexcept : p_(owned) {}
  gobject(const gobject& other) noexcept : p_(other.p_) {
    if (p_) g_object_ref(p_);
  }
  gobject(gobject&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  gobject& operator=(gobject other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~gobject() {
    if (p_) g_object_unref(p_);
  }

  T* get() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  // Drops the reference held and takes over `owned` instead.
  void reset(T* owned = nullptr) noexcept { *this = gobject(owned); }
  // Gives the reference up to the caller.
  T* release() noexcept { return std::exchange(p_, nullptr); }

 private:
  T* p_ = nullptr;
};

// Adds a reference to an object the caller does not own.
template <typename T>
gobject<T> retain(T* borrowed) {
  return gobject<T>(static_cast<T*>(g_object_ref(borrowed)));
}

using gerror = handle<GError, g_error_free>;
using gchars = handle<gchar, g_free>;
using gbytes = handle<GBytes, g_bytes_unref>;
using gvariant = handle<GVariant, g_variant_unref>;

// Bytes over a string's own buffer, which they own from then on, so a large text (a library's
// answer) is handed on without a copy.
inline gbytes bytes_of(std::string text) {
  auto* owned = new std::string(std::move(text));
  return gbytes(g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
      owned));
}

}  // namespace pel::base
