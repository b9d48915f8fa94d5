#pragma once
// The registered external GIF providers, in registration order. The registry itself takes no
// lock: AppState keeps it behind its own mutex, which every caller holds around these calls.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/external_api/provider.hpp"

namespace pel::agents {

class ExternalApiRegistry {
 public:
  void register_provider(std::unique_ptr<ExternalGifProvider> provider);

  // The first provider whose name equals `name` byte for byte; nullptr when none does.
  ExternalGifProvider* find(std::string_view name) const;

  std::vector<std::string> list_providers() const;

  // Searches every provider in turn (GIFs, first page); failures are logged and left out.
  std::vector<ExternalSearchResult> search_all(std::string_view query,
                                               std::optional<std::uint32_t> limit) const;

  const std::vector<std::unique_ptr<ExternalGifProvider>>& providers() const { return providers_; }

 private:
  std::vector<std::unique_ptr<ExternalGifProvider>> providers_;
};

}  // namespace pel::agents
