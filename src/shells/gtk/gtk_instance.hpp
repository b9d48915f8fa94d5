#pragma once
// One program per library (see GtkShellOptions::single_instance). Main thread only.

#include <gtk/gtk.h>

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

  enum class Outcome { First, HandedOver, Stopped };
  Outcome claim();

  base::gobject<GtkApplication> application;  // holds the application id on the session bus
  std::optional<platform::InstanceLock> lock;
};

}  // namespace pel::shells
