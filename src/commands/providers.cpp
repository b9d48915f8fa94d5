#include "commands/providers.hpp"

namespace pel::commands {

// Registered with their argument reading; they answer once this group is built.

Answer<std::vector<agents::ExternalSearchResult>> search_all_providers(
    const CommandContext&, std::string, std::optional<std::uint32_t>) {
  return std::unexpected(not_available("search_all_providers"));
}

Answer<agents::ExternalSearchResult> get_trending_gifs(const CommandContext&, std::string,
                                                       std::optional<std::uint32_t>,
                                                       std::optional<std::string>,
                                                       std::optional<std::string>) {
  return std::unexpected(not_available("get_trending_gifs"));
}

Answer<agents::ExternalSearchResult> search_external_provider(const CommandContext&, std::string,
                                                              std::string,
                                                              std::optional<std::uint32_t>,
                                                              std::optional<std::string>,
                                                              std::optional<std::string>) {
  return std::unexpected(not_available("search_external_provider"));
}

Answer<void> validate_giphy_api_key(const CommandContext&, std::string) {
  return std::unexpected(not_available("validate_giphy_api_key"));
}

Answer<std::vector<agents::ExternalProviderStatus>> get_external_provider_status(
    const CommandContext&) {
  return std::unexpected(not_available("get_external_provider_status"));
}

Answer<std::vector<std::string>> list_external_providers(const CommandContext&) {
  return std::unexpected(not_available("list_external_providers"));
}

}  // namespace pel::commands
