#include "main/dispatcher.hpp"

#include <array>
#include <cstddef>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "base/spare.hpp"
#include "commands/analytics.hpp"
#include "commands/app_state.hpp"
#include "commands/clipboard.hpp"
#include "commands/context.hpp"
#include "commands/deletion.hpp"
#include "commands/derived_data.hpp"
#include "commands/duplicate_menu.hpp"
#include "commands/duplicates.hpp"
#include "commands/edits.hpp"
#include "commands/exchange.hpp"
#include "commands/external_import.hpp"
#include "commands/feedback.hpp"
#include "commands/finder.hpp"
#include "commands/folder_scan_time.hpp"
#include "commands/library.hpp"
#include "commands/new_files.hpp"
#include "commands/providers.hpp"
#include "commands/reindex.hpp"
#include "commands/scan.hpp"
#include "commands/search.hpp"
#include "commands/sync.hpp"
#include "commands/tags.hpp"
#include "commands/updates.hpp"
#include "commands/windows.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "platform/runtime.hpp"

namespace pel::main {

namespace {

using commands::Answer;
using commands::AppState;
using commands::CommandContext;
using commands::NoAnswer;

// async: a task on the runtime; sync: inline on the main thread, inside the dispatcher;
// desktop: a synchronous command that waits for the desktop's file manager, which may take
// seconds to answer or never answer: it runs as a task like async, so that the main loop (the
// windows' repaints and every other command) never waits for a tool; its answers are unchanged.
enum class Mode { async, sync, desktop };

// One invocation on its way through the dispatcher. Its arguments are read straight from the
// body's text; only when that reading fails is the body parsed (once), so that the value reader
// words the failure.
struct Call {
  platform::Shell& shell;
  platform::Invocation invocation;
  std::shared_ptr<AppState> state;
  std::optional<nlohmann::json> arguments;
  std::optional<std::string> parse_error;

  // The parsed argument object; parsed on first use. A body that is not an object has no keys.
  const nlohmann::json* object() {
    if (!arguments && !parse_error) {
      auto parsed = json::parse_value(invocation.body.data);
      if (parsed) {
        arguments = std::move(*parsed);
      } else {
        parse_error = parsed.error();
      }
    }
    if (!arguments || !arguments->is_object()) return nullptr;
    return &*arguments;
  }
};

template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};

std::string invalid_args(std::string_view key, std::string_view command, std::string_view message) {
  std::string out = "invalid args `";
  out.append(key).append("` for command `").append(command).append("`: ").append(message);
  return out;
}

// The value of an argument whose member the text reading found (or not): what read_argument
// answers for it, without looking at the parsed value.
template <typename T>
Answer<T> argument_from(std::optional<T>&& member, const Call& call, std::string_view key) {
  if constexpr (is_optional<T>::value) {
    return member ? std::move(*member) : T{};
  } else {
    if (!member) {
      const std::string& command = call.invocation.command;
      return std::unexpected(invalid_args(
          key, command, "command " + command + " missing required key " + std::string(key)));
    }
    return std::move(*member);
  }
}

// The value reader's answer for one argument, from the parsed body.
template <typename T>
Answer<T> read_argument(Call& call, std::string_view key) {
  const std::string& command = call.invocation.command;
  if (call.invocation.body.kind == platform::RequestBody::Kind::Bytes) {
    return std::unexpected(invalid_args(key, command,
                                        "command " + command + " expected a value for key " +
                                            std::string(key) +
                                            " but the IPC call used a bytes payload"));
  }
  const nlohmann::json* object = call.object();
  if (call.parse_error) return std::unexpected(invalid_args(key, command, *call.parse_error));
  const nlohmann::json* value = nullptr;
  if (object) {
    auto it = object->find(key);
    if (it != object->end()) value = &*it;
  }
  if constexpr (is_optional<T>::value) {
    if (value == nullptr || value->is_null()) return T{};
    auto read = json::from_value<typename T::value_type>(*value);
    if (!read) return std::unexpected(invalid_args(key, command, read.error()));
    return T{std::move(*read)};
  } else {
    if (value == nullptr) {
      return std::unexpected(invalid_args(
          key, command, "command " + command + " missing required key " + std::string(key)));
    }
    auto read = json::from_value<T>(*value);
    if (!read) return std::unexpected(invalid_args(key, command, read.error()));
    return std::move(*read);
  }
}

template <typename R>
void respond(platform::Responder& responder, Answer<R>&& answer) {
  if (!answer) {
    responder.reject(std::move(answer).error());
    return;
  }
  if constexpr (std::is_same_v<R, void>) {
    responder.resolve("null");
  } else if constexpr (std::is_same_v<R, NoAnswer>) {
    // The call stays pending: the application is restarting.
  } else if constexpr (std::is_same_v<R, commands::WrittenAnswer>) {
    responder.resolve(std::move(answer->json));
  } else {
    responder.resolve(json::to_compact(*answer));
  }
}

// A block this large or larger gets a mapping of its own (see set_up_large_blocks).
inline constexpr std::size_t kLargeBlockBytes = std::size_t{1} << 20;

}  // namespace

// glibc raises its mmap threshold to the size of each large block freed (up to 32 MB). After the
// first library save, blocks of a save's size (the joined text, the parsed library, the file's
// text: several MB each at 10,000 items) then come from the arena of whichever thread makes them,
// and a freed one is left as that arena's top, which neither free nor malloc_trim gives back for a
// thread's arena: the program's memory rose with every thread (of the shell's readers, the
// runtime's workers) that made one, all through a long session. A fixed threshold keeps every
// such block in a mapping of its own, unmapped when freed, and the arenas' tops trimmed. So no
// call trims the heap after it (malloc_trim walks every arena under its lock: after each save it
// cost that save's successor a few tens of ms on a quiet machine and some 300 ms on a busy one).
void set_up_large_blocks() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeBlockBytes));
#endif
}

namespace {

template <typename F>
struct HandlerTraits;
template <typename R, typename... Args>
struct HandlerTraits<Answer<R> (*)(const CommandContext&, Args...)> {
  static constexpr std::size_t arity = sizeof...(Args);
  using Arguments = std::tuple<Args...>;
};

inline constexpr std::size_t kMaxKeys = 5;

struct Entry {
  std::string_view name;
  Mode mode;
  void (*run)(const Entry&, Call&);
  std::array<std::string_view, kMaxKeys> keys;
};

// Reads the arguments in table order (the first failure is the answer), then runs the handler.
template <auto Handler>
void run_handler(const Entry& entry, Call& call) {
  using Traits = HandlerTraits<decltype(Handler)>;
  const CommandContext ctx{call.shell, *call.state, call.invocation.window_label};
  auto& responder = call.invocation.responder;
  // Nothing may escape a task: a fault in reading or handling is the command's answer.
  try {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      std::tuple<std::optional<std::tuple_element_t<I, typename Traits::Arguments>>...> values;
      std::optional<std::string> error;
      // Straight from the text: every member the handler takes, in one pass.
      bool from_text = false;
      if constexpr (Traits::arity > 0) {
        if (call.invocation.body.kind == platform::RequestBody::Kind::Json) {
          from_text = json::try_read_members(call.invocation.body.data,
                                             std::span(entry.keys.data(), Traits::arity),
                                             std::get<I>(values)...);
        }
      }
      [[maybe_unused]] auto take_one = [&]<std::size_t N>(std::integral_constant<std::size_t, N>) {
        using T = std::tuple_element_t<N, typename Traits::Arguments>;
        if (error) return;
        auto value = from_text
                         ? argument_from<T>(std::move(std::get<N>(values)), call, entry.keys[N])
                         : read_argument<T>(call, entry.keys[N]);
        if (value) {
          std::get<N>(values).emplace(std::move(*value));
        } else {
          error = std::move(value).error();
        }
      };
      (take_one(std::integral_constant<std::size_t, I>{}), ...);
      if (error) {
        responder.reject(std::move(*error));
        return;
      }
      // The handler has its own copies now; a long run (indexing 100,000 items) should not keep
      // the request's text and parsed form alive beside them.
      call.arguments.reset();
      base::spare_command_text().give(std::move(call.invocation.body.data));
      respond(responder, Handler(ctx, std::move(*std::get<I>(values))...));
    }
    (std::make_index_sequence<Traits::arity>{});
  } catch (const std::exception& e) {
    responder.reject("Command " + std::string(entry.name) + " failed: " + e.what());
  }
}

template <auto Handler>
consteval Entry command(std::string_view name, Mode mode,
                        std::initializer_list<std::string_view> keys) {
  if (keys.size() != HandlerTraits<decltype(Handler)>::arity || keys.size() > kMaxKeys)
    throw "the argument keys must match the handler's parameters";
  Entry entry{name, mode, &run_handler<Handler>, {}};
  std::size_t i = 0;
  for (std::string_view key : keys) entry.keys[i++] = key;
  return entry;
}

// Registration order; argument keys in the order they are read.
constexpr Entry kCommands[] = {
    command<&commands::open_help_window>("open_help_window", Mode::async, {}),
    command<&commands::open_settings_window>("open_settings_window", Mode::async, {"focusUpdates"}),
    command<&commands::open_main_window>("open_main_window", Mode::async, {}),
    command<&commands::restart_app>("restart_app", Mode::async, {}),
    command<&commands::install_update>("install_update", Mode::async, {}),
    command<&commands::check_for_updates>("check_for_updates", Mode::async, {}),
    command<&commands::submit_feedback_message>("submit_feedback_message", Mode::async,
                                                {"payload"}),
    command<&commands::get_analytics_context>("get_analytics_context", Mode::async, {}),
    command<&commands::get_current_architecture>("get_current_architecture", Mode::async, {}),
    command<&commands::get_current_version>("get_current_version", Mode::async, {}),
    command<&commands::import_library>("import_library", Mode::async, {"filePath", "replace"}),
    command<&commands::export_library>("export_library", Mode::async, {"filePath"}),
    command<&commands::reindex_gif_derived_data>("reindex_gif_derived_data", Mode::async,
                                                 {"options"}),
    command<&commands::reindex_all_folders>("reindex_all_folders", Mode::async, {}),
    command<&commands::update_folder_scan_timestamps>("update_folder_scan_timestamps", Mode::async,
                                                      {"folderIds"}),
    command<&commands::rename_folder_display_name>("rename_folder_display_name", Mode::async,
                                                   {"folderId", "newName"}),
    command<&commands::delete_gif>("delete_gif", Mode::async, {"item"}),
    command<&commands::import_external_gif>("import_external_gif", Mode::async,
                                            {"item", "copyAfterImport", "contentType"}),
    command<&commands::copy_external_to_clipboard>("copy_external_to_clipboard", Mode::async,
                                                   {"item"}),
    command<&commands::search_all_providers>("search_all_providers", Mode::async,
                                             {"query", "limit"}),
    command<&commands::get_trending_gifs>("get_trending_gifs", Mode::async,
                                          {"provider", "limit", "pageToken", "contentType"}),
    command<&commands::search_external_provider>(
        "search_external_provider", Mode::async,
        {"provider", "query", "limit", "pageToken", "contentType"}),
    command<&commands::validate_giphy_api_key>("validate_giphy_api_key", Mode::async, {"apiKey"}),
    command<&commands::get_external_provider_status>("get_external_provider_status", Mode::async,
                                                     {}),
    command<&commands::list_external_providers>("list_external_providers", Mode::async, {}),
    command<&commands::set_duplicate_management_enabled>("set_duplicate_management_enabled",
                                                         Mode::sync, {"enabled"}),
    command<&commands::delete_duplicate_gifs>("delete_duplicate_gifs", Mode::async, {"ids"}),
    command<&commands::find_duplicates>("find_duplicates", Mode::async, {"rules"}),
    command<&commands::update_app_settings>("update_app_settings", Mode::async, {"settings"}),
    command<&commands::get_app_settings>("get_app_settings", Mode::async, {}),
    command<&commands::set_window_icon>("set_window_icon", Mode::async, {"isDark"}),
    command<&commands::close_splashscreen>("close_splashscreen", Mode::async, {}),
    command<&commands::reveal_in_folder>("reveal_in_folder", Mode::desktop, {"filePath"}),
    command<&commands::open_folder>("open_folder", Mode::async, {"folderPath"}),
    command<&commands::show_in_finder>("show_in_finder", Mode::async, {"filePath"}),
    command<&commands::add_all_indexed_stickers>("add_all_indexed_stickers", Mode::async, {}),
    command<&commands::unmark_as_sticker>("unmark_as_sticker", Mode::async, {"itemId"}),
    command<&commands::mark_as_sticker>("mark_as_sticker", Mode::async, {"itemId"}),
    command<&commands::copy_multiple_to_clipboard>("copy_multiple_to_clipboard", Mode::async,
                                                   {"items"}),
    command<&commands::copy_to_clipboard>("copy_to_clipboard", Mode::async, {"item"}),
    command<&commands::get_tag_suggestions>("get_tag_suggestions", Mode::async, {"prefix"}),
    command<&commands::normalize_tags>("normalize_tags", Mode::async, {"tags"}),
    command<&commands::search>("search", Mode::async, {"query", "sort"}),
    command<&commands::index_new_gifs_only>("index_new_gifs_only", Mode::async,
                                            {"folders", "existingItems"}),
    command<&commands::has_new_gifs>("has_new_gifs", Mode::async, {"folders", "existingItems"}),
    command<&commands::sync_index_with_progress>("sync_index_with_progress", Mode::async,
                                                 {"folders", "existingItems"}),
    command<&commands::sync_index>("sync_index", Mode::async, {"folders", "existingItems"}),
    command<&commands::index_unindexed_files>("index_unindexed_files", Mode::async, {"items"}),
    command<&commands::cancel_indexing>("cancel_indexing", Mode::async, {}),
    command<&commands::scan_new_folders>("scan_new_folders", Mode::async,
                                         {"newFolders", "existingItems"}),
    command<&commands::scan_folders>("scan_folders", Mode::async, {"folders"}),
    command<&commands::save_snapshot>("save_snapshot", Mode::async, {"snapshot"}),
    command<&commands::load_snapshot>("load_snapshot", Mode::async, {}),
};
static_assert(std::size(kCommands) == 53);

constexpr auto kNames = [] {
  std::array<std::string_view, std::size(kCommands)> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = kCommands[i].name;
  return names;
}();

const Entry* find_command(std::string_view name) {
  static const auto* index = [] {
    auto* map = new std::unordered_map<std::string_view, const Entry*>();
    for (const Entry& e : kCommands) map->emplace(e.name, &e);
    return map;
  }();
  auto it = index->find(name);
  return it == index->end() ? nullptr : it->second;
}

}  // namespace

bool dispatch_command(platform::Shell& shell, platform::Invocation& invocation) {
  const Entry* entry = find_command(invocation.command);
  if (entry == nullptr) return false;
  auto state = shell.state().get<AppState>();
  if (!state) {
    invocation.responder.reject("state not managed for field `state` on command `" +
                                invocation.command + "`");
    return true;
  }
  auto call = std::make_shared<Call>(Call{shell, std::move(invocation), std::move(state), {}, {}});
  if (entry->mode == Mode::sync) {
    entry->run(*entry, *call);
  } else {
    platform::spawn([entry, call] { entry->run(*entry, *call); });
  }
  return true;
}

std::span<const std::string_view> command_names() { return kNames; }

}  // namespace pel::main
