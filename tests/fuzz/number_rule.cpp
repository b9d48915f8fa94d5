// Every number in the text, read on its own, against the C library's correctly rounded strtod:
// the same value (and sign of zero), or "number out of range" exactly where strtod overflows.

#include <locale.h>
#include <stdlib.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "fuzz_targets.hpp"
#include "json/reader.hpp"

namespace pel::fuzz {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t digits(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && is_digit(text[end])) ++end;
  return end - at;
}

// The length of the longest number of the JSON grammar starting at `at`, or 0.
std::size_t number_length(std::string_view text, std::size_t at) {
  std::size_t p = at;
  if (p < text.size() && text[p] == '-') ++p;
  const std::size_t whole = digits(text, p);
  if (whole == 0 || (text[p] == '0' && whole > 1)) return 0;
  p += whole;
  if (p + 1 < text.size() && text[p] == '.' && is_digit(text[p + 1])) p += 1 + digits(text, p + 1);
  if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
    std::size_t e = p + 1;
    if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
    if (const std::size_t n = digits(text, e); n > 0) p = e + n;
  }
  return p - at;
}

void check_number(const std::string& number) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  const double expected = strtod_l(number.c_str(), nullptr, c_locale);
  auto read = json::parse_value(number);
  if (std::isinf(expected)) {
    if (read ||
        read.error() != "number out of range at line 1 column " + std::to_string(number.size()))
      std::abort();
    return;
  }
  if (!read) std::abort();
  double value = 0;
  if (read->is_number_float()) {
    value = read->get<double>();
  } else if (read->is_number_unsigned()) {
    value = static_cast<double>(read->get<std::uint64_t>());
  } else if (read->is_number_integer()) {
    value = static_cast<double>(read->get<std::int64_t>());
  } else {
    std::abort();
  }
  if (value != expected || std::signbit(value) != std::signbit(expected)) std::abort();
}

}  // namespace

void number_rule(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const bool starts = (text[at] == '-' || is_digit(text[at])) &&
                        (at == 0 || !(is_digit(text[at - 1]) || text[at - 1] == '.'));
    const std::size_t length = starts ? number_length(text, at) : 0;
    if (length > 0) {
      check_number(std::string(text.substr(at, length)));
      at += length;
    } else {
      ++at;
    }
  }
}

}  // namespace pel::fuzz
