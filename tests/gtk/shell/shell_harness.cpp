/*
 * Drives one GtkShell from a test on a single thread. The steps given to run() are queued as a
 * main-loop source by the setup hook, so they execute inside the shell's own loop. Waiting there
 * means turning the default main context again from within the steps, which lets WebKit deliver
 * its callbacks. Each asynchronous request shares a Pending record with its callback, which fills
 * it while wait_until polls its done flag.
 */
#include "shell_harness.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "gtk/test_pages.hpp"

namespace pel::testing {

ShellHarness::ShellHarness(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {
  if (data_dir_.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "pel-gtk-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and the path
    // is copied into data_dir_ before that buffer goes.
    data_dir_ = mkdtemp(pattern.data());
    // Only a folder made here is deleted by the destructor; a folder passed in by the test stays.
    own_dir_ = true;
  }
  options_.web_data_dir = data_dir_ / "web";
}

ShellHarness::~ShellHarness() {
  shell_.reset();  // before its folder goes
  if (own_dir_) {
    std::error_code ec;
    // With an error_code a failed removal does not throw, which in a destructor would end the
    // whole test program.
    std::filesystem::remove_all(data_dir_, ec);
  }
}

shells::GtkShell& ShellHarness::shell() {
  // Pages are read on this first call only, so a later use_pages() changes nothing.
  if (!shell_) {
    auto manifest = manifest::build_manifest(pages_ ? *pages_ : test_page_table());
    EXPECT_TRUE(manifest.has_value());
    shell_ = std::make_unique<shells::GtkShell>(std::move(*manifest), options_);
  }
  return *shell_;
}

int ShellHarness::run(std::function<void(shells::GtkShell&)> steps, platform::SetupHook setup) {
  shells::GtkShell& s = shell();
  s.set_setup_hook([this, steps = std::move(steps),
                    setup = std::move(setup)](platform::Shell& sh) -> platform::ShellResult {
    if (setup) {
      // A failed setup returns before the steps are queued, so they never run.
      if (auto ok = setup(sh); !ok) return ok;
    }
    // The steps wait inside the loop, so they run from an idle callback, not inside the hook.
    auto* run_steps = new std::function<void()>([this, steps] {
      steps(*shell_);
      shell_->quit();
    });
    // The closure lives on the heap to pass through gpointer, and the destroy notifier frees it
    // once the source is removed. While it runs, GLib does not dispatch the same source again, so
    // waits inside the steps cannot restart them.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        run_steps, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    return {};
  });
  auto status = s.run();
  EXPECT_TRUE(status.has_value()) << (status ? "" : status.error().text);
  return status.value_or(-1);
}

bool ShellHarness::wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    // FALSE keeps the iteration from blocking when no event is ready, so the deadline is still
    // checked; the short sleep avoids a busy loop.
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

void ShellHarness::pump(std::chrono::milliseconds duration) {
  wait_until([] { return false; }, duration);
}

ScriptResult ShellHarness::call(std::string_view label, std::string_view body) {
  // Uses shell_ directly, so shell() or run() must have come first.
  WebKitWebView* view = shell_->web_view(label);
  if (!view) return {false, "no window " + std::string(label)};
  return call(view, body);
}

ScriptResult ShellHarness::call(WebKitWebView* view, std::string_view body) {
  // Owned by the callback as well: an answer may come after the wait has given up.
  struct Pending {
    bool done = false;
    ScriptResult result;
  };
  auto pending = std::make_shared<Pending>();
  const std::string source(body);
  webkit_web_view_call_async_javascript_function(
      view, source.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* object, GAsyncResult* res, gpointer data) {
        // Takes over the heap-held reference, releasing it when the callback returns, even after a
        // timeout.
        std::unique_ptr<std::shared_ptr<Pending>> owner(
            static_cast<std::shared_ptr<Pending>*>(data));
        Pending* p = owner->get();
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(object), res, &error);
        if (value) {
          // The answer is JSON text: true gives "true", while the string 'a' keeps its quotes. An
          // undefined result has no JSON form and yields a null pointer.
          gchar* json = jsc_value_to_json(value, 0);
          p->result = {true, json ? json : "undefined"};
          g_free(json);
          g_object_unref(value);
        } else {
          p->result = {false, error ? error->message : "unknown failure"};
          if (error) g_error_free(error);
        }
        p->done = true;
      },
      new std::shared_ptr<Pending>(pending));
  if (!wait_until([&] { return pending->done; })) return {false, "timed out"};
  return pending->result;
}

bool ShellHarness::open_help_window() {
  return shell().create_window({"help", "help.html", "Help", {980, 720}, {}}).has_value() &&
         wait_for_page("help");
}

bool ShellHarness::wait_for_page(std::string_view label) {
  return wait_until([&] {
    auto r = call(label, "return document.readyState === 'complete' && !!window.__PEL__");
    // A failed call counts as not ready yet and is tried again.
    return r.ok && r.value == "true";
  });
}

std::filesystem::path ShellHarness::screenshot(std::string_view label, std::string_view name) {
  WebKitWebView* view = shell_->web_view(label);
  const auto path =
      std::filesystem::path(PEL_BINARY_DIR) / "screenshots" / (std::string(name) + ".png");
  std::filesystem::create_directories(path.parent_path());
  struct Pending {
    bool done = false;
    std::filesystem::path path;
  };
  auto pending = std::make_shared<Pending>(Pending{false, path});
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* object, GAsyncResult* res, gpointer data) {
        std::unique_ptr<std::shared_ptr<Pending>> owner(
            static_cast<std::shared_ptr<Pending>*>(data));
        if (cairo_surface_t* surface =
                webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(object), res, nullptr)) {
          cairo_surface_write_to_png(surface, (*owner)->path.c_str());
          cairo_surface_destroy(surface);
        }
        (*owner)->done = true;
      },
      new std::shared_ptr<Pending>(pending));
  wait_until([&] { return pending->done; });
  return path;
}

}  // namespace pel::testing
