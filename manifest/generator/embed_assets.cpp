// Build tool: compresses every file below a folder (the web build output) into one blob and writes
// the C++ table that the program looks assets up in (see manifest/assets.hpp).
//
//   embed_assets <input dir> <output .cpp> <output blob> <qualified table function>
//
// A missing input folder gives an empty table, so the program builds before the pages do.
// Outputs are rewritten only when their contents change, so an unchanged web build rebuilds
// nothing.

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/ascii.hpp"
#include "generated_file.hpp"

namespace fs = std::filesystem;
using pel::manifest::generator::read_file;
using pel::manifest::generator::write_if_changed;

namespace {

constexpr int kQuality = 9;      // Brotli quality: near the best ratio at a build-friendly speed
constexpr int kWindowBits = 24;  // 16 MiB window, for the large sprite sheets
constexpr unsigned kMaxThreads = 4;  // the build machine is shared

struct Asset {
  std::string key;  // "/" + path relative to the input folder, "/" separated
  fs::path file;
  std::string data;
  std::string compressed;
};

std::string compress(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  if (out.empty()) out.resize(data.size() + 1024);  // max size unknown for huge inputs
  std::size_t out_size = out.size();
  if (!BrotliEncoderCompress(kQuality, kWindowBits, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &out_size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("Brotli compression failed");
  }
  out.resize(out_size);
  return out;
}

// "'sha256-<base64>'", the form a content security policy takes.
std::string csp_hash(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr);
  std::string b64(4 * ((len + 2) / 3) + 1, '\0');
  int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, static_cast<int>(len));
  b64.resize(static_cast<std::size_t>(n));
  return "'sha256-" + b64 + "'";
}

// Hashes of the inline scripts of an HTML page (script elements without a src attribute).
std::vector<std::string> inline_script_hashes(const std::string& html) {
  std::vector<std::string> hashes;
  const std::string low = pel::base::ascii_lower(html);
  std::size_t pos = 0;
  while ((pos = low.find("<script", pos)) != std::string::npos) {
    std::size_t tag_end = low.find('>', pos);
    if (tag_end == std::string::npos) break;
    std::string_view tag(low.data() + pos, tag_end - pos);
    std::size_t close = low.find("</script", tag_end);
    if (close == std::string::npos) break;
    if (tag.find(" src=") == std::string_view::npos) {
      hashes.push_back(csp_hash(std::string_view(html).substr(tag_end + 1, close - tag_end - 1)));
    }
    pos = close;
  }
  std::ranges::sort(hashes);
  hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
  return hashes;
}

// A C++ string literal for arbitrary UTF-8 text.
std::string literal(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string symbol_for(std::string_view qualified) {
  std::string out = "pel_embedded_";
  for (char c : qualified) out += pel::base::is_ascii_alnum(c) ? c : '_';
  return out;
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc != 5) {
    std::cerr << "usage: embed_assets <input dir> <output .cpp> <output blob> <table function>\n";
    return 2;
  }
  const fs::path input = argv[1];
  const fs::path out_cpp = argv[2];
  const fs::path out_blob = argv[3];
  const std::string function = argv[4];

  std::vector<Asset> assets;
  std::error_code ec;
  if (fs::is_directory(input, ec)) {
    for (const auto& entry : fs::recursive_directory_iterator(input)) {
      if (!entry.is_regular_file()) continue;
      std::string rel = fs::relative(entry.path(), input).generic_string();
      assets.push_back({"/" + rel, entry.path(), {}, {}});
    }
  }
  std::ranges::sort(assets, {}, &Asset::key);

  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next++) < assets.size();) {
      assets[i].data = read_file(assets[i].file);
      assets[i].compressed = compress(assets[i].data);
    }
  };
  std::vector<std::jthread> threads;
  const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
  for (unsigned t = 0; t < n; ++t) threads.emplace_back(work);
  threads.clear();  // joins

  std::string blob;
  std::vector<std::size_t> offsets;
  std::vector<std::string> script_hashes;
  std::vector<std::pair<std::string, std::vector<std::string>>> pages;
  for (const Asset& a : assets) {
    offsets.push_back(blob.size());
    blob += a.compressed;
    if (a.key.ends_with(".js") || a.key.ends_with(".mjs"))
      script_hashes.push_back(csp_hash(a.data));
    if (a.key.ends_with(".html")) {
      if (auto h = inline_script_hashes(a.data); !h.empty())
        pages.emplace_back(a.key, std::move(h));
    }
  }
  std::ranges::sort(script_hashes);

  const std::string sym = symbol_for(function);
  const auto split = function.rfind("::");
  const std::string ns = split == std::string::npos ? "" : function.substr(0, split);
  const std::string name = split == std::string::npos ? function : function.substr(split + 2);

  std::string blob_path = fs::absolute(out_blob).string();
  std::string escaped_blob_path;
  for (char c : blob_path) {
    if (c == '"' || c == '\\') escaped_blob_path += "\\\\\\";
    escaped_blob_path += c;
  }

  std::ostringstream cpp;
  cpp << "// Generated by embed_assets from " << input.generic_string() << ". Do not edit.\n"
      << "// " << assets.size() << " assets, " << blob.size() << " bytes compressed; blob digest "
      << csp_hash(blob) << " (a changed blob always changes this file).\n\n"
      << "#include <cstdint>\n\n#include \"manifest/assets.hpp\"\n\n"
      << "__asm__(\".section .rodata." << sym << ",\\\"a\\\"\\n\"\n"
      << "        \".hidden " << sym << "\\n.global " << sym << "\\n.balign 16\\n\"\n"
      << "        \"" << sym << ":\\n.incbin \\\"" << escaped_blob_path << "\\\"\\n.byte 0\\n\"\n"
      << "        \".previous\\n\");\n"
      << "extern \"C\" const std::uint8_t " << sym << "[];\n\n";
  if (!ns.empty()) cpp << "namespace " << ns << " {\n";
  cpp << "const pel::manifest::AssetTable& " << name << "();\n";
  if (!ns.empty()) cpp << "}  // namespace " << ns << "\n";
  cpp << "\nnamespace {\n\nusing pel::manifest::AssetEntry;\nusing "
         "pel::manifest::PageScriptHashes;\n\n";
  cpp << "const AssetEntry kEntries[] = {\n";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    cpp << "    {" << literal(assets[i].key) << ", " << offsets[i] << ", "
        << assets[i].compressed.size() << "},\n";
  }
  cpp << "    {\"\", 0, 0},  // keeps the array non-empty; not part of the table\n};\n\n";
  cpp << "const std::string_view kScriptHashes[] = {\n";
  for (const auto& h : script_hashes) cpp << "    " << literal(h) << ",\n";
  cpp << "    \"\",\n};\n\n";
  for (std::size_t p = 0; p < pages.size(); ++p) {
    cpp << "const std::string_view kPage" << p << "[] = {\n";
    for (const auto& h : pages[p].second) cpp << "    " << literal(h) << ",\n";
    cpp << "};\n";
  }
  cpp << "const PageScriptHashes kPages[] = {\n";
  for (std::size_t p = 0; p < pages.size(); ++p) {
    cpp << "    {" << literal(pages[p].first) << ", kPage" << p << "},\n";
  }
  cpp << "    {\"\", {}},\n};\n\n}  // namespace\n\n";
  cpp << "const pel::manifest::AssetTable& " << function << "() {\n"
      << "  static const pel::manifest::AssetTable table{\n"
      << "      " << sym << ",\n"
      << "      std::span(kEntries, " << assets.size() << "),\n"
      << "      std::span(kScriptHashes, " << script_hashes.size() << "),\n"
      << "      std::span(kPages, " << pages.size() << "),\n"
      << "  };\n  return table;\n}\n";

  write_if_changed(out_blob, blob);
  write_if_changed(out_cpp, cpp.str());
  return 0;
} catch (const std::exception& e) {
  std::cerr << "embed_assets: " << e.what() << "\n";
  return 1;
}
