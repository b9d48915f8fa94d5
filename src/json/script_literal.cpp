/*
 * Builds a quoted script literal in one pass over the bytes, escaping what JSON or older script
 * parsers would not accept raw.
 */
#include "json/script_literal.hpp"

#include "base/utf8.hpp"

namespace pel::json {

std::string script_string_literal(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Declared outside the branch because text may view it for the rest of the function.
  std::string converted;
  if (!base::is_valid_utf8(text)) {
    converted = base::to_utf8_lossy(text);
    text = converted;
  }
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else if (c == 0xE2 && text.substr(i + 1, 1) == "\x80" &&
               (text.substr(i + 2, 1) == "\xA8" || text.substr(i + 2, 1) == "\xA9")) {
      // Both separators are three bytes, E2 80 A8 and E2 80 A9; the last byte tells them apart.
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

}  // namespace pel::json
