#pragma once
// The two URI schemes of the web context: the application scheme answers the embedded pages and
// takes the body calls' requests, the asset scheme answers local files. Their callbacks come on
// the main thread; work that may block runs on workers.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/gobject.hpp"
#include "manifest/manifest.hpp"
#include "shells/gtk/gtk_shell.hpp"

namespace pel::shells {

struct BodyCalls;

struct Schemes {
  Schemes(const manifest::ApplicationManifest& manifest, const GtkShellOptions& options,
          BodyCalls& body_calls)
      : manifest(manifest), options(options), body_calls(body_calls) {}

  const manifest::ApplicationManifest& manifest;  // the pages served; read on workers
  const GtkShellOptions& options;                 // the asset scope; read on workers
  BodyCalls& body_calls;                          // takes the requests to the body-call address

  void register_on(WebKitWebContext* context);
};

// A scheme request's answer.
struct SchemeAnswer {
  int status = 200;
  std::string reason = "OK";
  std::string content_type = "text/plain";
  std::string body;                  // used when `file` is null
  base::gobject<GInputStream> file;  // the file's stream
  goffset file_size = -1;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Gives `request` its answer. Main thread.
void finish_request(WebKitURISchemeRequest* request, SchemeAnswer& answer);

// Runs `work` on a GLib worker thread, then `done` on the main thread.
void run_on_worker(std::function<void()> work, std::function<void()> done);

}  // namespace pel::shells
