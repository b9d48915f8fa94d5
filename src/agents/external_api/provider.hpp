#pragma once
// An external GIF source (GIPHY today). Providers are owned by the registry and reached only
// through this interface. Requests block the calling worker thread until the answer is in; the
// error is the text the provider commands answer as it stands.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "agents/models/exchange.hpp"

namespace pel::agents {

template <typename T>
using ProviderResult = std::expected<T, std::string>;

class ExternalGifProvider {
 public:
  virtual ~ExternalGifProvider() = default;

  // Short lower-case name that never changes ("giphy").
  virtual std::string_view name() const = 0;
  virtual ProviderResult<ExternalSearchResult> search(std::string_view query,
                                                      std::optional<std::uint32_t> limit,
                                                      const std::optional<std::string>& page_token,
                                                      bool stickers) const = 0;
  virtual ProviderResult<ExternalSearchResult> trending(
      std::optional<std::uint32_t> limit, const std::optional<std::string>& page_token,
      bool stickers) const = 0;
  virtual ProviderResult<ExternalGifItem> get_by_id(std::string_view id) const = 0;
  virtual bool requires_auth() const = 0;
  virtual bool is_configured() const = 0;
  virtual void set_api_key(std::string key) = 0;
};

}  // namespace pel::agents
