/*
 * Fetches a GIF from a URL and either adds it to the library or puts it on the pasteboard. Both
 * commands share the download, the name cleaning and the search for a free file name. An import
 * keeps its file in the application's imports folder, indexes it, optionally copies it, and only
 * then changes the library. A plain copy uses a temporary file that is removed before the
 * clipboard lock is released.
 */
#include "commands/external_import.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <system_error>

#include "agents/indexer/unindexed.hpp"
#include "agents/models/text.hpp"
#include "base/ascii.hpp"
#include "base/file.hpp"
#include "base/os_error.hpp"
#include "base/utf8.hpp"
#include "commands/library_change.hpp"
#include "platform/app_dirs.hpp"
#include "platform/app_folders.hpp"
#include "platform/http/http_client.hpp"

namespace pel::commands {
namespace external_gif {
namespace {

namespace fs = std::filesystem;
namespace http = platform::http;

std::string os_error(int error) { return base::os_error_text(error); }

bool is_ascii_alphanumeric(char32_t c) {
  // The range check must come before the cast: U+0141 cut down to one byte would be 0x41, the
  // letter "A".
  return c < 0x80 && base::is_ascii_alnum(static_cast<char>(c));
}

}  // namespace

Answer<std::string> download(const std::string& url, std::chrono::milliseconds timeout) {
  http::Client client;
  auto response =
      client.send({.url = url, .timeout = timeout, .max_body_bytes = kMaxDownloadBytes});
  if (!response) {
    // The error kind only picks the wording: failures of the body, its size limit or an abort
    // count as reading, the others as downloading.
    const auto kind = response.error().kind;
    const bool reading = kind == http::ErrorKind::Body || kind == http::ErrorKind::TooLarge ||
                         kind == http::ErrorKind::Aborted;
    return std::unexpected(
        (reading ? "Failed to read external GIF bytes: " : "Failed to download external GIF: ") +
        response.error().text);
  }
  if (response->status < 200 || response->status > 299) {
    return std::unexpected("Failed to download external GIF: HTTP " +
                           http::status_text(response->status));
  }
  // The body is a member of `response`, so it needs an explicit move; without it up to 256 MiB
  // would be copied.
  return std::move(response->body);
}

std::string sanitize_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  agents::text::for_each_code_point(text, [&](char32_t c, std::size_t, std::size_t) {
    // One byte goes out per character, not per input byte, so "a/é" becomes "a__" and the reserved
    // size is enough. An empty text stays empty.
    out += is_ascii_alphanumeric(c) ? static_cast<char>(c) : '_';
  });
  return out;
}

std::vector<std::string> import_tags(const std::vector<std::string>& tags) {
  std::vector<std::string> out{"downloaded"};
  // The limit applies to the tags looked at, not those kept: blanks and repeats use up places, and
  // a ninth tag is not read even if all before it were dropped.
  const std::size_t examined = std::min<std::size_t>(tags.size(), 8);
  for (std::size_t i = 0; i < examined; ++i) {
    std::string tag = agents::text::to_lower(agents::text::trim(tags[i]));
    // `out` already holds "downloaded", so a tag of that name is dropped too. For " Cat ", "cat"
    // and "" the result is "downloaded", "cat".
    if (tag.empty() || std::find(out.begin(), out.end(), tag) != out.end()) continue;
    out.push_back(std::move(tag));
  }
  return out;
}

bool is_sticker_content_type(const std::optional<std::string>& content_type) {
  if (!content_type) return false;
  return base::ascii_iequals(agents::text::trim(*content_type), "stickers");
}

std::expected<fs::path, std::string> write_new_file(const fs::path& folder, std::string_view base,
                                                    std::string_view bytes,
                                                    std::string_view separator, bool durable) {
  // The counter is 64 bits wide so that stepping past INT32_MAX ends the loop instead of
  // overflowing. For base "a_b" the names tried are "a_b.gif", "a_b_1.gif", "a_b_2.gif".
  for (std::int64_t n = 0; n <= INT32_MAX; ++n) {
    std::string name(base);
    if (n > 0) {
      name += separator;
      name += std::to_string(n);
    }
    name += ".gif";
    const fs::path path = folder / name;
    struct stat st {};
    // This check only saves writing the bytes for a name known to be taken. The guarantee comes
    // from `.replace = false` below, which holds even if the name is taken in between. `lstat`
    // does not follow links, so a dangling link counts as taken.
    if (::lstat(path.c_str(), &st) == 0) continue;  // taken, by a link too
    auto written =
        pel::base::write_file_atomically(path, bytes, {.durable = durable, .replace = false});
    if (written) return path;
    // EEXIST: another writer took the name since the check.
    if (written.error() != pel::base::FileError::system(EEXIST)) {
      return std::unexpected(written.error().text());
    }
  }
  return std::unexpected(os_error(EEXIST));
}

}  // namespace external_gif

namespace {

namespace fs = std::filesystem;

// The last component of a written path as the item's file name.
std::string file_name_of(const fs::path& path) {
  const std::string name = path.filename().string();
  return base::is_valid_utf8(name) ? name : "external.gif";
}

// The sink holds a reference to the shell, not a copy, so it must not outlive the context's shell.
agents::indexer::EventSink events_of(const CommandContext& ctx) {
  return [&shell = ctx.shell](std::string_view event, std::string_view payload) {
    shell.emit(event, std::string(payload));
  };
}

}  // namespace

Answer<agents::GifItem> import_external_gif(const CommandContext& ctx, agents::ExternalGifItem item,
                                            std::optional<bool> copy_after_import,
                                            std::optional<std::string> content_type) {
  auto bytes = external_gif::download(item.gif_url);
  if (!bytes) return std::unexpected(bytes.error());

  const auto support = platform::application_support_dir();
  if (!support) return std::unexpected("Could not determine app data directory");
  const fs::path imports = *support / platform::kAppFolderName / platform::kImportsFolderName;
  std::error_code ec;
  fs::create_directories(imports, ec);
  if (ec)
    return std::unexpected("Failed to create imports directory: " +
                           base::os_error_text(ec.value()));

  // Both parts come from outside; neither may name another folder.
  const std::string base = external_gif::sanitize_component(item.provider) + "_" +
                           external_gif::sanitize_component(item.external_id);
  auto path = external_gif::write_new_file(imports, base, *bytes);
  if (!path) return std::unexpected("Failed to import GIF file: " + path.error());

  agents::GifItem gif =
      agents::GifItem::create(base::path_to_utf8(*path), file_name_of(*path),
                              static_cast<std::int64_t>(bytes->size()), item.title);
  // The file now holds the data, so the download's memory is given back before indexing starts.
  bytes->clear();
  bytes->shrink_to_fit();
  gif.tags = external_gif::import_tags(item.tags);
  gif.is_sticker = external_gif::is_sticker_content_type(content_type);
  gif.indexed = false;

  std::shared_ptr<std::atomic<bool>> cancel;
  // The indexer's lock lasts for this statement only; indexing itself runs without it and keeps
  // just the cancel flag.
  cancel = ctx.state.indexer.lock()->begin_run();
  auto indexed = agents::indexer::index_unindexed_files(
      cancel, std::span<const agents::GifItem>(&gif, 1), events_of(ctx));
  if (!indexed) return std::unexpected(indexed.error());
  if (indexed->empty()) return std::unexpected("Failed to index imported GIF");
  // From here on the indexed item replaces the one built above, so tags and sticker mark had to be
  // set before indexing.
  gif = std::move(indexed->front());

  if (copy_after_import.value_or(false)) {
    auto clipboard = ctx.state.clipboard.lock();
    // A failed copy ends the command before the item is added to the library.
    if (auto copied = clipboard->copy_to_clipboard(gif); !copied) {
      return std::unexpected(copied.error().text());
    }
    // Adding as unsigned makes the largest count wrap to the smallest instead of being signed
    // overflow, which is undefined. The raised count is part of the item saved below.
    gif.usage_count = static_cast<std::int32_t>(static_cast<std::uint32_t>(gif.usage_count) + 1u);
  }

  return change_library(ctx.state, [&](agents::GifLibrarySnapshot& library) {
    // The item is copied into the library first and moved into the answer second; the reverse
    // order would store a moved-from item.
    library.gifs.push_back(gif);
    return std::move(gif);
  });
}

Answer<void> copy_external_to_clipboard(const CommandContext& ctx, agents::ExternalGifItem item) {
  auto bytes = external_gif::download(item.gif_url);
  if (!bytes) return std::unexpected(bytes.error());

  // The fixed prefix and "-" separators give names such as "pel-loma-external-copy-x-1.gif", then
  // "pel-loma-external-copy-x-1-1.gif" if that one exists.
  const std::string base = "pel-loma-external-copy-" +
                           external_gif::sanitize_component(item.provider) + "-" +
                           external_gif::sanitize_component(item.external_id);
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec) {
    return std::unexpected("Failed to write temporary GIF file: " +
                           base::os_error_text(ec.value()));
  }
  // A copy for the pasteboard only, removed below: not flushed to disk.
  auto path = external_gif::write_new_file(temp, base, *bytes, "-", /*durable=*/false);
  if (!path) return std::unexpected("Failed to write temporary GIF file: " + path.error());
  bytes->clear();
  bytes->shrink_to_fit();
  // The file goes whatever happens next.
  struct Remove {
    fs::path path;
    void now() {
      std::error_code ignored;
      if (!path.empty()) fs::remove(path, ignored);
      // Clearing the path makes a second call do nothing, so the destructor cannot delete a file
      // that someone else has since created under the same name.
      path.clear();
    }
    // Covers the early returns below, where `now` has not been called explicitly.
    ~Remove() { now(); }
  } remove{*path};

  const auto size = fs::file_size(*path, ec);
  if (ec) {
    return std::unexpected("Failed to read temporary GIF metadata: " +
                           base::os_error_text(ec.value()));
  }
  const agents::GifItem transient = agents::GifItem::create(
      base::path_to_utf8(*path), file_name_of(*path), static_cast<std::int64_t>(size), item.title);
  auto clipboard = ctx.state.clipboard.lock();
  auto copied = clipboard->copy_to_clipboard(transient);
  // The result is checked only after the removal, so the file goes on success and failure alike.
  remove.now();  // still under the clipboard lock, so no later copy can meet the file
  if (!copied) return std::unexpected(copied.error().text());
  return {};
}

}  // namespace pel::commands
