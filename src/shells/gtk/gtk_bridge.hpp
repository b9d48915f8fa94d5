#pragma once
// The native side of the page bridge: every message of window.__PEL__ arrives here, on the main
// thread.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "manifest/manifest.hpp"
#include "platform/shell.hpp"
#include "shells/gtk/gtk_shell.hpp"

namespace pel::shells {

struct BodyCalls;
class Lifetime;
struct MainLoop;
struct ProgramHooks;
struct Windows;

struct Bridge {
  Bridge(const manifest::ApplicationManifest& manifest, const GtkShellOptions& options,
         MainLoop& main, Windows& windows, BodyCalls& body_calls, const ProgramHooks& hooks,
         const Lifetime& lifetime)
      : manifest(manifest),
        options(options),
        main(main),
        windows(windows),
        body_calls(body_calls),
        hooks(hooks),
        lifetime(lifetime) {}

  const manifest::ApplicationManifest& manifest;
  const GtkShellOptions& options;
  MainLoop& main;         // where the commands' answers are given
  Windows& windows;       // the calling window, and what the page asks of it
  BodyCalls& body_calls;  // the page's body calls, and the calls that wait for them
  const ProgramHooks& hooks;
  const Lifetime& lifetime;

  // Folder pickers waiting for their start folder, which a worker looks up: each shows its
  // dialog with the folder found. By id.
  std::map<std::uint64_t, std::function<void(const std::string& folder)>> dialogs_waiting;
  std::uint64_t next_dialog_id = 0;

  void on_script_message(WebKitWebView* view, JSCValue* message, WebKitScriptMessageReply* reply);
};

// The text the bridge answers: "1" + JSON value, or "0" + error text.
std::string bridge_answer(platform::CommandAnswer answer);

}  // namespace pel::shells
