#pragma once
// Body calls: commands whose arguments come as the body of a POST to the application scheme
// (from a worker of the page, which cannot post script messages). The page takes its place among
// the window's commands with a script message; the commands the page calls after it wait until
// its body has come and it has been dispatched, so that the dispatcher sees them in the page's
// order. Main thread only; bodies are read and joined on workers.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/shell.hpp"
#include "shells/parts/body_parts.hpp"

namespace pel::shells {

struct Bridge;
class Lifetime;
struct MainLoop;
struct ProgramHooks;
struct Windows;
struct WindowRecord;

// The path under the application scheme that body calls are posted to: <path><ticket>.
inline constexpr std::string_view kBodyCallPath = "/.pel/call/";
// The largest body a call takes (and, in parts, the longest text it may join to).
inline constexpr std::size_t kMaxBodyBytes = kMaxArgumentBytes;
// How long a body call keeps its place without its request coming.
inline constexpr guint kBodyCallWaitSeconds = 60;

struct BodyCalls {
  BodyCalls(MainLoop& main, Windows& windows, Bridge& bridge, const ProgramHooks& hooks,
            const Lifetime& lifetime)
      : main(main), windows(windows), bridge(bridge), hooks(hooks), lifetime(lifetime) {}

  MainLoop& main;    // where the commands' answers are given
  Windows& windows;  // finds the calling window
  Bridge& bridge;    // takes the calls held back, once their turn has come
  const ProgramHooks& hooks;
  const Lifetime& lifetime;

  std::uint64_t next_ticket = 0;

  // A page call that has to wait for the window's body call: kept, and true.
  bool hold_back(WindowRecord& rec, JSCValue* message, WebKitScriptMessageReply* reply);
  // The page takes a place for `command` (see BodyCall): the answer gives it the address to post
  // the body to, and the ticket.
  platform::CommandAnswer begin(WindowRecord& rec, std::string command, bool parts, bool hold);
  // The page gave up sending the body of the call `ticket`.
  void cancel(WindowRecord& rec, std::string_view ticket);
  // The window's body call has been dispatched or given up: the calls held behind it run in
  // order, until one of them is a body call again.
  void end(WindowRecord& rec);
  // The window's page goes: its calls are answered no more, and it holds no texts.
  void page_left(WindowRecord& rec);
  // A POST to the body-call address: checked, read on a worker, dispatched.
  void on_request(WebKitURISchemeRequest* request);
};

}  // namespace pel::shells
