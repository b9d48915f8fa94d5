// The two URI schemes of the web context: the application scheme answers the embedded pages (with a
// content security policy on HTML) and hands the body calls their requests, the asset scheme
// answers local files inside the scope the program sets, and only to the application's own pages.
// Lookups, decompression and file checks run on worker threads; the answers are given on the main
// thread.

#include "shells/gtk/gtk_schemes.hpp"

#include <libsoup/soup.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/ascii.hpp"
#include "manifest/assets.hpp"
#include "platform/log.hpp"
#include "shells/gtk/gtk_body_calls.hpp"
#include "shells/gtk/gtk_windows.hpp"

namespace pel::shells {
namespace {

struct Job {
  std::function<void()> work;
  std::function<void()> done;
};

}  // namespace

// Runs `work` on a pool thread and then `done` on the main loop, because GTask reports back to the
// context it was created in. It must therefore be called on the main thread. The task owns the job
// and frees both functions with it.
void run_on_worker(std::function<void()> work, std::function<void()> done) {
  auto* job = new Job{std::move(work), std::move(done)};
  const base::gobject<GTask> task(g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        static_cast<Job*>(g_task_get_task_data(G_TASK(result)))->done();
      },
      nullptr));
  g_task_set_task_data(task.get(), job, [](gpointer p) { delete static_cast<Job*>(p); });
  g_task_run_in_thread(task.get(), [](GTask* t, gpointer, gpointer data, GCancellable*) {
    static_cast<Job*>(data)->work();
    g_task_return_boolean(t, TRUE);
  });
}

// Sends the file stream if the answer has one, else the body from memory. Stream and body are
// moved out, so an answer can be used only once.
void finish_request(WebKitURISchemeRequest* request, SchemeAnswer& answer) {
  base::gobject<GInputStream> stream = std::move(answer.file);
  gint64 size = answer.file_size;
  if (!stream) {
    const base::gbytes bytes = base::bytes_of(std::move(answer.body));
    size = static_cast<gint64>(g_bytes_get_size(bytes.get()));
    stream = base::gobject<GInputStream>(g_memory_input_stream_new_from_bytes(bytes.get()));
  }
  const base::gobject<WebKitURISchemeResponse> owned_response(
      webkit_uri_scheme_response_new(stream.get(), size));
  WebKitURISchemeResponse* response = owned_response.get();
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status),
                                        answer.reason.c_str());
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
  for (const auto& [name, value] : answer.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
}

namespace {

// Both functions share one answer: the worker fills it, then the main thread sends it. The request
// is retained because the scheme handler returns long before the reply is ready.
void answer_later(WebKitURISchemeRequest* request, std::function<void(SchemeAnswer&)> work) {
  auto answer = std::make_shared<SchemeAnswer>();
  run_on_worker([answer, work = std::move(work)] { work(*answer); },
                [answer, held = base::retain(request)] { finish_request(held.get(), *answer); });
}

void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* schemes = static_cast<Schemes*>(data);
  // Body calls are passed on directly on the main thread; everything else is looked up on a
  // worker.
  if (const char* path = webkit_uri_scheme_request_get_path(request);
      path != nullptr && std::string_view(path).starts_with(kBodyCallPath)) {
    schemes->body_calls.on_request(request);
    return;
  }
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  answer_later(request, [schemes, uri](SchemeAnswer& a) {
    auto served = schemes->manifest.assets.serve(uri);
    if (!served) {
      a.status = 404;
      a.reason = "Not Found";
      a.body = "This build holds no pages.";
      return;
    }
    a.content_type = served->content_type;
    a.body = std::move(served->bytes);
    // The policy is built per page, since it carries the hashes of that page's own scripts; other
    // content types go out without one.
    if (a.content_type == "text/html") {
      a.headers.emplace_back(
          "Content-Security-Policy",
          manifest::content_security_policy(
              schemes->manifest.assets.page_script_hashes(served->key), kAssetScheme));
    }
  });
}

// "pel-asset://localhost/%2Fhome%2Fme%2Fa.gif" -> "/home/me/a.gif" (bytes as they are).
std::string asset_path(std::string_view uri) {
  if (auto p = uri.find("://"); p != std::string_view::npos) uri.remove_prefix(p + 3);
  auto slash = uri.find('/');
  uri = slash == std::string_view::npos ? std::string_view{} : uri.substr(slash + 1);
  // The query and fragment are cut before decoding, so a "%3F" or "%23" that belongs to a file
  // name is kept.
  if (auto cut = uri.find_first_of("?#"); cut != std::string_view::npos) uri = uri.substr(0, cut);
  std::string out;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    // An escape needs two hex digits after the "%": "%2F" gives 2 * 16 + 15 = 47, a slash. An
    // incomplete or malformed one is copied as it stands.
    const int hi = i + 2 < uri.size() ? base::hex_digit_value(uri[i + 1]) : -1;
    const int lo = i + 2 < uri.size() ? base::hex_digit_value(uri[i + 2]) : -1;
    if (uri[i] == '%' && hi >= 0 && lo >= 0) {
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(uri[i]);
    }
  }
  // Makes the path absolute, so it never depends on the working directory: "home/me" becomes
  // "/home/me", and an address without a path gives "/".
  if (!out.starts_with('/')) out.insert(out.begin(), '/');
  return out;
}

void refuse(SchemeAnswer& a, int status, const char* reason) {
  a.status = status;
  a.reason = reason;
  a.body = reason;
}

// What has to be asked of the web view is read here on the main thread; the worker gets only
// copies. A request without a view or page address counts as foreign and is refused.
void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* schemes = static_cast<Schemes*>(data);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
  const bool from_app_page = page && is_app_page(page);
  const std::string path = asset_path(webkit_uri_scheme_request_get_uri(request));
  answer_later(request, [schemes, path, from_app_page](SchemeAnswer& a) {
    // Added before any check, so that refusals carry the header too and the page can read their
    // status.
    a.headers.emplace_back("Access-Control-Allow-Origin", app_origin());
    if (!from_app_page) return refuse(a, 403, "Forbidden");
    std::error_code ec;
    // Resolves symbolic links and ".." first, so the scope is asked about the file's real
    // location, and that same path is opened below. A path that does not exist fails here and
    // gives 404.
    const std::filesystem::path canonical = std::filesystem::canonical(path, ec);
    if (ec || !std::filesystem::is_regular_file(canonical, ec)) return refuse(a, 404, "Not Found");
    // Without a scope function no file is served at all.
    if (!schemes->options.asset_scope || !schemes->options.asset_scope(canonical)) {
      return refuse(a, 403, "Forbidden");
    }
    const base::gobject<GFile> file(g_file_new_for_path(canonical.c_str()));
    GFileInputStream* stream = g_file_read(file.get(), nullptr, nullptr);
    if (!stream) return refuse(a, 404, "Not Found");
    a.file = base::gobject<GInputStream>(G_INPUT_STREAM(stream));
    a.file_size = static_cast<goffset>(std::filesystem::file_size(canonical, ec));
    // A length of -1 tells WebKit that the size is unknown; the file is still sent.
    if (ec) a.file_size = -1;
    a.content_type = std::string(manifest::content_type_for(canonical.string()));
  });
}

}  // namespace

// The handlers get `this` as a bare pointer, so the object must outlive the requests of this
// context. Being registered as secure keeps the schemes from being treated as insecure content,
// and CORS lets application pages fetch from the asset scheme, which is a different origin.
void Schemes::register_on(WebKitWebContext* context) {
  const std::string app(kAppScheme), asset(kAssetScheme);
  webkit_web_context_register_uri_scheme(context, app.c_str(), on_app_request, this, nullptr);
  webkit_web_context_register_uri_scheme(context, asset.c_str(), on_asset_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const std::string& scheme : {app, asset}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }
}

}  // namespace pel::shells
