#pragma once
// One program per library (see GtkShellOptions::single_instance), and the program's part in the
// desktop's session (a logout waits while the pages save). Main thread only.

#include <gtk/gtk.h>

#include <functional>
#include <optional>

#include "base/gobject.hpp"
#include "manifest/manifest.hpp"
#include "platform/instance_lock.hpp"
#include "shells/gtk/gtk_shell.hpp"

namespace pel::shells {

struct ProgramHooks;

struct InstanceClaim {
  InstanceClaim(const manifest::ApplicationManifest& manifest, const GtkShellOptions& options,
                const ProgramHooks& hooks)
      : manifest(manifest), options(options), hooks(hooks) {}

  const manifest::ApplicationManifest& manifest;
  const GtkShellOptions& options;
  const ProgramHooks& hooks;  // the shell a second start is handed over to

  // Set by the shell before claim(). Whether this program is ending: a start handed over now
  // would be lost with it, so the start is told to wait for the end instead.
  std::function<bool()> is_ending;
  // The session is ending (its manager asks whether it may): the program quits, as Quit does.
  std::function<void()> on_session_end;

  // TimedOut: another program holds the library and was closing, but did not end in time.
  enum class Outcome { First, HandedOver, Stopped, TimedOut };
  Outcome claim();

  // Lets the session end again (see on_session_end); once the loop has ended.
  void release_session();

  base::gobject<GtkApplication> application;  // holds the application id on the session bus
  std::optional<platform::InstanceLock> lock;
  guint logout_inhibit = 0;  // the session manager's cookie while the logout waits; 0: none
};

}  // namespace pel::shells
