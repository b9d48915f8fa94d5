#include "shells/gtk/gtk_shell.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "shell_harness.hpp"
#include "shells/gtk/gtk_answer_parts.hpp"
#include "shells/gtk/gtk_body_calls.hpp"
#include "shells/gtk/gtk_menu.hpp"
#include "support/body_parts_fixture.hpp"

// Last: Xlib defines macros (None, Bool) that GoogleTest's own names would meet.
#include <gdk/gdkx.h>

namespace pel::shells {
namespace {

using testing::ShellHarness;

// A command handler for the tests: "echo" answers its arguments, "fail" rejects, "later" answers
// from another thread; it records the calling window of every command.
struct Commands {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> calls;  // command, window label

  platform::CommandHandler handler() {
    return [this](platform::Shell&, platform::Invocation& inv) {
      {
        std::lock_guard lock(mutex);
        calls.emplace_back(inv.command, inv.window_label);
      }
      if (inv.command == "echo") {
        inv.responder.resolve(inv.body.data);
      } else if (inv.command == "fail") {
        inv.responder.reject("Failed to do it: \"quoted\" \\ and\nnew line");
      } else if (inv.command == "later") {
        std::thread([r = inv.responder]() mutable {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          r.resolve("{\"late\":true}");
        }).detach();
      } else {
        return false;
      }
      return true;
    };
  }
};

TEST(GtkShell, StartsTheManifestWindowsWithTheirPages) {
  ShellHarness h;
  const int status = h.run([&](GtkShell& shell) {
    ASSERT_TRUE(h.wait_for_page("splashscreen"));
    ASSERT_TRUE(h.wait_for_page("main"));
    auto splash = shell.window("splashscreen");
    auto main_window = shell.window("main");
    ASSERT_TRUE(splash && main_window);
    EXPECT_EQ(splash->is_visible(), true);
    EXPECT_EQ(main_window->is_visible(), false);  // hidden until the hand-over
    EXPECT_EQ(shell.window("help"), nullptr);

    GtkWidget* splash_top = gtk_widget_get_toplevel(GTK_WIDGET(shell.web_view("splashscreen")));
    EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(splash_top)));
    EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(splash_top)));
    EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(GTK_WINDOW(splash_top)));

    EXPECT_EQ(h.call("main", "return window.__PEL__.window.label").value, "\"main\"");
    EXPECT_EQ(h.call("splashscreen", "return window.__PEL__.window.label").value,
              "\"splashscreen\"");
    EXPECT_EQ(h.call("main", "return location.href").value, "\"pel://localhost/index.html\"");
    // The page's own scripts run: its hashed inline script and its module from the app scheme.
    EXPECT_EQ(h.call("main", "return [window.inlineRan, window.moduleRan]").value, "[true,true]");
    // The content security policy keeps other scripts out.
    EXPECT_EQ(
        h.call("main", "try { eval('1'); return 'ran'; } catch (e) { return 'blocked'; }").value,
        "\"blocked\"");
    auto injected = h.call("main", R"(
      const s = document.createElement('script');
      s.textContent = 'window.injectedRan = true';
      document.head.appendChild(s);
      await new Promise((r) => setTimeout(r, 50));
      return window.injectedRan === true;)");
    EXPECT_EQ(injected.value, "false");
    // The bridge cannot be replaced by a page script.
    EXPECT_EQ(
        h.call("main", "try { window.__PEL__ = 1; } catch (e) {} return typeof window.__PEL__")
            .value,
        "\"object\"");

    // A window made at run time gets its page and its label.
    auto help = shell.create_window(
        {"help", "help.html", "Help", {980, 720}, platform::LogicalSize{720, 480}});
    ASSERT_TRUE(help.has_value()) << help.error();
    ASSERT_TRUE(h.wait_for_page("help"));
    EXPECT_EQ(h.call("help", "return document.title").value, "\"help test page\"");
    EXPECT_FALSE(shell.create_window({"help", "help.html", "Help", {980, 720}, {}}).has_value());
    // Automation is reachable only with --automation.
    WebKitWebView* main_view = shell.web_view("main");
    EXPECT_FALSE(webkit_web_context_is_automation_allowed(webkit_web_view_get_context(main_view)));
    EXPECT_FALSE(webkit_web_view_is_controlled_by_automation(main_view));
    h.screenshot("splashscreen", "gtk-splashscreen");
    h.screenshot("help", "gtk-help");
  });
  EXPECT_EQ(status, 0);  // every window closed: the loop ends cleanly
}

TEST(GtkShell, AcceleratorsInTheShellSyntax) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"CmdOrCtrl+,", "<Primary>comma"},      {"CmdOrCtrl+C", "<Primary>c"},
      {"CmdOrCtrl+Alt+1", "<Primary><Alt>1"}, {"Shift+CommandOrControl+F5", "<Shift><Primary>F5"},
      {"CmdOrCtrl++", "<Primary>plus"},       {"Ctrl+PageDown", "<Primary>Page_Down"},
      {"CmdOrCtrl+", std::nullopt},           {"Hyper+A", std::nullopt},
      {"CmdOrCtrl+Nonsense", std::nullopt},   {"F25", std::nullopt},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(gtk_accelerator(in), out) << in;
}

TEST(GtkShell, InvokeAnswersFromTheHandlerWithTheCallingWindow) {
  ShellHarness h;
  Commands commands;
  h.shell().set_command_handler(commands.handler());
  h.run([&](GtkShell&) {
    ASSERT_TRUE(h.wait_for_page("main"));
    ASSERT_TRUE(h.wait_for_page("splashscreen"));
    EXPECT_EQ(h.call("main",
                     "return JSON.stringify(await window.__PEL__.invoke('echo', "
                     "{folderPath: '/a \"b\"', n: [1, 2]}))")
                  .value,
              R"("{\"folderPath\":\"/a \\\"b\\\"\",\"n\":[1,2]}")");
    EXPECT_EQ(h.call("main", "return await window.__PEL__.invoke('echo')").value, "{}");
    EXPECT_EQ(h.call("main", "return await window.__PEL__.invoke('later', {})").value,
              R"({"late":true})");
    // Rejections carry the plain error text.
    EXPECT_EQ(h.call("main",
                     "try { await window.__PEL__.invoke('fail', {}); return 'resolved'; }"
                     " catch (e) { return [typeof e, e]; }")
                  .value,
              R"(["string","Failed to do it: \"quoted\" \\ and\nnew line"])");
    EXPECT_EQ(h.call("main", "try { await window.__PEL__.invoke('nope'); } catch (e) { return e; }")
                  .value,
              "\"Command nope not found\"");
    // Every window may call the program's commands; the label comes from the web view.
    EXPECT_EQ(h.call("splashscreen", "return await window.__PEL__.invoke('echo', {x: 1})").value,
              R"({"x":1})");
    std::lock_guard lock(commands.mutex);
    EXPECT_EQ(commands.calls.back(), (std::pair<std::string, std::string>{"echo", "splashscreen"}));
    EXPECT_EQ(commands.calls.front(), (std::pair<std::string, std::string>{"echo", "main"}));
  });
}

TEST(GtkShell, PageStringsArriveWholeWithLoneSurrogatesReplaced) {
  ShellHarness h;
  Commands commands;
  h.shell().set_command_handler(commands.handler());
  h.run([&](GtkShell&) {
    ASSERT_TRUE(h.wait_for_page("main"));
    const auto rejected = [&](std::string_view cmd) {
      return h
          .call("main", "try { await window.__PEL__.invoke('" + std::string(cmd) +
                            "'); return 'resolved'; } catch (e) { return e; }")
          .value;
    };
    // A lone surrogate becomes U+FFFD; the rest of the name stays.
    EXPECT_EQ(rejected("se\\uDC00arch"),
              "\"Command se\xEF\xBF\xBD"
              "arch not found\"");
    EXPECT_EQ(rejected("a\\uD800"), "\"Command a\xEF\xBF\xBD not found\"");
    // A NUL character neither cuts the name to another command's nor the answer short.
    EXPECT_EQ(rejected("echo\\u0000x"), "\"Command echo\\u0000x not found\"");
    // A raw field sent past the page's bridge: its text arrives whole; a pair stays one emoji.
    EXPECT_EQ(h.call("main",
                     "return await window.webkit.messageHandlers.pel.postMessage({"
                     "kind: 'invoke', cmd: 'echo', args: '{\"a\":\"x\\uDC00y\\uD83D\\uDE00\"}'})")
                  .value,
              "\"1{\\\"a\\\":\\\"x\xEF\xBF\xBDy\xF0\x9F\x98\x80\\\"}\"");
    std::lock_guard lock(commands.mutex);
    EXPECT_EQ(commands.calls.back().first, "echo");
  });
}

TEST(GtkShell, LongAnswerPartsEndOnCharactersAndMakeTheText) {
  const std::string unit = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // 1, 2, 3 and 4 bytes
  std::string text;
  for (int i = 0; i < 7; ++i) text += unit;
  const struct {
    std::string text;
    std::size_t part_bytes;
  } cases[] = {{text, 4}, {text, 5}, {text, 7}, {text, 10}, {text, text.size()}};
  for (const auto& c : cases) {
    const auto ends = answer_part_ends(c.text, c.part_bytes);
    std::string joined;
    std::size_t from = 0;
    for (const std::size_t end : ends) {
      ASSERT_GT(end, from) << c.part_bytes;
      EXPECT_LE(end - from, c.part_bytes) << c.part_bytes;
      const std::string part = c.text.substr(from, end - from);
      EXPECT_TRUE(g_utf8_validate(part.data(), static_cast<gssize>(part.size()), nullptr))
          << c.part_bytes << " " << from;
      joined += part;
      from = end;
    }
    EXPECT_EQ(joined, c.text) << c.part_bytes;
  }
  EXPECT_EQ(answer_part_ends("", 4), std::vector<std::size_t>{0});
  EXPECT_EQ(answer_part_ends(text, text.size()).size(), 1u);
}

// An answer longer than a part goes to the page in parts, each taken once; it arrives whole, and
// an answer sent after it is taken after it.
TEST(GtkShell, LongAnswersArriveWholeAndInTheirTurn) {
  ShellHarness h;
  const std::string unit = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  const std::size_t units = kAnswerPartBytes * 5 / 2 / unit.size();
  h.shell().set_command_handler([&](platform::Shell&, platform::Invocation& inv) {
    if (inv.command == "echo") {
      inv.responder.resolve(inv.body.data);
    } else if (inv.command == "long") {
      std::string value = "\"";
      for (std::size_t i = 0; i < units; ++i) value += unit;
      inv.responder.resolve(value + "\\u0000\"");
    } else {
      return false;
    }
    return true;
  });
  h.run([&](GtkShell&) {
    ASSERT_TRUE(h.wait_for_page("main"));
    const std::string expected =
        "'a\\u00e9\\u20ac\\ud83d\\ude00'.repeat(" + std::to_string(units) + ") + '\\u0000'";
    EXPECT_EQ(h.call("main", R"(
      const order = [];
      const expected = )" + expected +
                                 R"(;
      await Promise.all([
        window.__PEL__.invoke('long').then((v) => order.push(v === expected ? 'whole' : 'broken')),
        window.__PEL__.invoke('echo', {x: 1}).then(() => order.push('echo')),
      ]);
      return order;)")
                  .value,
              R"(["whole","echo"])");
    // Its parts were each taken once, and are gone.
    EXPECT_EQ(h.call("main",
                     "try { await window.webkit.messageHandlers.pel.postMessage({kind: "
                     "'answer-part', ticket: '1', index: '0'}); return 'taken'; }"
                     " catch (e) { return e.message; }")
                  .value,
              "\"The answer is no longer there to take\"");
  });
}

// A command whose arguments a page (or its worker) posts to the application scheme: it runs
// through the same handler, with the window of the posting web view, in the page's order of
// commands, and answers its result or error text; other methods, foreign web views and requests
// no page call waits for are refused without running anything.
TEST(GtkShell, BodyCallsRunPostedCommandsInThePagesOrder) {
  ShellHarness h;
  std::vector<std::string> bodies;  // of the commands run, in order (main thread only)
  h.shell().set_command_handler([&](platform::Shell&, platform::Invocation& inv) {
    if (inv.command == "fail") {
      inv.responder.reject("Failed: \"quoted\"");
      return true;
    }
    if (inv.command != "echo") return false;
    bodies.push_back(inv.window_label + " " + inv.body.data);
    inv.responder.resolve(inv.body.data);
    return true;
  });
  h.run([&](GtkShell& shell) {
    ASSERT_TRUE(h.wait_for_page("main"));
    const auto post = [&](std::string_view cmd, std::string_view init) {
      return h
          .call("main", "const { url } = await window.__PEL__.bodyCall('" + std::string(cmd) +
                            "'); const r = await fetch(url, " + std::string(init) +
                            "); return [r.status, await r.text()];")
          .value;
    };
    EXPECT_EQ(post("echo", "{method: 'POST', body: '{\"a\":\"\\u00e9\\uD800\"}'}"),
              "[200,\"{\\\"a\\\":\\\"\xC3\xA9\xEF\xBF\xBD\\\"}\"]");
    EXPECT_EQ(post("fail", "{method: 'POST', body: '{}'}"), R"([422,"Failed: \"quoted\""])");
    EXPECT_EQ(post("nope", "{method: 'POST', body: '{}'}"), R"([422,"Command nope not found"])");
    // From a worker of the page, which has no bridge.
    EXPECT_EQ(h.call("main", R"js(
      const { url } = await window.__PEL__.bodyCall('echo');
      const source = `onmessage = async ({ data }) => {
        const r = await fetch(data, { method: 'POST', body: '{"from":"worker"}' });
        postMessage([r.status, await r.text()]);
      };`;
      const worker = new Worker(URL.createObjectURL(new Blob([source])));
      const answer = await new Promise((resolve) => {
        worker.onmessage = ({ data }) => resolve(data);
        worker.onerror = (e) => resolve(['error', String(e.message)]);
        worker.postMessage(url);
      });
      worker.terminate();
      return answer;)js")
                  .value,
              R"([200,"{\"from\":\"worker\"}"])");

    // The commands called after a body call wait for it; refused requests leave its place.
    bodies.clear();
    EXPECT_EQ(h.call("main", R"js(
      const { url } = await window.__PEL__.bodyCall('echo');
      const later = window.__PEL__.invoke('echo', { n: 2 });
      const statuses = [];
      for (const method of ['GET', 'PUT']) statuses.push((await fetch(url, { method })).status);
      window.__foreignUrl = url;
      return statuses;)js")
                  .value,
              "[405,405]");
    h.pump(std::chrono::milliseconds(200));
    EXPECT_TRUE(bodies.empty());

    // A web view of the same context that is not one of the program's windows, on an address
    // of the application scheme, is refused.
    WebKitWebView* main_view = shell.web_view("main");
    GtkWidget* holder = gtk_offscreen_window_new();
    auto* foreign = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                                 webkit_web_view_get_context(main_view), nullptr));
    gtk_container_add(GTK_CONTAINER(holder), GTK_WIDGET(foreign));
    gtk_widget_show_all(holder);
    webkit_web_view_load_html(foreign, "<p>foreign</p>", "pel://localhost/foreign.html");
    // Until the load commits, scripts run in the view's first empty document, which is complete
    // as well; a fetch from there has no origin and is blocked rather than answered.
    ASSERT_TRUE(h.wait_until([&] {
      return h.call(foreign,
                    "return location.href === 'pel://localhost/foreign.html' &&"
                    " document.readyState === 'complete'")
                 .value == "true";
    }));
    const std::string url = h.call("main", "return window.__foreignUrl").value;
    EXPECT_EQ(h.call(foreign, "try { const r = await fetch(" + url +
                                  ", { method: 'POST', body: '{\"n\":0}' }); return r.status; }"
                                  " catch (e) { return 'blocked'; }")
                  .value,
              "403");
    gtk_widget_destroy(holder);
    EXPECT_TRUE(bodies.empty());

    EXPECT_EQ(h.call("main", R"js(
      const r = await fetch(window.__foreignUrl, { method: 'POST', body: '{"n":1}' });
      const again = await fetch(window.__foreignUrl, { method: 'POST', body: '{"n":9}' });
      return [r.status, again.status];)js")
                  .value,
              "[200,409]");
    ASSERT_TRUE(h.wait_until([&] { return bodies.size() == 2; }));
    EXPECT_EQ(bodies, (std::vector<std::string>{"main {\"n\":1}", "main {\"n\":2}"}));

    // A page that gives its place up lets the commands after it go.
    bodies.clear();
    EXPECT_EQ(h.call("main", R"js(
      const { ticket } = await window.__PEL__.bodyCall('echo');
      const later = window.__PEL__.invoke('echo', { n: 3 });
      await window.__PEL__.cancelBodyCall(ticket);
      return await later;)js")
                  .value,
              R"({"n":3})");
    EXPECT_EQ(bodies, (std::vector<std::string>{"main {\"n\":3}"}));

    // A page that goes before sending the body leaves no place behind for the next one.
    EXPECT_EQ(
        h.call("main", "await window.__PEL__.bodyCall('echo'); location.reload(); return 1;").value,
        "1");
    h.pump(std::chrono::milliseconds(300));
    ASSERT_TRUE(h.wait_for_page("main"));
    // A place left behind would hold the call until it is given up (kBodyCallWaitSeconds).
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(h.call("main", "return await window.__PEL__.invoke('echo', { n: 4 })").value,
              R"({"n":4})");
    EXPECT_LT(std::chrono::steady_clock::now() - asked,
              std::chrono::seconds(kBodyCallWaitSeconds / 2));
  });
}

// A body call in parts: the shell joins the text from the body's new texts and those the window
// kept from its last call in parts, whatever that command answered; a body it refuses runs
// nothing and leaves it holding none, and so does a new page. The bodies are the fixture's, as
// the page's writer makes them (tests/fixtures/body_parts.json), each session from a window that
// holds nothing.
TEST(GtkShell, BodyCallsInPartsJoinTheTextWithTheWindowsHeldTexts) {
  ShellHarness h;
  std::vector<std::string> bodies;  // of the commands run, in order (main thread only)
  h.shell().set_command_handler([&](platform::Shell&, platform::Invocation& inv) {
    bodies.push_back(inv.body.data);
    if (inv.command == "fail") {
      inv.responder.reject("Failed to save: disk full");
    } else {
      inv.responder.resolve("null");
    }
    return true;
  });
  // Posts a body given in hex to a place reserved for `cmd`; answers [status, text].
  constexpr const char* kPost = R"js(
    window.__post = async (cmd, hex, hold = false) => {
      const body = new Uint8Array(hex.length / 2);
      for (let i = 0; i < body.length; i += 1) body[i] = parseInt(hex.substr(2 * i, 2), 16);
      const { url } = await window.__PEL__.bodyCall(cmd, { parts: true, hold });
      const r = await fetch(url, { method: 'POST', body });
      return [r.status, await r.text()];
    };
    return 1;)js";
  const auto fixture = testing::parts_fixture();
  const auto post = [&](const std::string& cmd, const testing::PartsCall& call) {
    return h
        .call("main", "return await window.__post(" + nlohmann::json(cmd).dump() + ", '" +
                          call.hex + "', " + (call.hold ? "true" : "false") + ");")
        .value;
  };
  const auto refused = [](const std::string& why) {
    return nlohmann::json::array({400, "The command's arguments could not be read: " + why}).dump();
  };
  testing::PartsCall clear;  // a body that is no body: refused, and the window holds none
  clear.name = "no body";
  h.run([&](GtkShell&) {
    ASSERT_TRUE(h.wait_for_page("main"));
    ASSERT_EQ(h.call("main", kPost).value, "1");
    int failing = 0;  // the first call of every session that the window takes fails as a command
    for (const auto& session : fixture.sessions) {
      if (std::any_of(session.calls.begin(), session.calls.end(),
                      [](const auto& c) { return c.max_bytes.has_value(); }))
        continue;  // a bound the shell does not have
      ::testing::internal::CaptureStderr();
      EXPECT_EQ(post("echo", clear), refused("the arguments' parts are malformed"));
      (void)::testing::internal::GetCapturedStderr();
      bool failed = false;
      for (const auto& call : session.calls) {
        const std::string where = session.name + ": " + call.name;
        const bool fail = !failed && !call.hold && !call.error;
        failed = failed || fail;
        failing += fail;
        bodies.clear();
        ::testing::internal::CaptureStderr();
        const std::string answer = post(fail ? "fail" : "echo", call);
        const std::string logged = ::testing::internal::GetCapturedStderr();
        if (call.error) {
          EXPECT_EQ(answer, refused(*call.error)) << where;
        } else if (call.hold) {
          EXPECT_EQ(answer, R"([200,"null"])") << where;
        } else {
          EXPECT_EQ(answer, fail ? R"([422,"Failed to save: disk full"])" : R"([200,"null"])")
              << where;
        }
        EXPECT_EQ(bodies, call.text && !call.hold ? std::vector<std::string>{*call.text}
                                                  : std::vector<std::string>{})
            << where;
        EXPECT_EQ(logged.find("[Shell] Refused a page's ") != std::string::npos,
                  call.error.has_value())
            << where << logged;
      }
    }
    EXPECT_GT(failing, 10);

    // Only with parts.
    EXPECT_EQ(h.call("main",
                     "return await window.__PEL__.bodyCall('echo', { hold: true })"
                     ".then(() => 'reserved', (e) => e);")
                  .value,
              "\"A call that hands texts ahead comes in parts\"");

    // A new page holds nothing: the second save of a session names a text the first left held.
    const auto& saves =
        fixture.session("saves one after another join the whole text from new and held texts");
    EXPECT_EQ(post("echo", saves.calls[0]), R"([200,"null"])");
    ASSERT_EQ(h.call("main", "location.reload(); return 1;").value, "1");
    h.pump(std::chrono::milliseconds(300));
    ASSERT_TRUE(h.wait_for_page("main"));
    ASSERT_EQ(h.call("main", kPost).value, "1");
    bodies.clear();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(post("echo", saves.calls[1]), refused("item 1 of the list has no text"));
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(bodies.empty());
  });
}

TEST(GtkShell, EventsReachEveryListeningPage) {
  ShellHarness h;
  h.run([&](GtkShell& shell) {
    ASSERT_TRUE(h.wait_for_page("main"));
    ASSERT_TRUE(h.open_help_window());
    const char* subscribe = R"(
      window.got = [];
      window.stop = await window.__PEL__.listen('snapshot_updated', (e) => window.got.push(e));
      return true;)";
    ASSERT_EQ(h.call("main", subscribe).value, "true");
    ASSERT_EQ(h.call("help", subscribe).value, "true");
    // An event from another thread, with text that must not break out of the script.
    std::thread([&] {
      EXPECT_TRUE(shell.emit("snapshot_updated", R"({"reason":"x\"); alert(1); (\"\u2028"})"));
    }).join();
    ASSERT_TRUE(
        h.wait_until([&] { return h.call("help", "return window.got.length").value == "1"; }));
    EXPECT_EQ(h.call("main",
                     "const e = window.got[0]; return [e.event, e.payload.reason === "
                     "'x\"); alert(1); (\"\\u2028', window.injected === undefined]")
                  .value,
              R"(["snapshot_updated",true,true])");
    EXPECT_TRUE(shell.emit("menu-find", "null"));  // nobody listens: dropped
    // After unlisten the page gets nothing more; the other page still does.
    ASSERT_EQ(h.call("main", "window.stop(); window.stop(); return true").value, "true");
    EXPECT_TRUE(shell.emit("snapshot_updated", R"({"reason":"again"})"));
    ASSERT_TRUE(
        h.wait_until([&] { return h.call("help", "return window.got.length").value == "2"; }));
    EXPECT_EQ(h.call("main", "return window.got.length").value, "1");
  });
}

TEST(GtkShell, ShellFunctionsFollowTheGrantsAndAppOrigin) {
  ShellHarness h;
  Commands commands;
  h.shell().set_command_handler(commands.handler());
  h.run([&](GtkShell& shell) {
    ASSERT_TRUE(h.wait_for_page("main"));
    ASSERT_TRUE(h.wait_for_page("splashscreen"));
    ASSERT_TRUE(h.open_help_window());
    auto outcome = [&](std::string_view label, std::string_view expr) {
      return h
          .call(label, "try { const v = await " + std::string(expr) +
                           "; return ['ok', v === undefined ? null : v]; }"
                           " catch (e) { return ['refused', e]; }")
          .value;
    };
    EXPECT_EQ(outcome("main", "window.__PEL__.version()"), R"(["ok","1.26.22"])");
    EXPECT_EQ(outcome("help", "window.__PEL__.version()"), R"(["ok","1.26.22"])");
    EXPECT_EQ(outcome("splashscreen", "window.__PEL__.version()"),
              R"(["refused","app:version not allowed on window splashscreen"])");
    EXPECT_EQ(outcome("splashscreen", "window.__PEL__.listen('x', () => {})"),
              R"(["refused","event:listen not allowed on window splashscreen"])");
    EXPECT_EQ(outcome("help", "window.__PEL__.window.close()"),
              R"(["refused","window:close not allowed on window help"])");
    EXPECT_EQ(outcome("help", "window.__PEL__.shell.open('https://example.com')"),
              R"(["refused","shell:open not allowed on window help"])");
    EXPECT_EQ(outcome("main", "window.__PEL__.shell.open('file:///etc/passwd')"),
              R"(["refused","Only web and mail addresses can be opened"])");
    EXPECT_NE(shell.window("help"), nullptr);

    // A page that is not on the application scheme is refused everything, commands included.
    // On a loaded machine a load asked for during the start-up of the page's web process can be
    // dropped, so it is asked for again when the view has stayed elsewhere for a while without
    // loading; never while a load is under way, which asking again would restart.
    WebKitWebView* main_view = shell.web_view("main");
    const auto uri_is = [&](std::string_view want) {
      const char* uri = webkit_web_view_get_uri(main_view);
      return uri != nullptr && std::string_view(uri) == want;
    };
    auto asked = std::chrono::steady_clock::time_point{};
    const bool navigated = h.wait_until(
        [&] {
          if (webkit_web_view_is_loading(main_view)) return false;
          if (uri_is("about:blank")) return true;
          if (std::chrono::steady_clock::now() - asked > std::chrono::seconds(15)) {
            webkit_web_view_load_uri(main_view, "about:blank");
            asked = std::chrono::steady_clock::now();
          }
          return false;
        },
        std::chrono::minutes(3));
    ASSERT_TRUE(navigated) << "web view at " << webkit_web_view_get_uri(main_view);
    std::string href;
    ASSERT_TRUE(h.wait_until([&] {
      href = h.call("main", "return location.href").value;
      return href == "\"about:blank\"";
    })) << "page at "
        << href;
    ASSERT_TRUE(h.wait_for_page("main"));
    EXPECT_EQ(outcome("main", "window.__PEL__.invoke('echo', {})"),
              R"(["refused","Calls are accepted only from the application's own pages"])");
    // Navigation away from the application's pages is dropped.
    webkit_web_view_load_uri(shell.web_view("help"), "http://127.0.0.1:9/");
    h.pump(std::chrono::milliseconds(300));
    EXPECT_EQ(h.call("help", "return location.href").value, "\"pel://localhost/help.html\"");
    std::lock_guard lock(commands.mutex);
    for (const auto& call : commands.calls) EXPECT_NE(call.second, "main");
  });
}

// A page's drag region, as the bridge reads presses on it: a primary press outside its controls
// asks the shell to move the window, a double press to toggle maximize; anything else is the
// page's. The move is granted to the main window only.
TEST(GtkShell, DragRegionPressesAskForAMoveOrAMaximizeToggle) {
  ShellHarness h;
  h.run([&](GtkShell&) {
    ASSERT_TRUE(h.wait_for_page("main"));
    ASSERT_TRUE(h.open_help_window());
    // What the bridge sends, seen by a spy around the page's message handler.
    EXPECT_EQ(h.call("main", R"(
      document.body.insertAdjacentHTML('beforeend', `
        <div id="bar" data-drag-region><span id="blank">title</span><button id="button">b</button>
          <input id="field"><a id="link" href="#x">l</a><div id="own" data-no-drag><i id="in">x</i></div>
          <div id="editor" contenteditable>e</div></div>
        <div id="outside">out</div>`);
      const handler = window.webkit.messageHandlers.pel;
      const send = handler.postMessage.bind(handler);
      const sent = [];
      handler.postMessage = (m) => { if (m.kind === 'window') sent.push(m.op); return send(m); };
      const press = (id, init = {}) => document.getElementById(id).dispatchEvent(new MouseEvent(
          'mousedown', {bubbles: true, cancelable: true, button: 0, detail: 1, ...init}));
      for (const id of ['button', 'field', 'link', 'in', 'editor', 'outside']) press(id);
      press('blank', {button: 2});
      const take = (event) => event.preventDefault();
      document.getElementById('bar').addEventListener('mousedown', take);
      press('blank');
      document.getElementById('bar').removeEventListener('mousedown', take);
      press('blank');
      press('blank', {detail: 2});
      press('blank', {detail: 3});
      await new Promise((resolve) => setTimeout(resolve, 50));
      return sent;)")
                  .value,
              R"(["start-dragging","toggle-maximize"])");
    auto answer = [&](std::string_view label, std::string_view op) {
      return h
          .call(label,
                "return await window.webkit.messageHandlers.pel.postMessage("
                "{kind: 'window', op: '" +
                    std::string(op) + "'})")
          .value;
    };
    // Without a held button (nobody presses the pointer here) the move is dropped, not left
    // hanging on the pointer.
    EXPECT_EQ(answer("main", "start-dragging"), "\"1null\"");
    EXPECT_EQ(answer("help", "start-dragging"),
              "\"0window:start_dragging not allowed on window help\"");
    EXPECT_EQ(answer("help", "toggle-maximize"), "\"1null\"");
    EXPECT_EQ(answer("splashscreen", "toggle-maximize"),
              "\"0window:toggle_maximize not allowed on window splashscreen\"");
  });
}

// Shows the main window and has its page hold every close request back, counting them in
// window.requests and noting for each whether it was unattended in window.unattended
// (window.unlistenClose() ends that); answers whether all went well.
bool hold_main_closes_back(ShellHarness& h, GtkShell& shell) {
  return h.wait_for_page("main") && shell.window("main")->show().has_value() &&
         h.call("main", R"(
           window.requests = 0;
           window.unattended = [];
           window.unlistenClose = await window.__PEL__.window.onCloseRequested((event) => {
             window.requests += 1;
             window.unattended.push(event.unattended);
             event.preventDefault();
           });
           return true;)")
                 .value == "true";
}

std::string close_requests(ShellHarness& h) {
  return h.call("main", "return window.requests").value;
}

std::string unattended_requests(ShellHarness& h) {
  return h.call("main", "return window.unattended.join()").value;
}

TEST(GtkShell, CloseRequestWaitsForThePage) {
  ShellHarness h;
  h.run([&](GtkShell& shell) {
    // The page holds the first close request back, then closes the window itself.
    ASSERT_TRUE(hold_main_closes_back(h, shell));
    ASSERT_TRUE(shell.window("main")->close());
    ASSERT_TRUE(h.wait_until([&] { return close_requests(h) == "1"; }));
    EXPECT_EQ(unattended_requests(h), "\"false\"");
    h.pump(std::chrono::milliseconds(100));
    ASSERT_NE(shell.window("main"), nullptr);  // held back
    auto handle = shell.window("main");
    ASSERT_EQ(handle->is_visible(), true);
    // A second request while the page finishes: the window leaves the screen at once, the page
    // goes on undisturbed (it is not asked again) and closes the window when it is done.
    ASSERT_TRUE(handle->close());
    EXPECT_EQ(handle->is_visible(), false);
    h.pump(std::chrono::milliseconds(100));
    EXPECT_EQ(close_requests(h), "1");
    ASSERT_NE(shell.window("main"), nullptr);
    h.call("main", "window.unlistenClose(); window.__PEL__.window.close(); return true");
    ASSERT_TRUE(h.wait_until([&] { return shell.window("main") == nullptr; }));
    // The handle outlives its window; requests now fail.
    EXPECT_FALSE(handle->show().has_value());
    // A window without close listeners closes at once.
    ASSERT_TRUE(shell.window("splashscreen")->close());
    EXPECT_EQ(shell.window("splashscreen"), nullptr);
  });
}

// A page that holds its close back and never closes: once hidden by a second request, the
// window goes after the bound.
TEST(GtkShell, AWindowHiddenForItsCloseGoesAfterTheBound) {
  ShellHarness h;
  h.options().close_bound = std::chrono::milliseconds(1500);
  h.run([&](GtkShell& shell) {
    ASSERT_TRUE(hold_main_closes_back(h, shell));
    ASSERT_TRUE(shell.window("main")->close());
    ASSERT_TRUE(h.wait_until([&] { return close_requests(h) == "1"; }));
    h.pump(std::chrono::milliseconds(1500));  // no bound while the window is on the screen
    ASSERT_EQ(shell.window("main")->is_visible(), true);
    const auto hidden = std::chrono::steady_clock::now();
    ASSERT_TRUE(shell.window("main")->close());
    ASSERT_TRUE(h.wait_until([&] { return shell.window("main") == nullptr; }));
    EXPECT_GE(std::chrono::steady_clock::now() - hidden, std::chrono::milliseconds(1500));
  });
}

// A page that held a close back may take it back (its user chose to stay, say after the menu's
// Quit): the window stays, a bound started by a second request no longer ends it, and the next
// close request asks the page again.
TEST(GtkShell, APageThatTakesItsCloseBackKeepsItsWindow) {
  ShellHarness h;
  h.options().close_bound = std::chrono::milliseconds(1000);
  h.run([&](GtkShell& shell) {
    ASSERT_TRUE(hold_main_closes_back(h, shell));
    shell.quit();
    ASSERT_TRUE(h.wait_until([&] { return close_requests(h) == "1"; }));
    ASSERT_TRUE(shell.window("main")->close());  // hidden, the bound running
    ASSERT_TRUE(h.wait_until([&] { return shell.window("main")->is_visible() == false; }));
    EXPECT_EQ(h.call("main", R"(
                await window.__PEL__.window.show();
                await window.__PEL__.window.withdrawClose();
                return true;)")
                  .value,
              "true");
    h.pump(std::chrono::milliseconds(1500));
    ASSERT_NE(shell.window("main"), nullptr);
    EXPECT_EQ(shell.window("main")->is_visible(), true);
    EXPECT_EQ(close_requests(h), "1");
    ASSERT_TRUE(shell.window("main")->close());
    ASSERT_TRUE(h.wait_until([&] { return close_requests(h) == "2"; }));
    EXPECT_EQ(shell.window("main")->is_visible(), true);
    h.call("main", "window.unlistenClose(); window.__PEL__.window.close(); return true");
    ASSERT_TRUE(h.wait_until([&] { return shell.window("main") == nullptr; }));
  });
}

// SIGTERM, SIGINT and SIGHUP quit as the menu's Quit does: each is a close request of every
// window (a second one hides a window whose page is still closing), and the loop ends within the
// bound even when a page never closes its window. Nobody is there to answer a page's question:
// the page hears that with each request, also one that comes while it holds its close back.
TEST(GtkShell, QuitSignalsAskThePagesAndEndWithinTheBound) {
  ShellHarness h;
  h.options().quit_on_signals = true;
  h.options().close_bound = std::chrono::milliseconds(2000);
  std::chrono::steady_clock::time_point signalled;
  const int status = h.run([&](GtkShell& shell) {
    ASSERT_TRUE(hold_main_closes_back(h, shell));
    signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(std::raise(SIGHUP), 0);
    ASSERT_TRUE(h.wait_until([&] { return close_requests(h) == "1"; }));
    EXPECT_EQ(shell.window("splashscreen"), nullptr);  // nobody held its close back
    EXPECT_EQ(shell.window("main")->is_visible(), true);
    ASSERT_EQ(std::raise(SIGINT), 0);
    ASSERT_TRUE(h.wait_until([&] { return shell.window("main")->is_visible() == false; }));
    ASSERT_TRUE(h.wait_until([&] { return close_requests(h) == "2"; }));
    EXPECT_EQ(unattended_requests(h), "\"true,true\"");
    ASSERT_EQ(std::raise(SIGTERM), 0);  // handled as well: the test goes on
    h.pump(std::chrono::milliseconds(200));
  });
  EXPECT_EQ(status, 0);
  EXPECT_GE(std::chrono::steady_clock::now() - signalled, std::chrono::milliseconds(2000));
}

// Ends every web process of this test's shell that has been running for a second, as a crash
// (or a logout's signal) would. A younger one may still be starting, and WebKit gives up the
// whole program when a process it starts ends before it has said its id.
void end_web_processes() {
  const std::string parent = std::to_string(::getpid());
  double uptime = 0;  // in s
  std::ifstream("/proc/uptime") >> uptime;
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos || line.find("(WebKitWebProces") == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::vector<std::string> fields{std::istream_iterator<std::string>(rest), {}};
    // Fields from the state on: the parent is the second, the start time (in ticks) the 20th.
    if (fields.size() < 20 || fields[1] != parent) continue;
    if (uptime - std::stod(fields[19]) / ticks < 1.0) continue;
    ::kill(std::stoi(pid), SIGKILL);
  }
}

// A page whose web process ends is loaded again, unless its window is closing: then the window
// goes as soon as the commands the page had handed over have finished (a script message's and a
// body call's alike), long before the close bound, and no page of it is loaded again.
TEST(GtkShell, APageThatEndsWhileItsWindowClosesIsNotLoadedAgain) {
  ShellHarness h;
  h.options().close_bound = std::chrono::seconds(30);
  std::atomic<int> slow_running = 0;
  std::mutex mutex;                                // guards answered
  std::chrono::steady_clock::time_point answered;  // the last slow command's answer
  h.shell().set_command_handler([&](platform::Shell&, platform::Invocation& inv) {
    if (inv.command != "slow") return false;
    ++slow_running;
    std::thread([&, r = inv.responder]() mutable {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      {
        std::lock_guard lock(mutex);
        answered = std::chrono::steady_clock::now();
      }
      r.resolve("true");
    }).detach();
    return true;
  });
  h.run([&](GtkShell& shell) {
    ASSERT_TRUE(h.wait_for_page("main"));
    ASSERT_TRUE(shell.window("splashscreen")->close());
    ASSERT_TRUE(h.call("main", "window.before = true; return true").ok);
    h.pump(std::chrono::milliseconds(1200));  // see end_web_processes
    // Outside a close: the page is loaded again.
    end_web_processes();
    ASSERT_TRUE(h.wait_until([&] {
      auto r = h.call("main",
                      "return document.readyState === 'complete' && !!window.__PEL__ && "
                      "window.before === undefined");
      return r.ok && r.value == "true";
    }));

    h.pump(std::chrono::milliseconds(1200));  // see end_web_processes
    ASSERT_TRUE(hold_main_closes_back(h, shell));
    auto main = shell.window("main");
    ASSERT_TRUE(main->close());
    ASSERT_TRUE(h.wait_until([&] { return close_requests(h) == "1"; }));
    // The page's last commands reach their handlers (one of them as a body), then it ends.
    ASSERT_TRUE(h.call("main", R"js(
      window.__PEL__.invoke('slow');
      const { url } = await window.__PEL__.bodyCall('slow');
      fetch(url, { method: 'POST', body: '{}' });
      return true;)js")
                    .ok);
    ASSERT_TRUE(h.wait_until([&] { return slow_running == 2; }, std::chrono::seconds(30)));
    end_web_processes();
    ASSERT_TRUE(
        h.wait_until([&] { return main->is_visible() == false; }, std::chrono::seconds(10)));
    ASSERT_TRUE(
        h.wait_until([&] { return shell.window("main") == nullptr; }, std::chrono::seconds(20)));
    const auto gone = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex);
    EXPECT_GE(gone, answered);  // not before the commands had finished
    EXPECT_LT(gone - answered, std::chrono::seconds(5));
  });
}

// The file chooser a page opens: the user's choice reaches the page, a cancel answers null.
TEST(GtkShell, DialogsAnswerTheChosenPathOrNull) {
  ShellHarness h;
  const auto folder = std::filesystem::canonical(h.data_dir());
  h.run([&](GtkShell&) {
    ASSERT_TRUE(h.wait_for_page("main"));
    auto chooser = [&](const char* title) -> GtkWidget* {
      GtkWidget* found = nullptr;
      h.wait_until([&] {
        GList* tops = gtk_window_list_toplevels();
        for (GList* t = tops; t; t = t->next) {
          auto* w = GTK_WINDOW(t->data);
          if (GTK_IS_FILE_CHOOSER(w) && gtk_widget_get_visible(GTK_WIDGET(w)) &&
              g_strcmp0(gtk_window_get_title(w), title) == 0) {
            found = GTK_WIDGET(w);
          }
        }
        g_list_free(tops);
        return found != nullptr;
      });
      return found;
    };
    auto answer = [&] {
      std::string value;
      h.wait_until([&] {
        value = h.call("main", "return window.dialogAnswer").value;
        return value != "\"pending\"";
      });
      return value;
    };

    h.call("main",
           "window.dialogAnswer = 'pending'; window.__PEL__.dialog.open({options: "
           "{title: 'Pick a folder', directory: true}}).then((v) => window.dialogAnswer = v);"
           " return true");
    GtkWidget* open = chooser("Pick a folder");
    ASSERT_NE(open, nullptr);
    gtk_dialog_response(GTK_DIALOG(open), GTK_RESPONSE_CANCEL);
    EXPECT_EQ(answer(), "null");

    h.call("main",
           "window.dialogAnswer = 'pending'; window.__PEL__.dialog.save({options: "
           "{title: 'Export', defaultPath: " +
               std::string("'") + folder.string() +
               "/library.json'}}).then((v) => window.dialogAnswer = v); return true");
    GtkWidget* save = chooser("Export");
    ASSERT_NE(save, nullptr);
    gtk_dialog_response(GTK_DIALOG(save), GTK_RESPONSE_ACCEPT);
    EXPECT_EQ(answer(), "\"" + (folder / "library.json").string() + "\"");
  });
}

// Where a picker opens: the page's folder when it names one; else, for folders, the start folder
// the program gives (looked up off the main thread), the home folder when that is gone; for
// files, the home folder. Never on the empty "Recent" list.
TEST(GtkShell, PickersStartInTheGivenFolderTheLastAddedOneOrHome) {
  ShellHarness h;
  const auto data = std::filesystem::canonical(h.data_dir());
  const auto added = data / "added";
  const auto named = data / "named";
  std::filesystem::create_directories(added);
  std::filesystem::create_directories(named);
  std::mutex mutex;
  std::filesystem::path start = added;  // guarded by mutex
  std::atomic<bool> asked_off_main{false};
  h.options().dialog_start_folder = [&]() -> std::optional<std::filesystem::path> {
    asked_off_main = !h.shell().on_main_thread();
    std::lock_guard lock(mutex);
    return start;
  };
  h.run([&](GtkShell&) {
    ASSERT_TRUE(h.wait_for_page("main"));
    // Opens a picker (titled apart from the ones before, which may still be on their way out),
    // answers the folder it shows and cancels it.
    int opened = 0;
    auto opened_in = [&](const std::string& options) {
      const std::string title = "Picker " + std::to_string(++opened);
      h.call("main",
             "window.dialogAnswer = 'pending'; window.__PEL__.dialog.open({options: {"
             "title: '" +
                 title + "', " + options + "}}).then((v) => window.dialogAnswer = v); return true");
      GtkWidget* found = nullptr;
      h.wait_until([&] {
        GList* tops = gtk_window_list_toplevels();
        for (GList* t = tops; t; t = t->next) {
          auto* w = GTK_WINDOW(t->data);
          if (GTK_IS_FILE_CHOOSER(w) && gtk_widget_get_visible(GTK_WIDGET(w)) &&
              g_strcmp0(gtk_window_get_title(w), title.c_str()) == 0)
            found = GTK_WIDGET(w);
        }
        g_list_free(tops);
        return found != nullptr;
      });
      if (!found) return std::string("no dialog");
      // The dialog reads its folder before it reports it.
      base::gchars folder;
      h.wait_until([&] {
        folder.reset(gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(found)));
        return folder != nullptr;
      });
      gtk_dialog_response(GTK_DIALOG(found), GTK_RESPONSE_CANCEL);
      h.wait_until([&] { return h.call("main", "return window.dialogAnswer").value == "null"; });
      return std::string(folder ? folder.get() : "");
    };
    const std::string home = g_get_home_dir();
    EXPECT_EQ(opened_in("directory: true"), added.string());
    EXPECT_TRUE(asked_off_main);
    EXPECT_EQ(opened_in("directory: true, defaultPath: '" + named.string() + "'"), named.string());
    EXPECT_EQ(opened_in("directory: true, defaultPath: '" + (data / "gone").string() + "'"),
              added.string());
    EXPECT_EQ(opened_in(""), home);  // a file
    {
      std::lock_guard lock(mutex);
      start = data / "gone";
    }
    EXPECT_EQ(opened_in("directory: true"), home);
  });
}

TEST(GtkShell, AssetSchemeServesOnlyFilesInScope) {
  ShellHarness h;
  const auto library = h.data_dir() / "library";
  const auto outside = h.data_dir() / "outside";
  std::filesystem::create_directories(library);
  std::filesystem::create_directories(outside);
  std::ofstream(library / "one gif%.gif", std::ios::binary) << "GIF89a-bytes";
  std::ofstream(outside / "secret.txt") << "secret";
  std::filesystem::create_symlink(outside / "secret.txt", library / "link.gif");
  const auto canonical_library = std::filesystem::canonical(library);
  std::atomic<bool> scope_on_main{false};
  h.options().asset_scope = [&](const std::filesystem::path& p) {
    if (g_main_context_is_owner(g_main_context_default())) scope_on_main = true;
    auto rel = p.lexically_relative(canonical_library);
    return !rel.empty() && *rel.begin() != "..";
  };
  h.run([&](GtkShell&) {
    ASSERT_TRUE(h.wait_for_page("main"));
    auto fetch = [&](const std::filesystem::path& p) {
      return h
          .call("main", "const r = await fetch(window.__PEL__.convertFileSrc(" + std::string("'") +
                            p.string() + "'" +
                            ")); return [r.status, r.status === 200 ? await r.text() : '',"
                            " r.headers.get('content-type')];")
          .value;
    };
    EXPECT_EQ(fetch(library / "one gif%.gif"), R"([200,"GIF89a-bytes","image/gif"])");
    EXPECT_EQ(fetch(outside / "secret.txt").substr(0, 5), "[403,");
    EXPECT_EQ(fetch(library / "link.gif").substr(0, 5), "[403,");  // the link leaves the scope
    EXPECT_EQ(fetch(library / "missing.gif").substr(0, 5), "[404,");
    EXPECT_EQ(fetch(library / ".." / "outside" / "secret.txt").substr(0, 5), "[403,");
    EXPECT_FALSE(scope_on_main);
  });
}

TEST(GtkShell, LocalStorageSurvivesARestartOfTheShell) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("pel-gtk-storage-" + std::to_string(::getpid()));
  {
    ShellHarness first(dir);
    first.run([&](GtkShell&) {
      ASSERT_TRUE(first.wait_for_page("main"));
      ASSERT_TRUE(first.wait_for_page("splashscreen"));
      first.call("main", "localStorage.setItem('theme-preference', 'light'); return true");
      // Shared by the pages of every window.
      EXPECT_TRUE(first.wait_until([&] {
        return first.call("splashscreen", "return localStorage.getItem('theme-preference')")
                   .value == "\"light\"";
      }));
      first.pump(std::chrono::milliseconds(500));
    });
  }
  {
    ShellHarness second(dir);
    second.run([&](GtkShell&) {
      ASSERT_TRUE(second.wait_for_page("splashscreen"));
      EXPECT_EQ(second.call("splashscreen", "return document.documentElement.dataset.theme").value,
                "\"light\"");
    });
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

TEST(GtkShell, MenuBarItemsAcceleratorsAndEnabledState) {
  ShellHarness h;
  std::vector<std::string> chosen;
  h.shell().set_menu_handler(
      [&](platform::Shell&, std::string_view id) { chosen.emplace_back(id); });
  h.run([&](GtkShell& shell) {
    ASSERT_TRUE(h.wait_for_page("main"));
    EXPECT_FALSE(shell.has_menu());
    platform::MenuBar bar{{
        {"Pel Loma",
         {platform::MenuEntry::item("open-settings", "Settings\u2026", "CmdOrCtrl+,"),
          platform::MenuEntry::item("manage-duplicates", "Duplicates\u2026", "", false),
          platform::MenuEntry::separator(),
          platform::MenuEntry::standard(platform::PredefinedItem::Quit)}},
        {"View",
         {platform::MenuEntry::item("toggle-sidebar", "Toggle Sidebar", "CmdOrCtrl+Alt+1")}},
    }};
    // From a worker thread, as the program rebuilds its menu; the main loop keeps running.
    std::atomic<bool> installed{false};
    std::thread worker([&] {
      EXPECT_TRUE(shell.set_menu(bar));
      installed = true;
    });
    ASSERT_TRUE(h.wait_until([&] { return installed.load(); }));
    worker.join();
    EXPECT_TRUE(shell.has_menu());
    EXPECT_EQ(shell.menu_item("manage-duplicates")->enabled, false);
    EXPECT_EQ(shell.menu_item("open-settings")->text, "Settings\u2026");
    EXPECT_FALSE(shell.menu_item("quit"));

    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(shell.web_view("main")));
    auto press = [&](guint key, GdkModifierType mods) {
      return gtk_accel_groups_activate(G_OBJECT(top), key, mods);
    };
    EXPECT_TRUE(press(GDK_KEY_comma, GDK_CONTROL_MASK));
    EXPECT_TRUE(press(GDK_KEY_1, GdkModifierType(GDK_CONTROL_MASK | GDK_MOD1_MASK)));
    EXPECT_EQ(chosen, (std::vector<std::string>{"open-settings", "toggle-sidebar"}));

    EXPECT_EQ(shell.set_menu_item_enabled("manage-duplicates", true), true);
    EXPECT_EQ(shell.menu_item("manage-duplicates")->enabled, true);
    EXPECT_EQ(shell.set_menu_item_enabled("no-such-item", true), false);

    // A bar that does not build leaves the installed one in place.
    platform::MenuBar bad{
        {{"X", {platform::MenuEntry::item("copy", "Copy", "CmdOrCtrl+Nonsense")}}}};
    EXPECT_FALSE(shell.set_menu(bad).has_value());
    EXPECT_TRUE(shell.menu_item("open-settings"));
    // Replacing the bar drops the old items and their shortcuts.
    ASSERT_TRUE(
        shell.set_menu({{{"Edit", {platform::MenuEntry::item("copy", "Copy", "CmdOrCtrl+C")}}}}));
    EXPECT_FALSE(shell.menu_item("open-settings"));
    EXPECT_FALSE(press(GDK_KEY_comma, GDK_CONTROL_MASK));
    EXPECT_TRUE(press(GDK_KEY_c, GDK_CONTROL_MASK));
    EXPECT_EQ(chosen.back(), "copy");
  });
}

TEST(GtkShell, WindowRequestsFromWorkerThreads) {
  ShellHarness h;
  h.run([&](GtkShell& shell) {
    ASSERT_TRUE(h.wait_for_page("main"));
    std::atomic<int> step{0};
    std::thread worker([&] {
      EXPECT_TRUE(shell.set_menu(
          {{{"Pel Loma", {platform::MenuEntry::item("open-settings", "Settings")}}}}));
      auto main_window = shell.window("main");
      EXPECT_TRUE(main_window->show());
      EXPECT_TRUE(main_window->set_focus());
      EXPECT_TRUE(main_window->set_title("Renamed"));
      EXPECT_EQ(main_window->is_visible(), true);
      EXPECT_FALSE(
          main_window->set_icon(platform::Icon{2, 2, std::vector<std::uint8_t>(15)}).has_value());
      EXPECT_TRUE(main_window->set_icon(platform::Icon{2, 2, std::vector<std::uint8_t>(16, 0xFF)}));
      step = 1;
    });
    ASSERT_TRUE(h.wait_until([&] { return step == 1; }));
    worker.join();
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(shell.web_view("main")));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(top)), "Renamed");
    // The manifest's size is the page's size, below the menu bar.
    ASSERT_TRUE(h.wait_until(
        [&] { return h.call("main", "return document.visibilityState").value == "\"visible\""; }));
    // The page learns its size a moment after it shows, later on a loaded machine.
    std::string size;
    EXPECT_TRUE(h.wait_until([&] {
      size = h.call("main", "return [window.innerWidth, window.innerHeight]").value;
      return size == "[1200,800]";
    })) << size;
    h.screenshot("main", "gtk-main");
  });
  // After the loop, requests fail instead of waiting for a loop that is gone.
  EXPECT_EQ(h.shell().window("main"), nullptr);
  EXPECT_FALSE(h.shell().emit("x", "null").has_value());
}

// The program's own pages in their windows, pictured under the build folder for people to look at.
TEST(GtkShell, RendersTheBuiltPages) {
  if (!manifest::EmbeddedAssets(manifest::web_asset_table()).contains("/splashscreen.html")) {
    GTEST_SKIP() << "the web build is not embedded";
  }
  ShellHarness h;
  h.use_pages(manifest::web_asset_table());
  h.run([&](GtkShell& shell) {
    ASSERT_TRUE(h.wait_for_page("splashscreen"));
    ASSERT_TRUE(h.wait_for_page("main"));
    ASSERT_TRUE(h.open_help_window());
    ASSERT_TRUE(shell.window("main")->show());
    h.pump(std::chrono::milliseconds(1500));  // fonts and first paint
    EXPECT_EQ(h.call("splashscreen", "return document.title").value, "\"Pel Loma - Loading\"");
    for (const char* label : {"splashscreen", "main", "help"}) {
      EXPECT_TRUE(std::filesystem::exists(h.screenshot(label, std::string("page-") + label)));
    }
  });
}

// What xprop reads back from the window's _NET_WM_ICON: the size of every picture in it.
std::vector<std::pair<long, long>> window_icon_sizes(GtkWindow* window) {
  const auto xid = gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window)));
  const std::string command = "xprop -len 100000000 -notype -f _NET_WM_ICON 32c ' $0+' -id " +
                              std::to_string(xid) + " _NET_WM_ICON";
  std::string text;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      text.append(buffer, n);
    ::pclose(pipe);
  }
  std::vector<long> values;
  const auto equals = text.find_first_of("0123456789", text.find("_NET_WM_ICON") + 12);
  for (std::size_t at = equals; at < text.size();) {
    std::size_t used = 0;
    values.push_back(std::stol(text.substr(at, 24), &used));
    at = text.find_first_of("0123456789", at + used);
  }
  std::vector<std::pair<long, long>> sizes;
  std::size_t at = 0;
  while (at + 2 <= values.size()) {
    sizes.emplace_back(values[at], values[at + 1]);
    at += 2 + static_cast<std::size_t>(values[at] * values[at + 1]);
  }
  if (at != values.size()) sizes.clear();  // a property cut short
  return sizes;
}

// GDK drops a lone picture too large for one X property, so a window needs a set of sizes: the
// default icon on every window, and the picture a page picks.
TEST(GtkShell, WindowIconsComeInTheSizesADesktopShows) {
  ShellHarness h;
  h.run([&](GtkShell& shell) {
    if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) GTEST_SKIP() << "not an X11 display";
    ASSERT_TRUE(h.wait_for_page("main"));
    ASSERT_TRUE(shell.window("main")->show());
    h.pump(std::chrono::milliseconds(200));
    using Sizes = std::vector<std::pair<long, long>>;
    const Sizes every = {{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}};
    auto top = [&](const char* label) {
      return GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(shell.web_view(label))));
    };
    // The manifest's default icon, 512 pixels.
    EXPECT_EQ(window_icon_sizes(top("main")), every);
    EXPECT_EQ(window_icon_sizes(top("splashscreen")), every);

    struct Case {
      std::uint32_t size;  // in pixels, square
      Sizes expected;
    };
    const Case cases[] = {
        {512, every},
        {256, every},
        {100, {{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {100, 100}}},
        {2, {{2, 2}}},
    };
    for (const Case& c : cases) {
      const platform::Icon icon{c.size, c.size,
                                std::vector<std::uint8_t>(std::size_t{c.size} * c.size * 4, 0x80)};
      ASSERT_TRUE(shell.window("main")->set_icon(icon));
      h.pump(std::chrono::milliseconds(100));
      EXPECT_EQ(window_icon_sizes(top("main")), c.expected) << c.size << " pixels";
    }
  });
}

TEST(GtkShell, ResolvesResourcesInsideTheResourceFolder) {
  ShellHarness h;
  h.options().resource_dir = "/opt/pel/resources";
  auto& shell = h.shell();
  EXPECT_EQ(shell.resolve_resource("icons/dark_icon.png"),
            std::filesystem::path("/opt/pel/resources/icons/dark_icon.png"));
  EXPECT_FALSE(shell.resolve_resource("/etc/passwd").has_value());
  EXPECT_FALSE(shell.resolve_resource("icons/../../x").has_value());
  EXPECT_EQ(shell.version(), "1.26.22");
}

}  // namespace
}  // namespace pel::shells
