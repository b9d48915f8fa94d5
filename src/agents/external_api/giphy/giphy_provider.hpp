#pragma once
// The GIPHY web API (version 1) as an external GIF provider: GIF and sticker search and trending
// lists, and lookup by id, authenticated with an "api_key" query pair.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "agents/external_api/giphy/giphy_wire.hpp"
#include "agents/external_api/provider.hpp"
#include "platform/http/http_client.hpp"

namespace pel::agents {

inline constexpr std::string_view kGiphyMissingKey =
    "GIPHY require API Key. Open settings to create one.";

struct GiphyEndpoints {
  std::string api_base{};                     // scheme and host, no trailing "/"
  std::string web_base{};                     // scheme and host of GIPHY's pages
  std::chrono::milliseconds timeout{15'000};  // whole request, in ms
  static GiphyEndpoints from_build_settings();
};

class GiphyProvider final : public ExternalGifProvider {
 public:
  // The key is stored as given (start-up passes the resolved key directly).
  explicit GiphyProvider(std::optional<std::string> api_key,
                         GiphyEndpoints endpoints = GiphyEndpoints::from_build_settings(),
                         std::shared_ptr<const platform::http::Client> client =
                             std::make_shared<platform::http::Client>());

  std::string_view name() const override { return "giphy"; }
  ProviderResult<ExternalSearchResult> search(std::string_view query,
                                              std::optional<std::uint32_t> limit,
                                              const std::optional<std::string>& page_token,
                                              bool stickers) const override;
  ProviderResult<ExternalSearchResult> trending(std::optional<std::uint32_t> limit,
                                                const std::optional<std::string>& page_token,
                                                bool stickers) const override;
  ProviderResult<ExternalGifItem> get_by_id(std::string_view id) const override;
  bool requires_auth() const override { return true; }
  bool is_configured() const override;
  void set_api_key(std::string key) override;

 private:
  ProviderResult<std::string> configured_key() const;
  // One authenticated GET; answers the body of a 2xx answer.
  ProviderResult<std::string> get(const std::string& url, platform::http::Pairs pairs) const;
  ProviderResult<ExternalSearchResult> run_query(const std::string& url,
                                                 platform::http::Pairs pairs,
                                                 std::string label) const;

  std::optional<std::string> api_key_;
  GiphyEndpoints endpoints_;
  std::shared_ptr<const platform::http::Client> client_;
};

namespace giphy {

// Page size: 25 without a limit, else the limit capped at 50.
std::uint32_t page_size(std::optional<std::uint32_t> limit);
// An unsigned 32-bit decimal (ASCII digits, one optional leading "+"); nullopt otherwise.
std::optional<std::uint32_t> parse_u32(std::string_view text);
// The offset a page token asks for; 0 for a missing or malformed token.
std::uint32_t offset_from_token(const std::optional<std::string>& token);
ExternalGifItem map_giphy_item(const GiphyGifData& item, std::string_view provider,
                               std::string_view web_base);

}  // namespace giphy
}  // namespace pel::agents
