#pragma once
// The update client: asks the update server whether a newer version exists, downloads it,
// verifies its minisign signature with the key of the application's own settings (never one sent
// by the server) and installs it in place of the running program's folder.

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/http/http_client.hpp"
#include "platform/updater/minisign.hpp"
#include "platform/updater/semver.hpp"

namespace pel::platform::updater {

struct UpdaterConfig {
  std::string endpoint{};  // template with {{target}}, {{arch}} and {{current_version}}
  std::string pubkey{};    // minisign public key (key file text or its base64 form)
  std::string current_version{};
  std::string target{};                             // "linux", "darwin"
  std::string arch{};                               // "x86_64"
  std::filesystem::path install_dir{};              // empty: the folder of the running executable
  std::chrono::milliseconds check_timeout{30'000};  // in ms
  std::chrono::milliseconds download_timeout{600'000};  // in ms
};

struct AvailableUpdate {
  std::string version{};  // as the manifest wrote it
  std::optional<std::string> notes{};
  std::string url{};
  std::string signature{};
};

// The platform target of this build: "linux" here, "darwin" on macOS.
std::string_view current_target();

// The program folder of the running program (platform/program_folder.hpp).
std::expected<std::filesystem::path, std::string> running_install_dir();

// Fills the endpoint template.
std::string fill_endpoint(std::string_view endpoint, std::string_view target, std::string_view arch,
                          std::string_view current_version);

// Reads an update manifest: "version" (required), "notes", and "url" with "signature" either at
// the top level or under "platforms" keyed "{target}-{arch}".
std::expected<AvailableUpdate, std::string> parse_update_manifest(std::string_view body,
                                                                  std::string_view platform_key);

class Updater {
 public:
  static std::expected<Updater, std::string> build(UpdaterConfig config);

  // nullopt when the server has nothing newer than the running version.
  std::expected<std::optional<AvailableUpdate>, std::string> check() const;

  // Downloads, verifies, then installs. Only one installation runs at a time in the process.
  std::expected<void, std::string> download_and_install(const AvailableUpdate& update) const;

 private:
  Updater(UpdaterConfig config, MinisignPublicKey key, SemVer current);

  UpdaterConfig config_;
  MinisignPublicKey key_;
  SemVer current_;
  std::shared_ptr<http::Client> client_;
};

}  // namespace pel::platform::updater
