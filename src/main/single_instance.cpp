#include "main/single_instance.hpp"

#include <cstdint>
#include <system_error>

#include "platform/app_dirs.hpp"
#include "platform/app_folders.hpp"

namespace pel::main {

namespace {

std::filesystem::path canonical_or_as_given(const std::filesystem::path& path) {
  std::error_code ec;
  auto canonical = std::filesystem::weakly_canonical(path, ec);
  if (ec) canonical = path.lexically_normal();
  // "/a/b/" and "/a/b" are one folder.
  if (!canonical.has_filename() && canonical.has_parent_path()) canonical = canonical.parent_path();
  return canonical;
}

// FNV-1a, 64 bits: a name, not a secret; equal folders give equal names in every run.
std::string hash_text(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) out[static_cast<std::size_t>(i)] = kHex[hash & 0xF];
  return out;
}

}  // namespace

InstanceKey instance_key(std::string_view app_id,
                         const std::optional<std::filesystem::path>& support_dir,
                         const std::optional<std::filesystem::path>& home) {
  if (!support_dir) return {std::string(app_id), {}};
  const std::filesystem::path folder = canonical_or_as_given(*support_dir);
  InstanceKey key{std::string(app_id), *support_dir / platform::kAppFolderName / "pel-loma.lock"};
  const bool own = home && canonical_or_as_given(*home / ".local" / "share") == folder;
  if (!own) key.application_id += ".library_" + hash_text(folder.string());
  return key;
}

InstanceKey instance_key(std::string_view app_id) {
  // The library's folder follows HOME, but whether it is the user's own is the account's to say:
  // with HOME alone pointing elsewhere, the plain id would hand over to the program of the user's
  // real library. An account the user database does not know has no own library; every folder
  // then gets its suffix, which still keeps one program per library.
  return instance_key(app_id, platform::application_support_dir(), platform::account_home_dir());
}

}  // namespace pel::main
