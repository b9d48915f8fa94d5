#pragma once
// External GIF providers: search, trending, keys and status.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agents/models/exchange.hpp"
#include "agents/models/settings.hpp"
#include "commands/context.hpp"

namespace pel::commands {

// Hands the GIPHY key resolved from `settings` to the registered "giphy" provider (an empty key
// when none resolves, which leaves it unconfigured); never fails. The provider takes it before
// the next use of the registry: a request under way finishes with the key it started with, and
// the caller does not wait for it. Callers hold the snapshot and the store, so keys reach the
// provider in the order their settings reached the library.
void apply_external_provider_keys_from_settings(AppState& state,
                                                const agents::AppSettings& settings);

// How many callers have asked for the provider registry so far, served or still waiting, so a
// caller can tell that an earlier request is in line before it sends a later one.
std::uint64_t registry_arrivals();

Answer<std::vector<agents::ExternalSearchResult>> search_all_providers(
    const CommandContext& ctx, std::string query, std::optional<std::uint32_t> limit);
Answer<agents::ExternalSearchResult> get_trending_gifs(const CommandContext& ctx,
                                                       std::string provider,
                                                       std::optional<std::uint32_t> limit,
                                                       std::optional<std::string> page_token,
                                                       std::optional<std::string> content_type);
Answer<agents::ExternalSearchResult> search_external_provider(
    const CommandContext& ctx, std::string provider, std::string query,
    std::optional<std::uint32_t> limit, std::optional<std::string> page_token,
    std::optional<std::string> content_type);
Answer<void> validate_giphy_api_key(const CommandContext& ctx, std::string api_key);
Answer<std::vector<agents::ExternalProviderStatus>> get_external_provider_status(
    const CommandContext& ctx);
Answer<std::vector<std::string>> list_external_providers(const CommandContext& ctx);

}  // namespace pel::commands
