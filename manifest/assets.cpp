#include "manifest/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace pel::manifest {
namespace {

using Decoder =
    std::unique_ptr<BrotliDecoderState,
                    decltype([](BrotliDecoderState* s) { BrotliDecoderDestroyInstance(s); })>;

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

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes one UTF-8 sequence at the start of `s` (non-empty). Answers its length when it is
// valid; otherwise 0, with `bad` set to the length of its maximal invalid subpart (the bytes one
// U+FFFD stands for, as Unicode recommends).
std::size_t utf8_sequence_length(std::string_view s, std::size_t& bad) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  bad = 1;
  if (b0 < 0x80) return 1;
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < len; ++i) {
    if (i >= s.size()) return 0;
    const auto b = static_cast<unsigned char>(s[i]);
    if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return 0;
    bad = i + 1;
  }
  return len;
}

// Replaces every maximal invalid subpart by U+FFFD.
std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    std::size_t bad = 1;
    if (std::size_t n = utf8_sequence_length(bytes, bad)) {
      out.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
    } else {
      out.append("\xEF\xBF\xBD");
      bytes.remove_prefix(bad);
    }
  }
  return out;
}

}  // namespace

EmbeddedAssets::EmbeddedAssets() {
  static const AssetTable empty{};
  table_ = &empty;
}

const AssetEntry* EmbeddedAssets::find(std::string_view key) const {
  auto entries = table_->entries;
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
  for (const AssetEntry& e : table_->entries) out.push_back(e.key);
  return out;
}

std::span<const std::string_view> EmbeddedAssets::page_script_hashes(
    std::string_view page_key) const {
  for (const PageScriptHashes& page : table_->page_hashes) {
    if (page.page == page_key) return page.hashes;
  }
  return {};
}

std::optional<ServedAsset> EmbeddedAssets::serve(std::string_view url) const {
  const std::string path = request_path(url);
  const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                    "/index.html"};
  for (const std::string& key : candidates) {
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
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return to_valid_utf8(bytes);
}

std::string request_path(std::string_view url) {
  // Drop "scheme://host"; a URL without "://" is taken as a path already.
  if (auto scheme_end = url.find("://"); scheme_end != std::string_view::npos) {
    url.remove_prefix(scheme_end + 3);
    auto path_start = url.find_first_of("/?#");
    url.remove_prefix(path_start == std::string_view::npos ? url.size() : path_start);
  }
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
  std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string ext(name.substr(dot));
    std::ranges::transform(ext, ext.begin(), [](unsigned char c) {
      return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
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
    scripts += h;
  }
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
