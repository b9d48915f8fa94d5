// Body calls (gtk_body_calls.hpp): a page's place for a command, the calls held back behind it,
// the POST of its body (checked, read and, in parts, joined on a worker) and its dispatch.

#include "shells/gtk/gtk_body_calls.hpp"

#include <libsoup/soup.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/gobject.hpp"
#include "platform/log.hpp"
#include "shells/gtk/gtk_bridge.hpp"
#include "shells/gtk/gtk_hooks.hpp"
#include "shells/gtk/gtk_page_body_calls.hpp"
#include "shells/gtk/gtk_queue.hpp"
#include "shells/gtk/gtk_schemes.hpp"
#include "shells/gtk/gtk_windows.hpp"

namespace pel::shells {
namespace {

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

// Lets a window whose page has gone go once a body it was reading is through.
struct ClosesIfDone {
  ClosesIfDone(Windows& windows, std::string label) : windows(windows), label(std::move(label)) {}
  Windows& windows;
  std::string label;
  ClosesIfDone(const ClosesIfDone&) = delete;
  ClosesIfDone& operator=(const ClosesIfDone&) = delete;
  ~ClosesIfDone() { windows.close_if_done(label); }
};

void answer_now(WebKitURISchemeRequest* request, int status, const char* reason, std::string body) {
  SchemeAnswer a;
  a.status = status;
  a.reason = reason;
  a.body = std::move(body);
  if (status == 200) a.content_type = "application/json";
  if (status == 405) a.headers.emplace_back("Allow", "POST");
  finish_request(request, a);
}

}  // namespace

bool BodyCalls::hold_back(WindowRecord& rec, JSCValue* message, WebKitScriptMessageReply* reply) {
  if (!rec.calls.body_call) return false;
  rec.calls.held_calls.push_back(
      {base::retain(message),
       base::handle<WebKitScriptMessageReply, webkit_script_message_reply_unref>(
           webkit_script_message_reply_ref(reply))});
  return true;
}

platform::CommandAnswer BodyCalls::begin(WindowRecord& rec, std::string command, bool parts,
                                         bool hold) {
  if (hold && !parts) return {false, "A call that hands texts ahead comes in parts"};
  const std::uint64_t ticket = ++next_ticket;
  rec.calls.body_call = BodyCall{ticket, std::move(command), parts, hold, false};
  windows.after_seconds(kBodyCallWaitSeconds, rec.label, [this, ticket](WindowRecord& r) {
    if (r.calls.body_call && r.calls.body_call->ticket == ticket && !r.calls.body_call->arriving) {
      platform::log_line("[Shell] A page's " + r.calls.body_call->command +
                         " call never sent its body; the calls after it go on");
      end(r);
    }
  });
  const nlohmann::json answer = {
      {"url", app_origin() + std::string(kBodyCallPath) + std::to_string(ticket)},
      {"ticket", ticket}};
  return {true, answer.dump()};
}

void BodyCalls::cancel(WindowRecord& rec, std::string_view ticket) {
  if (rec.calls.body_call && !rec.calls.body_call->arriving &&
      std::to_string(rec.calls.body_call->ticket) == ticket)
    end(rec);
}

void BodyCalls::end(WindowRecord& rec) {
  rec.calls.body_call.reset();
  const std::string label = rec.label;
  for (WindowRecord* r = &rec; r != nullptr && !r->calls.body_call && !r->calls.held_calls.empty();
       r = windows.record(label)) {
    HeldCall call = std::move(r->calls.held_calls.front());
    r->calls.held_calls.pop_front();
    bridge.on_script_message(r->view, call.message.get(), call.reply.get());
  }
}

void BodyCalls::page_left(WindowRecord& rec) {
  // The calls of the page that goes are answered no more.
  rec.calls = PageBodyCalls();
}

// A body call's request. Taken only as a POST from one of our web views showing an application
// page (its Origin, when it names one, the application's), for the call that web view's page has
// reserved and not yet sent, with a body of at most kMaxBodyBytes (and, for a call in parts, a
// body that follows their form and names only texts it carries or the window holds, joined to at
// most kMaxBodyBytes). The command then goes through the same handler as a script message's, with
// the window of the web view. The answer: 200 and the command's JSON value, 422 and its error
// text, any other status a refusal of the request (the command has not run). A call reserved to
// hand texts ahead (BodyCall::hold) is checked alike, runs nothing and is answered 200 and null
// once the window holds its order's texts.
void BodyCalls::on_request(WebKitURISchemeRequest* request) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method == nullptr || std::string_view(method) != "POST") {
    return answer_now(request, 405, "Method Not Allowed", "Commands are sent as POST requests");
  }
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  WindowRecord* rec = view ? windows.record_of_view(view) : nullptr;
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
  if (!rec->calls.body_call || rec->calls.body_call->arriving ||
      std::to_string(rec->calls.body_call->ticket) != ticket) {
    return answer_now(request, 409, "Conflict", "No command waits for this request");
  }
  const goffset declared = headers ? soup_message_headers_get_content_length(headers) : 0;
  if (declared > static_cast<goffset>(kMaxBodyBytes)) {
    end(*rec);
    return answer_now(request, 413, "Content Too Large", "The command's arguments are too large");
  }
  rec->calls.body_call->arriving = true;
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
  read->parts = rec->calls.body_call->parts;
  read->hold = rec->calls.body_call->hold;
  if (read->parts) std::swap(read->held, rec->calls.held_texts);
  run_on_worker(
      [read] {
        read->body = read_body(read->stream.get());
        if (!read->parts || read->body.too_large || !read->body.error.empty()) return;
        // A hold keeps only the texts: no command runs, so the text is not made.
        auto taken = take_body_parts(read->body.text, read->hold, read->held, kMaxBodyBytes);
        std::string().swap(read->body.text);
        if (!taken) {
          read->parts_error = std::move(taken.error());
        } else if (*taken) {
          read->body.text = std::move(**taken);
        }
      },
      [this, read, held = base::retain(request), label = rec->label,
       number = rec->calls.body_call->ticket] {
        // However the body ends, a window whose page has gone may go once it is through.
        const ClosesIfDone closes{windows, label};
        // A page loaded meanwhile has its own tickets and holds no texts yet.
        WindowRecord* r = windows.record(label);
        if (r == nullptr || !r->calls.body_call || r->calls.body_call->ticket != number) {
          return answer_now(held.get(), 409, "Conflict", "The calling page is gone");
        }
        if (read->body.too_large || !read->body.error.empty()) {
          end(*r);
          if (read->body.too_large) {
            return answer_now(held.get(), 413, "Content Too Large",
                              "The command's arguments are too large");
          }
          return answer_now(held.get(), 400, "Bad Request",
                            "The command's arguments could not be read: " + read->body.error);
        }
        if (!read->parts_error.empty()) {
          // Nothing runs, and the window holds no texts: the page sends every text next time.
          platform::log_line("[Shell] Refused a page's " + r->calls.body_call->command +
                             " call: " + read->parts_error);
          end(*r);
          return answer_now(held.get(), 400, "Bad Request",
                            "The command's arguments could not be read: " + read->parts_error);
        }
        // Kept whatever the command answers: the page counts them held once the body has come.
        if (read->parts) r->calls.held_texts = std::move(read->held);
        if (read->hold) {
          end(*r);
          return answer_now(held.get(), 200, "OK", "null");
        }
        platform::Invocation invocation{
            r->calls.body_call->command,
            platform::RequestBody{platform::RequestBody::Kind::Json, std::move(read->body.text)},
            label,
            platform::Responder(
                [weak = lifetime.weak(*this), held,
                 running = windows.command_started(label)](platform::CommandAnswer a) mutable {
                  if (auto calls = weak.lock()) {
                    // The request goes with the task, to be let go of on the main thread (see the
                    // script message's answer in gtk_bridge.cpp).
                    calls->main.post([held = std::move(held), a = std::move(a)](bool run) mutable {
                      if (!run) return;
                      answer_now(held.get(), a.ok ? 200 : 422, a.ok ? "OK" : "Command Failed",
                                 std::move(a.body));
                    });
                  }
                  running.reset();  // the handler's work is done
                })};
        const std::string command = invocation.command;
        if (!hooks.command || !hooks.command(hooks.shell, invocation)) {
          invocation.responder.reject("Command " + command + " not found");
        }
        if (WindowRecord* again = windows.record(label)) end(*again);
      });
}

}  // namespace pel::shells
