// Answers of network peers: GIPHY's answers and the update server's manifest and signature, and
// the public key and version texts they are checked with.

#include <cstdlib>

#include "agents/external_api/giphy/giphy_provider.hpp"
#include "agents/external_api/giphy/giphy_wire.hpp"
#include "fuzz_targets.hpp"
#include "json/reader.hpp"
#include "platform/updater/minisign.hpp"
#include "platform/updater/semver.hpp"
#include "platform/updater/update_client.hpp"

namespace pel::fuzz {
namespace {

// The key of the corpus's signature; its secret half was thrown away, so no input can verify
// against it (the corpus's signature covers other bytes).
constexpr std::string_view kPublicKey = "RWQIpFEEHSFGLC4JD8JFP6eBq9+hg1wB9hfabf19fC3CrXShfPbFKyrm";

}  // namespace

void giphy(std::string_view input) {
  const auto map_all = [](const agents::giphy::GiphyGifData& data) {
    const auto item = agents::giphy::map_giphy_item(data, "giphy", "https://giphy.example");
    if (item.title.empty() || item.provider != "giphy") std::abort();
  };
  if (auto page = json::from_text<agents::giphy::GiphySearchResponse>(input)) {
    for (const auto& data : page->data) map_all(data);
  }
  if (auto one = json::from_text<agents::giphy::GiphyByIdResponse>(input)) map_all(one->data);
  (void)agents::giphy::parse_u32(input);
  (void)agents::giphy::offset_from_token(std::string(input));
}

void update(std::string_view input) {
  if (auto manifest = platform::updater::parse_update_manifest(input, "linux-x86_64")) {
    (void)platform::updater::SemVer::parse(manifest->version);
    (void)platform::updater::parse_signature(manifest->signature);
  }
  if (auto version = platform::updater::SemVer::parse(input)) {
    // A version writes back to a text that reads as the same version.
    const auto again = platform::updater::SemVer::parse(version->to_string());
    if (!again || platform::updater::compare(*again, *version) != 0) std::abort();
  }
  (void)platform::updater::parse_public_key(input);
  (void)platform::updater::base64_decode(input);
  if (auto signature = platform::updater::parse_signature(input)) {
    const auto key = platform::updater::parse_public_key(kPublicKey);
    if (!key) std::abort();
    if (platform::updater::verify(*key, *signature, input)) std::abort();
    if (platform::updater::verify(*key, *signature, "")) std::abort();
  }
}

}  // namespace pel::fuzz
