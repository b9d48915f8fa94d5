/*
 * Names preview files and hands the rendering to a one-off MediaProbe that skips the metadata.
 * Both naming functions put the MD5 of the whole source path first, so equal file names in
 * different folders get different previews.
 */
#include "agents/indexer/preview.hpp"

#include "agents/indexer/md5.hpp"
#include "agents/indexer/media_probe.hpp"
#include "agents/indexer/path_text.hpp"

namespace pel::agents::indexer {

std::string preview_file_name(std::string_view source_path) {
  std::string stem = file_name_or_unknown(source_path);
  for (const std::string_view suffix : {".gif", ".GIF", ".webp", ".WEBP"}) {
    if (stem.ends_with(suffix)) {
      stem.resize(stem.size() - suffix.size());
      // Only one suffix goes: "a.webp.gif" becomes "a.webp", not "a".
      break;
    }
  }
  return md5_hex(source_path) + "-" + stem + ".png";
}

std::string legacy_preview_file_name(std::string_view source_path) {
  const std::string name = file_name_or_unknown(source_path);
  std::string stem;
  stem.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    // Matches anywhere, in lower case only: "a.gif.b.gif" gives "a.b", while "a.GIF" stays whole.
    if (name.compare(i, 4, ".gif") == 0) {
      i += 4;
    } else {
      stem.push_back(name[i++]);
    }
  }
  return md5_hex(source_path) + "-" + stem + ".png";
}

std::string join_path(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  // An absolute name replaces the folder instead of being appended to it.
  if (!name.empty() && name.front() == '/') return std::string(name);
  std::string out(folder);
  if (out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

std::expected<std::string, std::string> generate_preview(const std::string& source_path,
                                                         const std::string& previews_dir) {
  return MediaProbe(source_path, {.metadata = false, .first_frame = true})
      .generate_preview(previews_dir);
}

}  // namespace pel::agents::indexer
