// The native side of the page bridge: every message of window.__PEL__ arrives here, on the main
// thread. The calling window is the web view that sent the message (never a field of it), calls
// are accepted only from the application's own pages, and the shell's own page functions are
// checked against the manifest's grants.

#include "shells/gtk/gtk_bridge.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "base/ascii.hpp"
#include "base/gobject.hpp"
#include "json/reader.hpp"
#include "json/script_literal.hpp"
#include "manifest/manifest.hpp"
#include "platform/log.hpp"
#include "platform/runtime.hpp"
#include "shells/gtk/gtk_answer_parts.hpp"
#include "shells/gtk/gtk_body_calls.hpp"
#include "shells/gtk/gtk_hooks.hpp"
#include "shells/gtk/gtk_queue.hpp"
#include "shells/gtk/gtk_windows.hpp"

namespace pel::shells {
namespace {

namespace fn = manifest::functions;

// A pending page call: its reply and the script context the answer is made in.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(base::retain(context)) {}

  void send(platform::CommandAnswer answer) {
    send_bytes(base::bytes_of(bridge_answer(std::move(answer))).get());
  }

  // The text as it is. From bytes, so a text holding a NUL character reaches the page whole; the
  // bytes are the answer's own buffer, so a library's answer is not copied once more on its way.
  void send_bytes(GBytes* bytes) {
    const base::gobject<JSCValue> value(jsc_value_new_string_from_bytes(context_.get(), bytes));
    webkit_script_message_reply_return_value(reply_.get(), value.get());
  }

  // The page's call rejects with `text`.
  void refuse(const std::string& text) {
    webkit_script_message_reply_return_error_message(reply_.get(), text.c_str());
  }

 private:
  base::handle<WebKitScriptMessageReply, webkit_script_message_reply_unref> reply_;
  base::gobject<JSCContext> context_;
};

// A command's answer to the page of window `label`: a long one is held in parts, and the reply
// is "2" + {"ticket", "parts"} for the page to ask for them ("answer-part"), which it does within
// kAnswerPartsWaitSeconds.
void answer_command(Bridge& bridge, PendingReply& pending, const std::string& label,
                    platform::CommandAnswer answer) {
  WindowRecord* rec = bridge.windows.record(label);
  if (rec == nullptr || !answer.ok || answer.body.size() < kAnswerPartBytes) {
    return pending.send(std::move(answer));
  }
  const HeldAnswers::Held held = rec->calls.answers.hold(bridge_answer(std::move(answer)));
  bridge.windows.after_seconds(
      kAnswerPartsWaitSeconds, label,
      [ticket = held.ticket](WindowRecord& r) { r.calls.answers.drop(ticket); });
  const nlohmann::json reply = {{"ticket", std::to_string(held.ticket)}, {"parts", held.parts}};
  pending.send_bytes(base::bytes_of("2" + reply.dump()).get());
}

// Replaces each lone UTF-16 surrogate by U+FFFD. Run in the reply's script context (the
// program's side of the message, which page scripts cannot reach).
constexpr const char* kWellFormed = R"js((function (s) {
  if (typeof s.toWellFormed === 'function') return s.toWellFormed();
  return s.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD');
}))js";

// A page string as UTF-8, without loss: the engine's own conversion stops at a lone surrogate
// and at a NUL character, so the text is made well-formed first and taken as bytes.
std::string page_text(JSCValue* value) {
  JSCContext* context = jsc_value_get_context(value);
  const base::gobject<JSCValue> convert(jsc_context_evaluate(context, kWellFormed, -1));
  base::gobject<JSCValue> fixed;
  if (convert && jsc_value_is_function(convert.get())) {
    fixed.reset(jsc_value_function_call(convert.get(), JSC_TYPE_VALUE, value, G_TYPE_NONE));
  }
  if (jsc_context_get_exception(context) != nullptr) jsc_context_clear_exception(context);
  JSCValue* text = fixed && jsc_value_is_string(fixed.get()) ? fixed.get() : value;
  const base::gbytes bytes(jsc_value_to_string_as_bytes(text));
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return std::string(data ? data : "", size);
}

std::optional<std::string> string_property(JSCValue* object, const char* name) {
  if (!jsc_value_is_object(object)) return std::nullopt;
  const base::gobject<JSCValue> value(jsc_value_object_get_property(object, name));
  if (!value || !jsc_value_is_string(value.get())) return std::nullopt;
  return page_text(value.get());
}

bool bool_property(JSCValue* object, const char* name) {
  if (!jsc_value_is_object(object)) return false;
  const base::gobject<JSCValue> value(jsc_value_object_get_property(object, name));
  return jsc_value_to_boolean(value.get());
}

std::string valid_utf8(const char* text) {
  base::gchars valid(g_utf8_make_valid(text, -1));
  return valid.get();
}

// The shell's open function takes web and mail addresses only, never files or other schemes.
bool openable_url(const std::string& url) {
  const std::string low = base::ascii_lower(url);
  return low.starts_with("https://") || low.starts_with("http://") || low.starts_with("mailto:");
}

// A page's dialog request, read from its options.
struct DialogRequest {
  bool save = false;
  bool directory = false;
  bool multiple = false;
  std::string title;
  std::string default_path;  // "" when the page names none
  nlohmann::json filters;    // [{name, extensions: [...]}, ...]

  // Without a place to start, GTK opens on "Recent", which is empty for a new user; pickers start
  // in the home folder or, for folders, where the user added one last.
  bool needs_start_folder() const {
    return !save &&
           (default_path.empty() || !g_file_test(default_path.c_str(), G_FILE_TEST_EXISTS));
  }
};

DialogRequest read_dialog_request(const std::string& op, const std::string& options_text) {
  auto parsed = json::parse_value(options_text);
  const nlohmann::json options =
      parsed && parsed->is_object() ? std::move(*parsed) : nlohmann::json::object();
  auto text = [&](const char* key) {
    auto it = options.find(key);
    return it != options.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  auto flag = [&](const char* key) {
    auto it = options.find(key);
    return it != options.end() && it->is_boolean() && it->get<bool>();
  };
  DialogRequest r;
  r.save = op == "save";
  r.directory = !r.save && flag("directory");
  r.multiple = !r.save && flag("multiple");
  r.title = text("title");
  r.default_path = text("defaultPath");
  if (auto it = options.find("filters"); it != options.end() && it->is_array()) r.filters = *it;
  return r;
}

// `start_folder`: where the dialog opens when the request needs one (see needs_start_folder).
void show_dialog(GtkWindow* parent, const DialogRequest& r, const std::string& start_folder,
                 std::shared_ptr<PendingReply> pending) {
  const GtkFileChooserAction action = r.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : r.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      r.title.empty() ? nullptr : r.title.c_str(), parent, action, nullptr, nullptr);
  auto* fc = GTK_FILE_CHOOSER(chooser);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_file_chooser_set_select_multiple(fc, r.multiple);
  if (r.save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  if (r.needs_start_folder()) {
    gtk_file_chooser_set_current_folder(fc, start_folder.c_str());
  } else if (const std::string& path = r.default_path; !path.empty()) {
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(fc, path.c_str());
    } else if (r.save) {
      base::gchars dir(g_path_get_dirname(path.c_str()));
      base::gchars name(g_path_get_basename(path.c_str()));
      gtk_file_chooser_set_current_folder(fc, dir.get());
      gtk_file_chooser_set_current_name(fc, name.get());
    } else {
      gtk_file_chooser_set_filename(fc, path.c_str());
    }
  }
  if (r.filters.is_array()) {
    for (const auto& f : r.filters) {
      if (!f.is_object()) continue;
      GtkFileFilter* filter = gtk_file_filter_new();
      if (auto name = f.find("name"); name != f.end() && name->is_string()) {
        gtk_file_filter_set_name(filter, name->get<std::string>().c_str());
      }
      if (auto exts = f.find("extensions"); exts != f.end() && exts->is_array()) {
        for (const auto& e : *exts) {
          if (e.is_string())
            gtk_file_filter_add_pattern(filter, ("*." + e.get<std::string>()).c_str());
        }
      }
      gtk_file_chooser_add_filter(fc, filter);  // takes the floating reference
    }
  }
  struct Pending {
    std::shared_ptr<PendingReply> reply;
    bool multiple;
  };
  g_signal_connect_data(
      chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        nlohmann::json answer = nullptr;
        if (response == GTK_RESPONSE_ACCEPT) {
          GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
          nlohmann::json paths = nlohmann::json::array();
          for (GSList* f = files; f; f = f->next) {
            paths.push_back(valid_utf8(static_cast<const char*>(f->data)));
          }
          g_slist_free_full(files, g_free);
          if (p->multiple) {
            answer = paths;
          } else if (!paths.empty()) {
            answer = paths[0];
          }
        }
        p->reply->send({true, answer.dump()});
        // The reference the dialog was made with, dropped once it has answered.
        const base::gobject<GtkNativeDialog> done(dialog);
      }),
      new Pending{std::move(pending), r.multiple},
      +[](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

std::string home_folder() { return g_get_home_dir(); }

// A page call that the manifest grants, as its function runs it once the grant is checked.
struct PageCall {
  Bridge& bridge;
  WindowRecord& rec;  // the calling window
  JSCValue* message;
  const std::string& op;  // the operation the message names (window and dialog calls)
  const std::shared_ptr<PendingReply>& pending;
};

void start_listening(const PageCall& c) {
  ++c.rec.listening[string_property(c.message, "event").value_or("")];
  c.pending->send({true, "null"});
}

void stop_listening(const PageCall& c) {
  const std::string event = string_property(c.message, "event").value_or("");
  if (auto it = c.rec.listening.find(event); it != c.rec.listening.end()) {
    if (--it->second <= 0) c.rec.listening.erase(it);
  }
  c.pending->send({true, "null"});
}

void answer_version(const PageCall& c) {
  c.pending->send({true, json::script_string_literal(c.bridge.manifest.version.to_string())});
}

void close_window(const PageCall& c) {
  c.pending->send({true, "null"});
  c.rec.closing = false;  // from a page that held a close back: it is done
  c.bridge.windows.request_close(c.rec, /*defer=*/true);
}

void show_window(const PageCall& c) {
  gtk_widget_show(GTK_WIDGET(c.rec.window));
  gtk_window_present(c.rec.window);
  c.pending->send({true, "null"});
}

void start_moving(const PageCall& c) {
  c.bridge.windows.begin_move(c.rec);
  c.pending->send({true, "null"});
}

void toggle_maximized(const PageCall& c) {
  c.bridge.windows.toggle_maximize(c.rec);
  c.pending->send({true, "null"});
}

void open_dialog(const PageCall& c) {
  Bridge& bridge = c.bridge;
  const DialogRequest request =
      read_dialog_request(c.op, string_property(c.message, "options").value_or("{}"));
  if (!request.needs_start_folder() || !request.directory || !bridge.options.dialog_start_folder) {
    show_dialog(c.rec.window, request, home_folder(), c.pending);
    return;
  }
  // The start folder comes from the library, whose lock a long task may hold: it is looked up
  // on a worker, and the dialog opens on the main thread once it is known. Only the id goes
  // between the threads; the reply stays on the main thread.
  const std::uint64_t id = ++bridge.next_dialog_id;
  bridge.dialogs_waiting.emplace(
      id, [&bridge, label = c.rec.label, request, pending = c.pending](const std::string& folder) {
        if (WindowRecord* parent = bridge.windows.record(label)) {
          show_dialog(parent->window, request, folder, pending);
        } else {
          pending->send({false, "the calling window is closed"});
        }
      });
  platform::spawn(
      [weak = bridge.lifetime.weak(bridge), id, find = bridge.options.dialog_start_folder] {
        std::string folder;
        if (const auto found = find(); found && g_file_test(found->c_str(), G_FILE_TEST_IS_DIR))
          folder = found->string();
        if (folder.empty()) folder = home_folder();
        if (auto bridge = weak.lock()) {
          bridge->main.post([weak, id, folder](bool run) {
            auto c = weak.lock();
            if (!run || !c) return;
            auto waiting = c->dialogs_waiting.extract(id);
            if (!waiting.empty()) waiting.mapped()(folder);
          });
        }
      });
}

void open_url(const PageCall& c) {
  const std::string url = string_property(c.message, "url").value_or("");
  if (!openable_url(url)) {
    c.pending->send({false, "Only web and mail addresses can be opened"});
    return;
  }
  GError* raw = nullptr;
  if (!gtk_show_uri_on_window(c.rec.window, url.c_str(), GDK_CURRENT_TIME, &raw)) {
    base::gerror error(raw);
    c.pending->send({false, std::string("Failed to open the address: ") + error->message});
    return;
  }
  c.pending->send({true, "null"});
}

// The page calls that the manifest grants: a message's kind (and, for some, its operation), the
// function the grants name, and what runs once it is granted.
struct PageFunction {
  std::string_view kind;
  std::string_view op;        // empty: any operation, the message names none
  std::string_view function;  // as the manifest's grants list it
  void (*run)(const PageCall&);
};

constexpr PageFunction kPageFunctions[] = {
    {"listen", "", fn::kEventListen, start_listening},
    {"unlisten", "", fn::kEventUnlisten, stop_listening},
    {"version", "", fn::kAppVersion, answer_version},
    {"window", "close", fn::kWindowClose, close_window},
    {"window", "show", fn::kWindowShow, show_window},
    {"window", "start-dragging", fn::kWindowStartDragging, start_moving},
    {"window", "toggle-maximize", fn::kWindowToggleMaximize, toggle_maximized},
    {"dialog", "open", fn::kDialogOpen, open_dialog},
    {"dialog", "save", fn::kDialogSave, open_dialog},
    {"open-url", "", fn::kShellOpen, open_url},
};

}  // namespace

std::string bridge_answer(platform::CommandAnswer answer) {
  // The mark goes in front within the body's own buffer: one move of its bytes, and a new buffer
  // only when it has no byte to spare.
  std::string text = std::move(answer.body);
  text.insert(text.begin(), answer.ok ? '1' : '0');
  return text;
}

void Bridge::on_script_message(WebKitWebView* view, JSCValue* message,
                               WebKitScriptMessageReply* reply) {
  const std::string kind = string_property(message, "kind").value_or("");
  WindowRecord* rec = windows.record_of_view(view);
  // Commands called after a body call wait for it to be dispatched.
  if (rec && (kind == "invoke" || kind == "body-begin") &&
      body_calls.hold_back(*rec, message, reply))
    return;
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  if (!rec) {
    pending->send({false, "the calling window is closed"});
    return;
  }
  const char* uri = webkit_web_view_get_uri(view);
  const bool local = uri != nullptr && is_app_page(uri);
  if (!local) {
    platform::log_line(std::string("[Shell] Refused a page call from ") +
                       (uri ? uri : "an unknown page"));
    pending->send({false, "Calls are accepted only from the application's own pages"});
    return;
  }
  const std::string label = rec->label;

  if (kind == "invoke") {
    const std::string command = string_property(message, "cmd").value_or("");
    platform::Invocation invocation{
        command,
        platform::RequestBody{platform::RequestBody::Kind::Json,
                              string_property(message, "args").value_or("{}")},
        label,
        platform::Responder(
            [weak = lifetime.weak(*this), pending, label,
             running = windows.command_started(label)](platform::CommandAnswer a) mutable {
              if (auto bridge = weak.lock()) {
                // The reply and its script context go with the task: a command answers on its
                // own thread, and they must be let go of on the main one, where the task runs.
                bridge->main.post([weak, pending = std::move(pending), label,
                                   a = std::move(a)](bool run) mutable {
                  if (auto alive = weak.lock(); run && alive) {
                    answer_command(*alive, *pending, label, std::move(a));
                  }
                });
              }
              running.reset();  // the handler's work is done
            })};
    if (!hooks.command || !hooks.command(hooks.shell, invocation)) {
      invocation.responder.reject("Command " + command + " not found");
    }
    return;
  }

  if (kind == "answer-part") {  // a part of a long answer (answer_command)
    const std::string ticket = string_property(message, "ticket").value_or("");
    const std::string index = string_property(message, "index").value_or("");
    std::uint64_t t = 0;
    std::size_t i = 0;
    const auto parsed = [](const std::string& text, auto& number) {
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
      return error == std::errc() && end == text.data() + text.size() && !text.empty();
    };
    const base::gbytes part =
        parsed(ticket, t) && parsed(index, i) ? rec->calls.answers.take(t, i) : base::gbytes();
    if (part) return pending->send_bytes(part.get());
    return pending->refuse("The answer is no longer there to take");
  }

  // A command whose arguments the page posts as a request body: it takes its place now and is
  // answered on its request (see BodyCalls::on_request).
  if (kind == "body-begin") {
    pending->send(body_calls.begin(*rec, string_property(message, "cmd").value_or(""),
                                   bool_property(message, "parts"),
                                   bool_property(message, "hold")));
    return;
  }
  if (kind == "body-cancel") {  // the page gave up sending the body
    pending->send({true, "null"});
    body_calls.cancel(*rec, string_property(message, "ticket").value_or(""));
    return;
  }

  if (kind == "close-handled") {  // the page's close listeners have run
    if (rec->close_pending) {
      rec->close_pending = false;
      if (!bool_property(message, "prevented")) {
        pending->send({true, "null"});
        windows.destroy_later(label);
        return;
      }
      rec->closing = true;  // the page closes the window itself once done
    }
    pending->send({true, "null"});
    return;
  }

  if (kind == "close-withdrawn") {  // the page's user stays: the close it held is taken back
    windows.withdraw_close(*rec);
    pending->send({true, "null"});
    return;
  }

  const std::string op = string_property(message, "op").value_or("");
  const PageFunction* call = std::ranges::find_if(kPageFunctions, [&](const PageFunction& f) {
    return f.kind == kind && (f.op.empty() || f.op == op);
  });
  if (call == std::ranges::end(kPageFunctions)) {
    pending->send({false, "Unknown page call " + kind});
    return;
  }
  if (!manifest.grants.allows(call->function, label, local)) {
    pending->send({false, std::string(call->function) + " not allowed on window " + label});
    return;
  }
  call->run({*this, *rec, message, op, pending});
}

}  // namespace pel::shells
