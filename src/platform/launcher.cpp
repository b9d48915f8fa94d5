/*
 * Builds the argument lists and file addresses with which a desktop tool is asked to show a path.
 */
#include "platform/launcher.hpp"

#include "base/ascii.hpp"

namespace pel::platform {

namespace {

// "-x" becomes "./-x", which names the same file; absolute and empty paths pass unchanged.
std::string not_an_option(const std::string& path) {
  return !path.empty() && path.front() == '-' ? "./" + path : path;
}

}  // namespace

std::vector<std::string> macos_open_folder_argv(const std::string& folder) {
  return {"open", not_an_option(folder)};
}

std::vector<std::string> macos_reveal_argv(const std::string& file) {
  return {"open", "-R", not_an_option(file)};
}

std::string file_uri(const std::string& absolute_path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  out.reserve(out.size() + absolute_path.size());
  for (const char ch : absolute_path) {
    const auto c = static_cast<unsigned char>(ch);
    const bool keep =
        base::is_ascii_alnum(ch) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

}  // namespace pel::platform
