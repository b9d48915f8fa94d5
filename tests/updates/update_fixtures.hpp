#pragma once
// Helpers of the update tests: minisign keys and signatures made with libsodium, gzip tar
// archives made with libarchive, and a scratch folder.

#include <filesystem>
#include <string>
#include <vector>

namespace pel::test::updates {

struct SigningKey {
  std::string public_key_file;  // "untrusted comment: ...\nRW...\n"
  unsigned char secret[64];
  unsigned char key_id[8];
};

SigningKey make_key();
// A minisign signature file of data; prehashed selects the "ED" algorithm.
std::string sign(const SigningKey& key, const std::string& data, bool prehashed,
                 const std::string& trusted_comment = "timestamp:1 file:update.tar.gz");
std::string base64(const std::string& bytes);

struct Entry {
  std::string path;
  std::string content{};
  char type =
      'f';  // 'f' file, 'd' folder, 'l' symbolic link, 'h' hard link, 'c' char device, 'p' fifo
  std::string link{};
  int mode = 0644;
};
std::string make_tar_gz(const std::vector<Entry>& entries);

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Every file below root with its contents, "path=content" lines sorted; links as "path->target".
std::string describe_tree(const std::filesystem::path& root);

}  // namespace pel::test::updates
