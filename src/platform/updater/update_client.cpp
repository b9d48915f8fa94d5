/*
 * Finds, fetches and installs a newer version of the program. Updater::build checks the settings
 * and parses the key and running version once, so an Updater exists only with usable ones. check
 * fills the endpoint template, reads the manifest and offers it only if its version ranks higher.
 * download_and_install takes that offer, fetches the archive into memory, verifies it and hands
 * the same bytes to install_archive. Failures come back as readable text, and a process-wide mutex
 * keeps installations apart.
 */
#include "platform/updater/update_client.hpp"

#include <nlohmann/json.hpp>

#include "json/reader.hpp"
#include "platform/program_folder.hpp"
#include "platform/updater/install.hpp"

namespace pel::platform::updater {
namespace {

// An update archive in memory; far above any real build of the program.
constexpr std::size_t kMaxUpdateBytes = 512u * 1024 * 1024;

// One mutex for the process, so separate Updater objects also exclude each other.
std::mutex& install_mutex() {
  static std::mutex m;  // held for a whole installation
  return m;
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a value that contains the placeholder cannot
  // cause an endless loop. With "x86_64" put in at index 5, it goes on at 11. `from` must not be
  // empty.
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

// The pointer refers into `object` and is valid only while that document lives. Null means the key
// is absent; a key holding JSON null still gives a pointer.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::string_view current_target() {
#if defined(__APPLE__)
  return "darwin";
#else
  return "linux";
#endif
}

std::expected<std::filesystem::path, std::string> running_install_dir() {
  std::filesystem::path folder = program_folder();
  if (folder.empty()) return std::unexpected("could not find the running program");
  return folder;
}

std::string fill_endpoint(std::string_view endpoint, std::string_view target, std::string_view arch,
                          std::string_view current_version) {
  std::string url(endpoint);
  replace_all(url, "{{target}}", target);
  replace_all(url, "{{arch}}", arch);
  replace_all(url, "{{current_version}}", current_version);
  return url;
}

std::expected<AvailableUpdate, std::string> parse_update_manifest(std::string_view body,
                                                                  std::string_view platform_key) {
  auto parsed = json::parse_value(body);
  if (!parsed || !parsed->is_object()) {
    return std::unexpected("the update manifest is not a JSON object");
  }
  const nlohmann::json& doc = *parsed;
  AvailableUpdate update;
  const auto* version = member(doc, "version");
  if (version == nullptr || !version->is_string()) {
    return std::unexpected("the update manifest has no \"version\" text");
  }
  update.version = version->get<std::string>();
  // A null "notes" counts as absent, but any other value that is not text refuses the whole
  // manifest.
  if (const auto* notes = member(doc, "notes"); notes != nullptr && !notes->is_null()) {
    if (!notes->is_string()) return std::unexpected("the update manifest's \"notes\" is not text");
    update.notes = notes->get<std::string>();
  }
  const nlohmann::json* source = &doc;
  // Once "platforms" is present, the top level is no longer a fallback: a missing "linux-x86_64"
  // entry is an error even if a top-level "url" exists. Address and signature are then read from
  // the same object, so they cannot be mixed.
  if (const auto* platforms = member(doc, "platforms"); platforms != nullptr) {
    const auto* entry =
        platforms->is_object() ? member(*platforms, std::string(platform_key).c_str()) : nullptr;
    if (entry == nullptr || !entry->is_object()) {
      return std::unexpected("the update manifest has no entry for " + std::string(platform_key));
    }
    source = entry;
  }
  const auto* url = member(*source, "url");
  const auto* signature = member(*source, "signature");
  if (url == nullptr || !url->is_string()) {
    return std::unexpected("the update manifest has no \"url\" text");
  }
  if (signature == nullptr || !signature->is_string()) {
    return std::unexpected("the update manifest has no \"signature\" text");
  }
  update.url = url->get<std::string>();
  update.signature = signature->get<std::string>();
  return update;
}

// Private and without checks of its own; build does them. Copies of an Updater share one HTTP
// client.
Updater::Updater(UpdaterConfig config, MinisignPublicKey key, SemVer current)
    : config_(std::move(config)),
      key_(key),
      current_(std::move(current)),
      client_(std::make_shared<http::Client>()) {}

std::expected<Updater, std::string> Updater::build(UpdaterConfig config) {
  if (config.endpoint.find_first_not_of(" \t\r\n") == std::string::npos) {
    return std::unexpected("no update endpoint is configured");
  }
  if (!config.endpoint.starts_with("https://") && !config.endpoint.starts_with("http://")) {
    return std::unexpected("the update endpoint must be an http or https address");
  }
  if (config.pubkey.find_first_not_of(" \t\r\n") == std::string::npos) {
    return std::unexpected("no update public key is configured");
  }
  // Parsing the key and the version here makes a bad setting fail at once, not after a download.
  auto key = parse_public_key(config.pubkey);
  if (!key) return std::unexpected(key.error());
  auto current = SemVer::parse(config.current_version);
  if (!current) {
    return std::unexpected("the running version is not a semantic version: " +
                           config.current_version);
  }
  if (config.install_dir.empty()) {
    auto dir = running_install_dir();
    if (!dir) return std::unexpected(dir.error());
    config.install_dir = *dir;
  }
  return Updater(std::move(config), *key, std::move(*current));
}

std::expected<std::optional<AvailableUpdate>, std::string> Updater::check() const {
  const std::string url =
      fill_endpoint(config_.endpoint, config_.target, config_.arch, config_.current_version);
  auto response = client_->send({.url = url,
                                 .headers = {{"Accept", "application/json"}},
                                 .timeout = config_.check_timeout,
                                 .max_body_bytes = 1024 * 1024});
  if (!response) return std::unexpected(response.error().text);
  // This has to come before the range test, which 204 would pass; its empty body would then fail
  // as a manifest.
  if (response->status == 204) return std::nullopt;
  if (response->status < 200 || response->status > 299) {
    return std::unexpected("the update server answered HTTP " +
                           http::status_text(response->status));
  }
  auto update = parse_update_manifest(response->body, config_.target + "-" + config_.arch);
  if (!update) return std::unexpected(update.error());
  // The manifest parser only checks that the version is text; its form is checked here, before it
  // is compared.
  auto offered = SemVer::parse(update->version);
  if (!offered) {
    return std::unexpected("the update manifest's version is not a semantic version: " +
                           update->version);
  }
  // The server may well name the running version or an older one, and neither is offered. Build
  // metadata does not count, so "1.2.0+2" is no update for "1.2.0+1".
  if (compare(*offered, current_) != std::strong_ordering::greater) return std::nullopt;
  return std::optional<AvailableUpdate>(std::move(*update));
}

std::expected<void, std::string> Updater::download_and_install(
    const AvailableUpdate& update) const {
  // A second caller gets an error at once instead of waiting. The lock is held until the function
  // returns, so it covers the download as well as the unpacking and the renames.
  std::unique_lock lock(install_mutex(), std::try_to_lock);
  if (!lock.owns_lock()) return std::unexpected("another update is being installed");

  // The signature is read before anything is fetched, and checked before the archive is opened.
  auto signature = parse_signature(update.signature);
  if (!signature) return std::unexpected(signature.error());

  auto response = client_->send(
      {.url = update.url, .timeout = config_.download_timeout, .max_body_bytes = kMaxUpdateBytes});
  if (!response) return std::unexpected(response.error().text);
  if (response->status < 200 || response->status > 299) {
    return std::unexpected("Download request failed with status: " +
                           http::status_text(response->status));
  }
  // Runs over the complete body, and the same buffer is unpacked next, so nothing is read again
  // between the check and the installation.
  if (auto verified = verify(key_, *signature, response->body); !verified) {
    return std::unexpected("signature verification failed: " + verified.error());
  }
  return install_archive(response->body, config_.install_dir);
}

}  // namespace pel::platform::updater
