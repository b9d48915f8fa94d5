/*
 * Builds the signed material the update tests feed to the updater, and describes folders as text
 * so that a test can compare a whole tree at once. make_key() comes first: it initialises
 * libsodium and yields the secret key and key id that sign() puts to use. make_tar_gz() returns
 * the archive bytes as a string, which can be passed straight to sign() or served over HTTP.
 */
#include "updates/update_fixtures.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pel::test::updates {

namespace fs = std::filesystem;

std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoded length includes the terminating NUL, which must not stay in the string: one input
  // byte gives a length of 5, cut here to 4 characters.
  out.resize(std::strlen(out.c_str()));
  return out;
}

SigningKey make_key() {
  // Repeated calls are fine: sodium_init() returns 1 when already initialised and is negative only
  // on failure.
  if (sodium_init() < 0) throw std::runtime_error("sodium_init");
  SigningKey key;
  unsigned char pk[32];
  crypto_sign_keypair(pk, key.secret);
  randombytes_buf(key.key_id, sizeof key.key_id);
  // The key line holds 2 algorithm bytes, the 8-byte id and the 32-byte key: 42 bytes, or 56
  // base64 characters.
  std::string raw = "Ed";
  raw.append(reinterpret_cast<char*>(key.key_id), 8);
  raw.append(reinterpret_cast<char*>(pk), 32);
  key.public_key_file = "untrusted comment: minisign public key\n" + base64(raw) + "\n";
  return key;
}

std::string sign(const SigningKey& key, const std::string& data, bool prehashed,
                 const std::string& trusted_comment) {
  unsigned char sig[64];
  // The prehashed form signs a 64-byte BLAKE2b digest of the data, the other form signs the data
  // itself. The "ED" or "Ed" tag below has to agree with this choice.
  if (prehashed) {
    unsigned char digest[64];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size(), nullptr, 0);
    crypto_sign_detached(sig, nullptr, digest, sizeof digest, key.secret);
  } else {
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()),
                         data.size(), key.secret);
  }
  std::string line = prehashed ? "ED" : "Ed";
  line.append(reinterpret_cast<const char*>(key.key_id), 8);
  line.append(reinterpret_cast<char*>(sig), 64);
  // The second signature covers the first signature followed by the trusted comment, so changing
  // either one invalidates it.
  std::string global_input(reinterpret_cast<char*>(sig), 64);
  global_input += trusted_comment;
  unsigned char global[64];
  crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_input.data()),
                       global_input.size(), key.secret);
  return "untrusted comment: signature from test key\n" + base64(line) +
         "\ntrusted comment: " + trusted_comment + "\n" +
         base64(std::string(reinterpret_cast<char*>(global), 64)) + "\n";
}

std::string make_tar_gz(const std::vector<Entry>& entries) {
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  // The whole compressed archive has to fit into these 16 MiB.
  std::vector<char> buffer(16 * 1024 * 1024);
  size_t used = 0;
  if (archive_write_open_memory(a, buffer.data(), buffer.size(), &used) != ARCHIVE_OK) {
    throw std::runtime_error("archive_write_open_memory");
  }
  for (const Entry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, e.mode);
    switch (e.type) {
      case 'd':
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case 'l':
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.link.c_str());
        break;
      case 'h':
        // A hard link is a regular entry that names its target and carries no content.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.link.c_str());
        break;
      case 'c':
        archive_entry_set_filetype(entry, AE_IFCHR);
        break;
      case 'p':
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
      default:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
    }
    archive_write_header(a, entry);
    if (e.type == 'f') archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  // Closing flushes the remaining compressed data, so `used` is final only after this call.
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buffer.data(), used);
}

ScratchDir::ScratchDir() {
  // mkdtemp() replaces the XXXXXX in place, so it needs a writable string.
  std::string tmpl = (fs::temp_directory_path() / "pel-updates-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = tmpl;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

std::string describe_tree(const fs::path& root) {
  std::vector<std::string> lines;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const auto rel = it->path().lexically_relative(root).string();
    // Links are tested first because is_regular_file() and is_directory() follow them and would
    // report the target instead.
    if (it->is_symlink()) {
      lines.push_back(rel + "->" + fs::read_symlink(it->path()).string());
    } else if (it->is_regular_file()) {
      std::ifstream in(it->path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      lines.push_back(rel + "=" + ss.str());
    } else if (it->is_directory()) {
      lines.push_back(rel + "/");
    }
  }
  // Directory iteration has no fixed order; sorting makes the text comparable.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

}  // namespace pel::test::updates
