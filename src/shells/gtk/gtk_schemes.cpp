// The two URI schemes of the web context: the application scheme answers the embedded pages (with a
// content security policy on HTML), the asset scheme answers local files inside the scope the
// program sets, and only to the application's own pages. Lookups, decompression and file checks
// run on worker threads; the answers are given on the main thread.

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
#include "shells/gtk/gtk_core.hpp"

namespace pel::shells {
namespace {

// Work on a GLib worker thread, then `done` on the main thread.
struct Job {
  std::function<void()> work;
  std::function<void()> done;
};

void run_job(Job* job) {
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

struct Answer {
  int status = 200;
  std::string reason = "OK";
  std::string content_type = "text/plain";
  std::string body;                  // used when `file` is null
  base::gobject<GInputStream> file;  // the file's stream
  goffset file_size = -1;
  std::vector<std::pair<std::string, std::string>> headers;
};

void finish(WebKitURISchemeRequest* request, Answer& answer) {
  base::gobject<GInputStream> stream = std::move(answer.file);
  gint64 size = answer.file_size;
  if (!stream) {
    auto* body = new std::string(std::move(answer.body));
    const base::gbytes bytes(g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body));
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

void answer_later(WebKitURISchemeRequest* request, std::function<void(Answer&)> work) {
  auto answer = std::make_shared<Answer>();
  run_job(new Job{[answer, work = std::move(work)] { work(*answer); },
                  [answer, held = base::retain(request)] { finish(held.get(), *answer); }});
}

std::string app_origin() { return std::string(kAppScheme) + "://localhost"; }

void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* core = static_cast<GtkShell::Core*>(data);
  if (const char* path = webkit_uri_scheme_request_get_path(request);
      path != nullptr && std::string_view(path).starts_with(kBodyCallPath)) {
    core->on_body_request(request);
    return;
  }
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  answer_later(request, [core, uri](Answer& a) {
    auto served = core->manifest.assets.serve(uri);
    if (!served) {
      a.status = 404;
      a.reason = "Not Found";
      a.body = "This build holds no pages.";
      return;
    }
    a.content_type = served->content_type;
    a.body = std::move(served->bytes);
    if (a.content_type == "text/html") {
      a.headers.emplace_back(
          "Content-Security-Policy",
          manifest::content_security_policy(core->manifest.assets.page_script_hashes(served->key),
                                            kAssetScheme));
    }
  });
}

// "pel-asset://localhost/%2Fhome%2Fme%2Fa.gif" -> "/home/me/a.gif" (bytes as they are).
std::string asset_path(std::string_view uri) {
  if (auto p = uri.find("://"); p != std::string_view::npos) uri.remove_prefix(p + 3);
  auto slash = uri.find('/');
  uri = slash == std::string_view::npos ? std::string_view{} : uri.substr(slash + 1);
  if (auto cut = uri.find_first_of("?#"); cut != std::string_view::npos) uri = uri.substr(0, cut);
  std::string out;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    const int hi = i + 2 < uri.size() ? base::hex_digit_value(uri[i + 1]) : -1;
    const int lo = i + 2 < uri.size() ? base::hex_digit_value(uri[i + 2]) : -1;
    if (uri[i] == '%' && hi >= 0 && lo >= 0) {
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(uri[i]);
    }
  }
  if (!out.starts_with('/')) out.insert(out.begin(), '/');
  return out;
}

void refuse(Answer& a, int status, const char* reason) {
  a.status = status;
  a.reason = reason;
  a.body = reason;
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* core = static_cast<GtkShell::Core*>(data);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
  const bool from_app_page = page && is_app_page(page);
  const std::string path = asset_path(webkit_uri_scheme_request_get_uri(request));
  answer_later(request, [core, path, from_app_page](Answer& a) {
    a.headers.emplace_back("Access-Control-Allow-Origin", app_origin());
    if (!from_app_page) return refuse(a, 403, "Forbidden");
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::canonical(path, ec);
    if (ec || !std::filesystem::is_regular_file(canonical, ec)) return refuse(a, 404, "Not Found");
    if (!core->options.asset_scope || !core->options.asset_scope(canonical)) {
      return refuse(a, 403, "Forbidden");
    }
    const base::gobject<GFile> file(g_file_new_for_path(canonical.c_str()));
    GFileInputStream* stream = g_file_read(file.get(), nullptr, nullptr);
    if (!stream) return refuse(a, 404, "Not Found");
    a.file = base::gobject<GInputStream>(G_INPUT_STREAM(stream));
    a.file_size = static_cast<goffset>(std::filesystem::file_size(canonical, ec));
    if (ec) a.file_size = -1;
    a.content_type = std::string(manifest::content_type_for(canonical.string()));
  });
}

// The body read on a worker: at most kMaxBodyBytes, or nothing when there is more.
struct ReadBody {
  std::string text;
  bool too_large = false;
  std::string error;  // the stream's own, when reading failed
};

ReadBody read_body(GInputStream* stream) {
  ReadBody read;
  if (stream == nullptr) return read;
  std::vector<char> chunk(std::size_t{1} << 20);
  for (;;) {
    GError* raw = nullptr;
    const gssize n = g_input_stream_read(stream, chunk.data(), chunk.size(), nullptr, &raw);
    if (n < 0) {
      base::gerror error(raw);
      read.error = error ? error->message : "unknown error";
      return read;
    }
    if (n == 0) return read;
    if (read.text.size() + static_cast<std::size_t>(n) > kMaxBodyBytes) {
      std::string().swap(read.text);
      read.too_large = true;
      return read;
    }
    read.text.append(chunk.data(), static_cast<std::size_t>(n));
  }
}

void answer_now(WebKitURISchemeRequest* request, int status, const char* reason, std::string body) {
  Answer a;
  a.status = status;
  a.reason = reason;
  a.body = std::move(body);
  if (status == 200) a.content_type = "application/json";
  if (status == 405) a.headers.emplace_back("Allow", "POST");
  finish(request, a);
}

}  // namespace

// A body call's request. Taken only as a POST from one of our web views showing an application
// page (its Origin, when it names one, the application's), for the call that web view's page has
// reserved and not yet sent, with a body of at most kMaxBodyBytes (and, for a call in parts, a
// body that follows their form and names only texts it carries or the window holds, joined to at
// most kMaxBodyBytes). The command then goes through the same handler as a script message's, with
// the window of the web view. The answer: 200 and the command's JSON value, 422 and its error
// text, any other status a refusal of the request (the command has not run). A call reserved to
// hand texts ahead (BodyCall::hold) is checked alike, runs nothing and is answered 200 and null
// once the window holds its order's texts.
void GtkShell::Core::on_body_request(WebKitURISchemeRequest* request) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method == nullptr || std::string_view(method) != "POST") {
    return answer_now(request, 405, "Method Not Allowed", "Commands are sent as POST requests");
  }
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  WindowRecord* rec = view ? record_of_view(view) : nullptr;
  const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  if (rec == nullptr || page == nullptr || !is_app_page(page) ||
      (origin != nullptr && std::string_view(origin) != app_origin())) {
    platform::log_line(std::string("[Shell] Refused a command request from ") +
                       (page ? page : "an unknown page"));
    return answer_now(request, 403, "Forbidden",
                      "Calls are accepted only from the application's own pages");
  }
  const std::string ticket(
      std::string_view(webkit_uri_scheme_request_get_path(request)).substr(kBodyCallPath.size()));
  if (!rec->body_call || rec->body_call->arriving ||
      std::to_string(rec->body_call->ticket) != ticket) {
    return answer_now(request, 409, "Conflict", "No command waits for this request");
  }
  const goffset declared = headers ? soup_message_headers_get_content_length(headers) : 0;
  if (declared > static_cast<goffset>(kMaxBodyBytes)) {
    end_body_call(*rec);
    return answer_now(request, 413, "Content Too Large", "The command's arguments are too large");
  }
  rec->body_call->arriving = true;
  struct Read {
    base::gobject<GInputStream> stream;
    ReadBody body;
    bool parts = false;
    bool hold = false;
    HeldTexts held;           // the window's, while its parts are joined
    std::string parts_error;  // why the parts could not be joined
  };
  auto read = std::make_shared<Read>();
  read->stream = base::gobject<GInputStream>(webkit_uri_scheme_request_get_http_body(request));
  read->parts = rec->body_call->parts;
  read->hold = rec->body_call->hold;
  if (read->parts) std::swap(read->held, rec->held_texts);
  run_job(new Job{
      [read] {
        read->body = read_body(read->stream.get());
        if (!read->parts || read->body.too_large || !read->body.error.empty()) return;
        if (read->hold) {
          // Only the texts are kept: no command runs, so the text is not made.
          auto kept = hold_body_parts(read->body.text, read->held, kMaxBodyBytes);
          if (!kept) read->parts_error = std::move(kept.error());
          std::string().swap(read->body.text);
          return;
        }
        auto joined = join_body_parts(read->body.text, read->held, kMaxBodyBytes);
        if (joined) {
          read->body.text = std::move(*joined);
        } else {
          read->parts_error = std::move(joined.error());
          std::string().swap(read->body.text);
        }
      },
      [this, read, held = base::retain(request), label = rec->label,
       number = rec->body_call->ticket] {
        // A page loaded meanwhile has its own tickets and holds no texts yet.
        WindowRecord* r = record(label);
        if (r == nullptr || !r->body_call || r->body_call->ticket != number) {
          return answer_now(held.get(), 409, "Conflict", "The calling page is gone");
        }
        if (read->body.too_large || !read->body.error.empty()) {
          end_body_call(*r);
          if (read->body.too_large) {
            return answer_now(held.get(), 413, "Content Too Large",
                              "The command's arguments are too large");
          }
          return answer_now(held.get(), 400, "Bad Request",
                            "The command's arguments could not be read: " + read->body.error);
        }
        if (!read->parts_error.empty()) {
          // Nothing runs, and the window holds no texts: the page sends every text next time.
          platform::log_line("[Shell] Refused a page's " + r->body_call->command +
                             " call: " + read->parts_error);
          end_body_call(*r);
          return answer_now(held.get(), 400, "Bad Request",
                            "The command's arguments could not be read: " + read->parts_error);
        }
        // Kept whatever the command answers: the page counts them held once the body has come.
        if (read->parts) r->held_texts = std::move(read->held);
        if (read->hold) {
          end_body_call(*r);
          return answer_now(held.get(), 200, "OK", "null");
        }
        platform::Invocation invocation{
            r->body_call->command,
            platform::RequestBody{platform::RequestBody::Kind::Json, std::move(read->body.text)},
            label,
            platform::Responder([weak = weak_from_this(), held](platform::CommandAnswer a) mutable {
              auto core = weak.lock();
              if (!core) return;
              // The request goes with the task, to be let go of on the main thread (see the
              // script message's answer in gtk_bridge.cpp).
              core->post([held = std::move(held), a = std::move(a)](bool run) {
                if (!run) return;
                answer_now(held.get(), a.ok ? 200 : 422, a.ok ? "OK" : "Command Failed", a.body);
              });
            })};
        const std::string command = invocation.command;
        if (!command_handler || !command_handler(shell, invocation)) {
          invocation.responder.reject("Command " + command + " not found");
        }
        if (WindowRecord* again = record(label)) end_body_call(*again);
      }});
}

void GtkShell::Core::register_schemes() {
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
