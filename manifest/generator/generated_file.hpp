#pragma once
// Reading inputs and writing outputs for the build-time generators. An output is rewritten only
// when its content changes, so the build does not recompile what depends on it for nothing.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace pel::manifest::generator {

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces `p` through a temporary file beside it, so a stopped build leaves no half output.
inline void write_if_changed(const std::filesystem::path& p, const std::string& contents) {
  std::error_code ec;
  if (std::filesystem::exists(p, ec) && read_file(p) == contents) return;
  std::filesystem::create_directories(p.parent_path());
  const std::filesystem::path tmp = p.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << contents;
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  std::filesystem::rename(tmp, p);
}

}  // namespace pel::manifest::generator
