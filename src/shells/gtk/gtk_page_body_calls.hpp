#pragma once
// The calls of one window's page that last beyond a message: its body calls, which the body
// calls (gtk_body_calls.hpp) work on, and its answers in parts, which the bridge hands over. The
// window record keeps them; they go with the page. Main thread only.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "base/gobject.hpp"
#include "shells/gtk/gtk_answer_parts.hpp"
#include "shells/parts/body_parts.hpp"

namespace pel::shells {

// A page call held back until the command before it has been dispatched (see BodyCall).
struct HeldCall {
  base::gobject<JSCValue> message;
  base::handle<WebKitScriptMessageReply, webkit_script_message_reply_unref> reply;
};

// A command whose place the page has taken and whose body has not been dispatched yet.
struct BodyCall {
  std::uint64_t ticket = 0;  // names the call in the request's address
  std::string command;
  bool parts = false;  // the body comes in parts (shells/parts), joined with held_texts
  // With `parts`: the body only hands held_texts the texts of the page's next parts call ahead
  // of it; no command runs, and `command` is the one the texts are for (named in log lines).
  bool hold = false;
  bool arriving = false;  // its request has come and the body is being read
};

// The body calls of one window's page, and its answers in parts.
struct PageBodyCalls {
  std::optional<BodyCall> body_call;  // the body call whose request has not been dispatched
  std::deque<HeldCall> held_calls;    // the page's commands called after it, in order
  // The order and item texts of the page's last parts call, for its next one; empty while a parts
  // body is read and joined (the reading job holds them), and after a refused one.
  HeldTexts held_texts;
  HeldAnswers answers;  // the page's answers whose parts it has still to take
};

}  // namespace pel::shells
