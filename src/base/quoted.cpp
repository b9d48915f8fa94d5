/*
 * Builds a printable, quoted form of a text by walking it one UTF-8 sequence at a time. For each
 * position sequence_at measures the sequence, and quoted then copies it, escapes it or spells its
 * bytes in hex before moving on by the measured length. That length is at least one byte, valid or
 * not, so the loop ends for every input.
 */
#include "base/quoted.hpp"

#include <cstdint>
#include <cstdio>

#include "base/utf8.hpp"

namespace pel::base {
namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is invalid. When invalid,
// *bad receives the length of the maximal invalid prefix (at least 1).
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t* bad) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const Utf8Sequence seq = utf8_sequence(p + i, p + s.size());
  *bad = seq.valid ? 1 : seq.length;
  return seq.valid ? seq.length : 0;
}

}  // namespace

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  std::size_t bad;
  char hex[16];
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = sequence_at(text, i, &bad);
    // Only the invalid prefix is consumed: E2 82 followed by a double quote gives \xE2\x82, and
    // the quote is then escaped on its own.
    if (n == 0) {
      for (std::size_t k = 0; k < bad; ++k) {
        std::snprintf(hex, sizeof hex, "\\x%02X",
                      static_cast<unsigned>(static_cast<std::uint8_t>(text[i + k])));
        out += hex;
      }
      i += bad;
      continue;
    }
    const char c = text[i];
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
               static_cast<std::uint8_t>(text[i + 1]) < 0xA0) {
      // C1 control characters (U+0080 to U+009F) are not printable either.
      std::snprintf(hex, sizeof hex, "\\u{%x}",
                    static_cast<unsigned>(static_cast<std::uint8_t>(text[i + 1])));
      out += hex;
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  out.push_back('"');
  return out;
}

}  // namespace pel::base
