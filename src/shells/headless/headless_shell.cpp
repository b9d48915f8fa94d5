/*
 * Keeps windows, the menu and forced failures in memory and runs queued work on the thread that
 * called run(). Window and menu changes pass through on_main, which runs them inline on that
 * thread and otherwise queues them and waits. Such a change checks that its target exists, then
 * looks for a forced failure, alters the record under mutex_, and reports once the lock is
 * released. Hooks, handlers and observers are also called without mutex_, because they may call
 * back into the shell and the mutex is not recursive. The text parts held per window have a mutex
 * of their own, and the two are not held together.
 */
#include "shells/headless/headless_shell.hpp"

#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pel::shells {

namespace {

nlohmann::json menu_to_json(const platform::MenuBar& bar) {
  auto entry_json = [](const platform::MenuEntry& e) {
    nlohmann::json j;
    switch (e.kind) {
      case platform::MenuEntry::Kind::Item:
        j = {{"id", e.id}, {"text", e.text}, {"enabled", e.enabled}};
        if (!e.accelerator.empty()) j["accelerator"] = e.accelerator;
        break;
      case platform::MenuEntry::Kind::Separator:
        j = {{"separator", true}};
        break;
      case platform::MenuEntry::Kind::Predefined: {
        // Indexed by the enumerator's value, so the names must stay in the order of the enum and
        // grow with it.
        static constexpr const char* kNames[] = {"quit", "paste", "minimize", "maximize",
                                                 "close_window"};
        j = {{"predefined", kNames[static_cast<int>(e.predefined)]}};
        if (!e.text.empty()) j["text"] = e.text;
        break;
      }
    }
    return j;
  };
  nlohmann::json out = nlohmann::json::array();
  for (const auto& sub : bar.submenus) {
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& e : sub.entries) entries.push_back(entry_json(e));
    out.push_back({{"title", sub.title}, {"items", std::move(entries)}});
  }
  return out;
}

// Gives the first Item with this id; separators and predefined entries are passed over whatever
// their id. The pointer leads into `bar`, so for the installed menu it may be used only while
// mutex_ is held.
platform::MenuEntry* find_item(platform::MenuBar& bar, std::string_view id) {
  for (auto& sub : bar.submenus)
    for (auto& e : sub.entries)
      if (e.kind == platform::MenuEntry::Kind::Item && e.id == id) return &e;
  return nullptr;
}

}  // namespace

// A handle made of the shell and a label, with no window state of its own. Several handles can
// name one window, and a handle outliving its window answers "window not found" until a window
// with that label exists again. The shell must outlive its handles.
class HeadlessShell::HeadlessWindow final : public platform::Window {
 public:
  HeadlessWindow(HeadlessShell& shell, std::string label)
      : shell_(shell), label_(std::move(label)) {}

  const std::string& label() const override { return label_; }

  platform::ShellResult show() override {
    return shell_.window_request(label_, "show", [](auto& w) { w.visible = true; });
  }
  platform::ShellResult unminimize() override {
    return shell_.window_request(label_, "unminimize", [](auto& w) { w.minimized = false; });
  }
  platform::ShellResult set_focus() override {
    return shell_.window_request(label_, "set_focus", [&](HeadlessWindowState& w) {
      // Focus is taken from every window first, so that at most one record has it. The loop may
      // touch windows_ because window_request runs this change with mutex_ held.
      for (auto& [_, other] : shell_.windows_) other.focused = false;
      w.focused = true;
    });
  }
  // Does not use window_request, whose change sees only the state and could not erase the record
  // from the map. A forced failure leaves the window open.
  platform::ShellResult close() override {
    return shell_.on_main([this]() -> platform::ShellResult {
      std::unique_lock lock(shell_.mutex_);
      if (!shell_.windows_.contains(label_)) return std::unexpected("window not found");
      if (auto failure = shell_.failure_for("close", label_)) return std::unexpected(*failure);
      shell_.windows_.erase(label_);
      // Released before parts_mutex_ is taken, so the locks never nest, and before the observer is
      // called, which may ask for window_state.
      lock.unlock();
      {
        std::lock_guard parts(shell_.parts_mutex_);
        shell_.held_texts_.erase(label_);
      }
      shell_.report({{"shell", "close"}, {"window", label_}});
      return {};
    });
  }
  platform::ShellResult set_title(std::string_view title) override {
    std::string t(title);
    return shell_.window_request(label_, "set_title", [t](auto& w) { w.title = t; },
                                 {{"title", t}});
  }
  platform::ShellResult set_icon(const platform::Icon& icon) override {
    // Four bytes per pixel: a 2 by 3 icon needs exactly 24. The width is widened first so the
    // product is computed in size_t. The check comes before the window lookup, so bad pixels are
    // refused even for an unknown label.
    if (icon.rgba.size() != std::size_t{icon.width} * icon.height * 4)
      return std::unexpected("icon pixels do not match its size");
    return shell_.window_request(label_, "set_icon", [&icon](auto& w) { w.icon = icon; },
                                 {{"width", icon.width}, {"height", icon.height}});
  }
  std::expected<bool, std::string> is_visible() override {
    // ShellResult carries no value, so the task writes its answer here; a queued task has run by
    // the time on_main hands back its result. Unlike the other requests, this one is not reported.
    std::expected<bool, std::string> answer = false;
    auto r = shell_.on_main([&]() -> platform::ShellResult {
      std::lock_guard lock(shell_.mutex_);
      auto it = shell_.windows_.find(label_);
      if (it == shell_.windows_.end()) return std::unexpected("window not found");
      if (auto failure = shell_.failure_for("is_visible", label_)) return std::unexpected(*failure);
      answer = it->second.visible;
      return {};
    });
    if (!r) return std::unexpected(r.error());
    return answer;
  }

 private:
  HeadlessShell& shell_;
  std::string label_;
};

HeadlessShell::HeadlessShell(HeadlessOptions options) : options_(std::move(options)) {}

HeadlessShell::~HeadlessShell() = default;

void HeadlessShell::set_setup_hook(platform::SetupHook hook) { setup_hook_ = std::move(hook); }
void HeadlessShell::set_page_load_hook(platform::PageLoadHook hook) {
  page_load_hook_ = std::move(hook);
}
void HeadlessShell::set_command_handler(platform::CommandHandler handler) {
  command_handler_ = std::move(handler);
}
void HeadlessShell::set_menu_handler(platform::MenuHandler handler) {
  menu_handler_ = std::move(handler);
}

// Records the start windows, calls their page-load hooks, then the setup hook, and only then takes
// tasks. Work dispatched earlier, even before run(), waits in the queue until setup has succeeded.
std::expected<int, platform::RunError> HeadlessShell::run() {
  {
    std::lock_guard lock(mutex_);
    // Set together with running_ so that requests made by the hooks below run inline; queued, they
    // would wait for a loop that has not started.
    main_thread_ = std::this_thread::get_id();
    for (const auto& w : options_.start_windows) {
      HeadlessWindowState state;
      state.label = w.label;
      state.page = w.page;
      state.title = w.title;
      state.visible = w.visible;
      windows_.emplace(w.label, std::move(state));
    }
    running_ = true;
  }
  loop_changed_.notify_all();

  // Every start window is recorded by now, so the hook for the first can already look up the last.
  for (const auto& w : options_.start_windows)
    if (page_load_hook_) page_load_hook_(*this, w.label);

  if (setup_hook_) {
    if (auto r = setup_hook_(*this); !r) {
      std::lock_guard lock(mutex_);
      running_ = false;
      ended_ = true;
      tasks_.clear();
      loop_changed_.notify_all();
      return std::unexpected(platform::RunError{platform::RunError::Kind::Setup, r.error()});
    }
  }

  std::unique_lock lock(mutex_);
  for (;;) {
    // The condition variable is shared with wait_until_running, and wakeups can be spurious, so
    // the state is tested again each time.
    loop_changed_.wait(lock, [&] { return quit_code_.has_value() || !tasks_.empty(); });
    // Quitting goes before waiting tasks: if the first of three tasks calls quit(2), the other two
    // do not run and the loop answers 2.
    if (quit_code_) break;
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    // Tasks lock mutex_ themselves, and other threads must be able to queue more while one runs.
    lock.unlock();
    task();
    // Destroys what the task captured while the lock is still off, since a destructor may call
    // into the shell, and before the loop goes to sleep.
    task = nullptr;
    lock.lock();
  }
  running_ = false;
  ended_ = true;
  // Callers waiting on dropped tasks see their promises broken and answer an error.
  auto dropped = std::move(tasks_);
  // A moved-from deque has unspecified contents, so it is emptied explicitly.
  tasks_.clear();
  const int code = *quit_code_;
  lock.unlock();
  loop_changed_.notify_all();
  dropped.clear();
  return code;
}

// Must be called without mutex_, which on_main_thread locks. Running inline on the main thread is
// essential: a task that queued another and waited for it would block the loop that has to run it.
platform::ShellResult HeadlessShell::on_main(std::function<platform::ShellResult()> fn) {
  if (on_main_thread()) return fn();
  auto promise = std::make_shared<std::promise<platform::ShellResult>>();
  auto future = promise->get_future();
  {
    std::lock_guard lock(mutex_);
    // Tested under the same lock as the push, so the loop cannot end between the two. Unlike
    // dispatch, this refuses work before run() has started, as the caller would have to wait for
    // it.
    if (!running_) return std::unexpected("the event loop is not running");
    tasks_.push_back([promise, fn = std::move(fn)] { promise->set_value(fn()); });
  }
  loop_changed_.notify_all();
  try {
    return future.get();
  } catch (const std::future_error&) {
    return std::unexpected("the event loop has ended");
  }
}

// The caller holds mutex_. The pair must match exactly, and the second half is not always a
// window: set_menu passes "", set_menu_item_enabled the item's id and emit the event's name. A
// match is not used up, so it fails again next time.
std::optional<std::string> HeadlessShell::failure_for(std::string_view request,
                                                      std::string_view label) {
  auto it = failures_.find({std::string(request), std::string(label)});
  if (it == failures_.end()) return std::nullopt;
  return it->second;
}

// An unknown window is reported as such even if a failure is forced for it. `change` runs under
// mutex_ and must not call a method that locks it. The extra fields join the report: set_title on
// "main" gives {"shell": "set_title", "window": "main", "title": "Hi"}.
platform::ShellResult HeadlessShell::window_request(
    const std::string& label, std::string_view request,
    const std::function<void(HeadlessWindowState&)>& change, nlohmann::json fields) {
  return on_main([&]() -> platform::ShellResult {
    {
      std::lock_guard lock(mutex_);
      auto it = windows_.find(label);
      if (it == windows_.end()) return std::unexpected("window not found");
      if (auto failure = failure_for(request, label)) return std::unexpected(*failure);
      change(it->second);
    }
    nlohmann::json r = {{"shell", request}, {"window", label}};
    for (auto& [k, v] : fields.items()) r[k] = v;
    report(std::move(r));
    return {};
  });
}

std::shared_ptr<platform::Window> HeadlessShell::window(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (!windows_.contains(label)) return nullptr;
  return std::make_shared<HeadlessWindow>(*this, std::string(label));
}

// A label already in use is refused before any forced failure is considered, and either refusal
// leaves no record, report or page load.
std::expected<std::shared_ptr<platform::Window>, std::string> HeadlessShell::create_window(
    const platform::WindowConfig& config) {
  auto r = on_main([&]() -> platform::ShellResult {
    {
      std::lock_guard lock(mutex_);
      if (windows_.contains(config.label))
        return std::unexpected("a window with the label `" + config.label + "` already exists");
      if (auto failure = failure_for("create_window", config.label))
        return std::unexpected(*failure);
      HeadlessWindowState state;
      state.label = config.label;
      state.page = config.page;
      state.title = config.title;
      state.visible = true;  // the shell presents a new window as it presents every window
      state.inner_size = config.inner_size;
      state.min_inner_size = config.min_inner_size;
      windows_.emplace(config.label, std::move(state));
    }
    nlohmann::json req = {{"shell", "create_window"},
                          {"window", config.label},
                          {"page", config.page},
                          {"title", config.title},
                          {"width", config.inner_size.width},
                          {"height", config.inner_size.height}};
    if (config.min_inner_size) {
      req["min_width"] = config.min_inner_size->width;
      req["min_height"] = config.min_inner_size->height;
    }
    report(std::move(req));
    // Runs after the report, so the observer hears of the window before its page loads, and before
    // the caller has its handle.
    if (page_load_hook_) page_load_hook_(*this, config.label);
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return std::make_shared<HeadlessWindow>(*this, config.label);
}

platform::ShellResult HeadlessShell::set_menu(const platform::MenuBar& bar) {
  return on_main([&]() -> platform::ShellResult {
    {
      std::lock_guard lock(mutex_);
      // The menu belongs to no window, so its failures are filed under the empty label.
      if (auto failure = failure_for("set_menu", "")) return std::unexpected(*failure);
      menu_ = bar;
    }
    report({{"shell", "set_menu"}, {"menu", menu_to_json(bar)}});
    return {};
  });
}

bool HeadlessShell::has_menu() {
  std::lock_guard lock(mutex_);
  return menu_.has_value();
}

std::optional<platform::MenuItemState> HeadlessShell::menu_item(std::string_view id) {
  std::lock_guard lock(mutex_);
  if (!menu_) return std::nullopt;
  const platform::MenuEntry* e = find_item(*menu_, id);
  if (!e) return std::nullopt;
  return platform::MenuItemState{e->text, e->enabled};
}

// Has three outcomes: true once changed, false without a report when there is no menu or no such
// item, and an error when a failure is forced for an item that exists.
std::expected<bool, std::string> HeadlessShell::set_menu_item_enabled(std::string_view id,
                                                                      bool enabled) {
  bool found = false;
  auto r = on_main([&]() -> platform::ShellResult {
    {
      std::lock_guard lock(mutex_);
      if (!menu_) return {};
      platform::MenuEntry* e = find_item(*menu_, id);
      if (!e) return {};
      if (auto failure = failure_for("set_menu_item_enabled", id)) return std::unexpected(*failure);
      e->enabled = enabled;
      found = true;
    }
    report({{"shell", "set_menu_item_enabled"}, {"id", id}, {"enabled", enabled}});
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return found;
}

// Does not go through on_main, so it works on any thread and whether or not the loop runs.
platform::ShellResult HeadlessShell::emit(std::string_view event, std::string payload_json) {
  {
    std::lock_guard lock(mutex_);
    if (auto failure = failure_for("emit", event)) return std::unexpected(*failure);
  }
  if (options_.on_event) options_.on_event(event, payload_json);
  return {};
}

void HeadlessShell::dispatch(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    // Work that arrives after the end is dropped silently; before run() it is kept for the loop.
    if (ended_) return;
    tasks_.push_back(std::move(task));
  }
  loop_changed_.notify_all();
}

bool HeadlessShell::on_main_thread() const {
  std::lock_guard lock(mutex_);
  // Outside the loop's life no thread counts as the main one, not even the one that called run().
  return running_ && std::this_thread::get_id() == main_thread_;
}

// The loop goes on and the windows stay. The count rises at once, while the report waits its turn
// in the queue.
void HeadlessShell::restart() {
  {
    std::lock_guard lock(mutex_);
    ++restarts_;
  }
  dispatch([this] { report({{"shell", "restart"}}); });
}

std::string HeadlessShell::version() const { return options_.version; }

std::expected<std::filesystem::path, std::string> HeadlessShell::resolve_resource(
    std::string_view relative) const {
  if (options_.resource_dir.empty()) return std::unexpected("no resource folder is known");
  std::filesystem::path rel(relative);
  if (rel.is_absolute()) return std::unexpected("resource paths are relative");
  // Compares whole components, so "a/../b" is refused while "a..b" is accepted. Whether the file
  // exists is not checked.
  for (const auto& part : rel)
    if (part == "..") return std::unexpected("resource paths stay inside the resource folder");
  return options_.resource_dir / rel;
}

void HeadlessShell::invoke(platform::Invocation invocation) {
  // std::function must be copyable, so the task shares the invocation instead of holding it
  // directly.
  auto shared = std::make_shared<platform::Invocation>(std::move(invocation));
  dispatch([this, shared] {
    // A missing handler and one that answers false are treated alike: the command is rejected. A
    // handler that answers true has taken over the responder.
    const bool handled = command_handler_ && command_handler_(*this, *shared);
    if (!handled) shared->responder.reject("Command " + shared->command + " not found");
  });
}

std::expected<void, std::string> HeadlessShell::invoke_in_parts(platform::Invocation invocation,
                                                                std::string_view body, bool hold) {
  std::optional<std::string> text;
  {
    std::lock_guard lock(parts_mutex_);
    // Indexing creates an empty entry on a window's first call. The lock spans the whole join
    // because the held texts are both read and replaced. A head {"items":, texts 1 and 2 and a
    // tail } join to {"items":[1,2]}.
    auto taken = take_body_parts(body, hold, held_texts_[invocation.window_label]);
    if (!taken) return std::unexpected(std::move(taken.error()));
    text = std::move(*taken);
  }
  // No text means the parts were only held, so the page gets its answer here and nothing is
  // queued.
  if (!text) {
    invocation.responder.resolve("null");
    return {};
  }
  invocation.body = {platform::RequestBody::Kind::Json, std::move(*text)};
  invoke(std::move(invocation));
  return {};
}

void HeadlessShell::choose_menu_item(std::string id) {
  dispatch([this, id = std::move(id)] {
    {
      // The item is looked up when the task runs, not when the choice is made, so one disabled by
      // an earlier task no longer reaches the handler.
      std::lock_guard lock(mutex_);
      if (!menu_) return;
      const platform::MenuEntry* e = find_item(*menu_, id);
      if (!e || !e->enabled) return;
    }
    if (menu_handler_) menu_handler_(*this, id);
  });
}

void HeadlessShell::request_close(std::string label) {
  dispatch([this, label = std::move(label)] {
    if (auto w = window(label)) (void)w->close();
  });
}

void HeadlessShell::minimize(std::string label) {
  dispatch([this, label = std::move(label)] {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it != windows_.end()) {
      // A minimized window gives up focus, and unminimize does not give it back. Neither a report
      // nor a forced failure applies here.
      it->second.minimized = true;
      it->second.focused = false;
    }
  });
}

void HeadlessShell::quit(int code) {
  {
    std::lock_guard lock(mutex_);
    // The first code stays: quit(3) followed by quit(0) makes run() answer 3.
    if (!quit_code_) quit_code_ = code;
  }
  loop_changed_.notify_all();
}

void HeadlessShell::wait_until_running() {
  std::unique_lock lock(mutex_);
  // Also returns when the loop has already ended, for instance after a failed setup. running_ is
  // set before the hooks, so returning does not mean that setup is complete.
  loop_changed_.wait(lock, [&] { return running_ || ended_; });
}

void HeadlessShell::fail_request(std::string request, std::string label, std::string error) {
  std::lock_guard lock(mutex_);
  failures_[{std::move(request), std::move(label)}] = std::move(error);
}

void HeadlessShell::clear_failures() {
  std::lock_guard lock(mutex_);
  failures_.clear();
}

std::optional<HeadlessWindowState> HeadlessShell::window_state(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> HeadlessShell::window_labels() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [label, _] : windows_) out.push_back(label);
  return out;
}

std::optional<platform::MenuBar> HeadlessShell::menu_bar() {
  std::lock_guard lock(mutex_);
  return menu_;
}

int HeadlessShell::restart_count() const {
  std::lock_guard lock(mutex_);
  return restarts_;
}

// Takes no lock and calls the observer on the current thread, so callers must have released mutex_
// first.
void HeadlessShell::report(nlohmann::json request) {
  if (options_.on_request) options_.on_request(request);
}

}  // namespace pel::shells
