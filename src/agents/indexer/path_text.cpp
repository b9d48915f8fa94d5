/*
 * Splits path texts by their characters alone, without asking the file system. The other two
 * functions build on final_component, whose answers are views into the caller's text.
 */
#include "agents/indexer/path_text.hpp"

#include "base/utf8.hpp"

namespace pel::agents::indexer {

std::optional<std::string_view> final_component(std::string_view path) {
  std::string_view rest = path;
  // Each turn drops trailing slashes and at most one "." component, so the text shrinks until a
  // name or nothing is left: "a/b/./" becomes "a/b/.", then "a/b", and answers "b".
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
  // A leading dot marks a hidden name, not an extension.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name->substr(dot + 1);
}

std::string file_name_or_unknown(std::string_view path) {
  const auto name = final_component(path);
  if (!name || !pel::base::is_valid_utf8(*name)) return "unknown";
  return std::string(*name);
}

}  // namespace pel::agents::indexer
