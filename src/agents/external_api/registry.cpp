/*
 * Keeps the providers in one vector whose order decides which of two equal names a lookup returns
 * and how search pages are lined up.
 */
#include "agents/external_api/registry.hpp"

#include "platform/log.hpp"

namespace pel::agents {

void ExternalApiRegistry::register_provider(std::unique_ptr<ExternalGifProvider> provider) {
  providers_.push_back(std::move(provider));
}

// The pointer is borrowed; it survives later registrations, since a growing vector moves the
// unique_ptrs and not the providers.
ExternalGifProvider* ExternalApiRegistry::find(std::string_view name) const {
  for (const auto& provider : providers_) {
    if (provider->name() == name) return provider.get();
  }
  return nullptr;
}

std::vector<std::string> ExternalApiRegistry::list_providers() const {
  std::vector<std::string> names;
  names.reserve(providers_.size());
  for (const auto& provider : providers_) names.emplace_back(provider->name());
  return names;
}

std::vector<ExternalSearchResult> ExternalApiRegistry::search_all(
    std::string_view query, std::optional<std::uint32_t> limit) const {
  // A failed provider leaves no gap: if the second of three fails, the third's page is at index 1.
  std::vector<ExternalSearchResult> pages;
  for (const auto& provider : providers_) {
    auto page = provider->search(query, limit, std::nullopt, false);
    if (page) {
      pages.push_back(std::move(*page));
    } else {
      platform::log_line("Error searching " + std::string(provider->name()) + ": " + page.error());
    }
  }
  return pages;
}

}  // namespace pel::agents
