#include "agents/indexer/path_text.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/utf8.hpp"

namespace pel::agents::indexer {
namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is invalid. When invalid,
// *bad receives the length of the maximal invalid prefix (at least 1).
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t* bad) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const base::Utf8Sequence seq = base::utf8_sequence(p + i, p + s.size());
  *bad = seq.valid ? 1 : seq.length;
  return seq.valid ? seq.length : 0;
}

}  // namespace

std::optional<std::string_view> final_component(std::string_view path) {
  std::string_view rest = path;
  while (true) {
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    if (rest.empty()) return std::nullopt;
    const auto slash = rest.rfind('/');
    std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    if (last == ".") {
      // "a/." names "a"; a leading "." alone names nothing.
      if (slash == std::string_view::npos) return std::nullopt;
      rest = rest.substr(0, slash);
      continue;
    }
    if (last == "..") return std::nullopt;
    return last;
  }
}

std::optional<std::string_view> extension(std::string_view path) {
  const auto name = final_component(path);
  if (!name) return std::nullopt;
  const auto dot = name->rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name->substr(dot + 1);
}

std::string quoted(std::string_view path) {
  std::string out;
  out.reserve(path.size() + 2);
  out.push_back('"');
  std::size_t bad;
  char hex[16];
  for (std::size_t i = 0; i < path.size();) {
    const std::size_t n = utf8_sequence(path, i, &bad);
    if (n == 0) {
      for (std::size_t k = 0; k < bad; ++k) {
        std::snprintf(hex, sizeof hex, "\\x%02X",
                      static_cast<unsigned>(static_cast<std::uint8_t>(path[i + k])));
        out += hex;
      }
      i += bad;
      continue;
    }
    const char c = path[i];
    if (n == 1) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\0':
          out += "\\0";
          break;
        default:
          if (static_cast<std::uint8_t>(c) < 0x20 || c == 0x7F) {
            std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(c));
            out += hex;
          } else {
            out.push_back(c);
          }
      }
    } else if (n == 2 && static_cast<std::uint8_t>(c) == 0xC2 &&
               static_cast<std::uint8_t>(path[i + 1]) < 0xA0) {
      // C1 control characters (U+0080 to U+009F) are not printable either.
      std::snprintf(hex, sizeof hex, "\\u{%x}",
                    static_cast<unsigned>(static_cast<std::uint8_t>(path[i + 1])));
      out += hex;
    } else {
      out.append(path.substr(i, n));
    }
    i += n;
  }
  out.push_back('"');
  return out;
}

std::string file_name_or_unknown(std::string_view path) {
  const auto name = final_component(path);
  if (!name || !pel::base::is_valid_utf8(*name)) return "unknown";
  return std::string(*name);
}

}  // namespace pel::agents::indexer
