#pragma once
// The web pages compiled into the program: every file of the web build, Brotli-compressed at build
// time (manifest/generator/embed_assets.cpp), looked up by URL path and decompressed per request.
// Nothing of the interface is read from disk at run time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pel::manifest {

// One stored asset: its URL path ("/index.html", "/assets/main-Q7x_k2Za.js") and where its
// Brotli stream lies in the table's blob.
struct AssetEntry {
  std::string_view key;
  std::size_t offset = 0;  // in bytes from the start of the blob
  std::size_t size = 0;    // in bytes, compressed
};

// The hashes of the inline scripts of one page, for that page's content security policy.
struct PageScriptHashes {
  std::string_view page;  // key of the page, "/splashscreen.html"
  std::span<const std::string_view> hashes;
};

// A generated table. `entries` is sorted by key (byte order); hashes have the form
// 'sha256-<base64>' with the quotes, as a policy writes them.
struct AssetTable {
  const std::uint8_t* blob = nullptr;
  std::span<const AssetEntry> entries;
  std::span<const std::string_view> script_hashes;  // of every script file, sorted
  std::span<const PageScriptHashes> page_hashes;
};

// The table generated from the web build output (web/dist) by the build.
const AssetTable& web_asset_table();

// One answer of the application scheme.
struct ServedAsset {
  std::string key;           // the key that answered, after the fallbacks
  std::string bytes;         // uncompressed
  std::string content_type;  // from the key's extension
};

class EmbeddedAssets {
 public:
  EmbeddedAssets();  // an empty table
  explicit EmbeddedAssets(const AssetTable& table) : table_(&table) {}

  // The uncompressed bytes stored under `key`, or nothing when the key is absent or its stream
  // does not decompress. Decompresses into a new buffer on every call; nothing is cached.
  std::optional<std::string> get(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  std::vector<std::string_view> keys() const;
  std::size_t size() const { return table_->entries.size(); }

  std::span<const std::string_view> script_hashes() const { return table_->script_hashes; }
  // Hashes of the inline scripts of the page stored under `page_key`; empty for other keys.
  std::span<const std::string_view> page_script_hashes(std::string_view page_key) const;

  // Answers a request of the application scheme: the asset named by the URL's path, else the
  // path with ".html", the path + "/index.html", and finally the main page. Nothing only when
  // even "/index.html" is missing (a build without pages).
  std::optional<ServedAsset> serve(std::string_view url) const;

 private:
  const AssetEntry* find(std::string_view key) const;
  const AssetTable* table_;
};

// The lookup path of a request URL: without scheme, host, query and fragment, one trailing "/"
// dropped, percent-decoded (invalid UTF-8 becomes U+FFFD), one leading "/" dropped, and
// "index.html" when nothing is left.
std::string request_path(std::string_view url);

// Percent-decodes `text`; bytes that do not form valid UTF-8 become U+FFFD. A "%" not followed
// by two hex digits stays as it is.
std::string percent_decode_lossy(std::string_view text);

// The MIME type for a key, from its extension ("application/octet-stream" when unknown).
std::string_view content_type_for(std::string_view key);

// The content security policy of an application page: scripts only from the application scheme
// and the page's own inline scripts (by hash), no frames, no plugins, local files only through
// the asset scheme.
std::string content_security_policy(std::span<const std::string_view> inline_script_hashes,
                                    std::string_view asset_scheme);

}  // namespace pel::manifest
