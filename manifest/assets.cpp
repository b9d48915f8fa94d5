/*
 * Looks up Brotli-compressed web assets in a generated table and turns request URLs into
 * decompressed responses with a MIME type. A request enters through serve, which normalizes the
 * URL with request_path, tries a list of keys through get, and labels the hit with
 * content_type_for. The sole state is a pointer to a table that must outlive the object, and
 * lookups leave it unchanged. The security policy text is built separately, from hashes the caller
 * passes in.
 */
#include "manifest/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

#include "base/ascii.hpp"
#include "base/handle.hpp"
#include "base/utf8.hpp"

namespace pel::manifest {
namespace {

using Decoder = base::handle<BrotliDecoderState, BrotliDecoderDestroyInstance>;

// Input position and remaining size carry over between rounds, while the output window is reset,
// so output of unknown length is gathered 64 KiB at a time.
std::optional<std::string> decompress(const std::uint8_t* data, std::size_t size) {
  Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  std::string out;
  std::array<std::uint8_t, 64 * 1024> chunk;  // output window, in bytes
  std::size_t available_in = size;
  const std::uint8_t* next_in = data;
  for (;;) {
    std::size_t available_out = chunk.size();
    std::uint8_t* next_out = chunk.data();
    BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Runs before the result is examined, because the final round usually leaves a partly filled
    // window that belongs to the output.
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Trailing bytes after a complete stream mean the entry is not one Brotli stream.
        if (available_in != 0) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated stream
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

}  // namespace

// Points at a shared static empty table, so table_ is never null and the other methods need no
// check. Its null blob is not touched, since find fails first.
EmbeddedAssets::EmbeddedAssets() {
  static const AssetTable empty{};
  table_ = &empty;
}

const AssetEntry* EmbeddedAssets::find(std::string_view key) const {
  auto entries = table_->entries;
  // The binary search relies on entries being in byte order; an unsorted table would make existing
  // keys look absent.
  auto it = std::lower_bound(entries.begin(), entries.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  if (it == entries.end() || it->key != key) return nullptr;
  return &*it;
}

std::optional<std::string> EmbeddedAssets::get(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (!entry) return std::nullopt;
  return decompress(table_->blob + entry->offset, entry->size);
}

std::vector<std::string_view> EmbeddedAssets::keys() const {
  std::vector<std::string_view> out;
  out.reserve(table_->entries.size());
  // The views point into the table's own key text and keep its sorted order.
  for (const AssetEntry& e : table_->entries) out.push_back(e.key);
  return out;
}

std::span<const std::string_view> EmbeddedAssets::page_script_hashes(
    std::string_view page_key) const {
  // A linear scan, so page_hashes needs no particular order; the first match wins.
  for (const PageScriptHashes& page : table_->page_hashes) {
    if (page.page == page_key) return page.hashes;
  }
  return {};
}

std::optional<ServedAsset> EmbeddedAssets::serve(std::string_view url) const {
  const std::string path = request_path(url);
  // For "/docs/" the keys tried are "/docs", "/docs.html", "/docs/index.html" and "/index.html".
  const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                    "/index.html"};
  for (const std::string& key : candidates) {
    // An entry that fails to decompress counts as a miss, so the next candidate is tried.
    if (auto bytes = get(key)) {
      return ServedAsset{key, std::move(*bytes), std::string(content_type_for(key))};
    }
  }
  return std::nullopt;
}

std::string percent_decode_lossy(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: "%41" gives 4 * 16 + 1 = 65, "A", while a final "%4"
    // is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = base::hex_digit_value(text[i + 1]), lo = base::hex_digit_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  // UTF-8 is checked after all escapes are decoded, since one character may span several, as in
  // "%C3%A9".
  return base::to_utf8_lossy(bytes);
}

std::string request_path(std::string_view url) {
  // Drop "scheme://host"; a URL without "://" is taken as a path already.
  if (auto scheme_end = url.find("://"); scheme_end != std::string_view::npos) {
    url.remove_prefix(scheme_end + 3);
    auto path_start = url.find_first_of("/?#");
    url.remove_prefix(path_start == std::string_view::npos ? url.size() : path_start);
  }
  // Cutting before decoding keeps an escaped "%3F" or "%23" as part of the file name.
  if (auto cut = url.find_first_of("?#"); cut != std::string_view::npos) url = url.substr(0, cut);
  if (url.ends_with('/')) url.remove_suffix(1);
  std::string path = percent_decode_lossy(url);
  if (path.starts_with('/')) path.erase(0, 1);
  if (path.empty()) path = "index.html";
  return path;
}

std::string_view content_type_for(std::string_view key) {
  struct Type {
    std::string_view extension;
    std::string_view mime;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html"},        {".htm", "text/html"},
      {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},          {".json", "application/json"},
      {".map", "application/json"},  {".svg", "image/svg+xml"},
      {".png", "image/png"},         {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},       {".gif", "image/gif"},
      {".webp", "image/webp"},       {".ico", "image/vnd.microsoft.icon"},
      {".woff2", "font/woff2"},      {".woff", "font/woff"},
      {".ttf", "font/ttf"},          {".otf", "font/otf"},
      {".txt", "text/plain"},        {".md", "text/markdown"},
      {".wasm", "application/wasm"}, {".webmanifest", "application/manifest+json"},
  };
  auto slash = key.rfind('/');
  // Isolating the last path segment keeps a dot in a folder name from passing as an extension:
  // "/v1.2/readme" has none.
  std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  // The last dot decides, so "main.js.map" is matched as ".map".
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string ext = base::ascii_lower(name.substr(dot));
    for (const Type& t : kTypes) {
      if (t.extension == ext) return t.mime;
    }
  }
  return "application/octet-stream";
}

std::string content_security_policy(std::span<const std::string_view> inline_script_hashes,
                                    std::string_view asset_scheme) {
  std::string scripts = "script-src 'self'";
  for (std::string_view h : inline_script_hashes) {
    scripts += ' ';
    // Hashes go in verbatim, so they must already carry their single quotes.
    scripts += h;
  }
  // The scheme is expected without its colon, which is added here.
  const std::string assets = std::string(asset_scheme) + ":";
  // Remote pictures (GIPHY results) and HTTPS requests (analytics) stay allowed; remote scripts,
  // frames and plugins do not.
  return "default-src 'self'; " + scripts + "; style-src 'self' 'unsafe-inline'; img-src 'self' " +
         assets + " data: blob: https:; media-src 'self' " + assets +
         " blob: https:; font-src 'self' data:; connect-src 'self' " + assets +
         " https:; worker-src 'self' blob:; frame-src 'none'; object-src 'none'; "
         "base-uri 'self'; form-action 'none'";
}

}  // namespace pel::manifest
