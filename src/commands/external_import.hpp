#pragma once
// Import and pasteboard copy of external GIFs.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/models/exchange.hpp"
#include "agents/models/gif_item.hpp"
#include "commands/context.hpp"

namespace pel::commands {

Answer<agents::GifItem> import_external_gif(const CommandContext& ctx, agents::ExternalGifItem item,
                                            std::optional<bool> copy_after_import,
                                            std::optional<std::string> content_type);
Answer<void> copy_external_to_clipboard(const CommandContext& ctx, agents::ExternalGifItem item);

// Parts of the two commands, for their tests.
namespace external_gif {

// Far above any GIF worth keeping, and a bound on what a misbehaving host can make us hold.
inline constexpr std::size_t kMaxDownloadBytes = 256u * 1024 * 1024;
inline constexpr std::chrono::milliseconds kDownloadTimeout{20'000};  // whole request, in ms

// The GIF at `url` (http or https only), with the commands' error texts.
Answer<std::string> download(const std::string& url,
                             std::chrono::milliseconds timeout = kDownloadTimeout);

// One safe path component: ASCII letters and digits stay, every other character becomes "_".
std::string sanitize_component(std::string_view text);

// "downloaded", then the first eight tags trimmed and lower-cased, blanks and repeats dropped.
std::vector<std::string> import_tags(const std::vector<std::string>& tags);

// Whether the content type, trimmed and with ASCII letters lower-cased, is "stickers".
bool is_sticker_content_type(const std::optional<std::string>& content_type);

// Writes `bytes` to a new file "<base>.gif", "<base>_1.gif", ... in `folder` with mode 0600,
// atomically and never over an existing entry (a link included). `durable`: flushed to disk.
std::expected<std::filesystem::path, std::string> write_new_file(
    const std::filesystem::path& folder, std::string_view base, std::string_view bytes,
    std::string_view separator = "_", bool durable = true);

}  // namespace external_gif
}  // namespace pel::commands
