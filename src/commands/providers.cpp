/*
 * Runs the provider commands against one shared registry, one caller at a time in order of
 * arrival. A command builds a RegistryLock, which waits for its turn, locks the registry and hands
 * over a pending GIPHY key before the command looks up its provider. Settings changes only leave
 * the key in the application state, so they never wait for a request under way. Key validation
 * stays outside this queue and uses a provider of its own.
 */
#include "commands/providers.hpp"

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "agents/external_api/api_keys.hpp"
#include "agents/external_api/giphy/giphy_provider.hpp"
#include "agents/models/text.hpp"

namespace pel::commands {
namespace {

// Provider requests hold the registry for up to 15 s each; waiting callers are served in the
// order they arrived, which a plain mutex does not promise.
class ArrivalOrder {
 public:
  // One place in the queue, held for the object's lifetime. It cannot be copied, since a second
  // destructor run would advance the counter twice and let two callers in together.
  class Turn {
   public:
    explicit Turn(ArrivalOrder& order) : order_(order) {
      std::unique_lock lock(order_.mutex_);
      // Ticket and wait share one lock, so tickets follow arrival. With now_serving_ at 3 and
      // next_ticket_ at 5, a new caller takes 5 and waits until turns 3 and 4 have ended.
      const std::uint64_t ticket = order_.next_ticket_++;
      order_.changed_.wait(lock, [&] { return order_.now_serving_ == ticket; });
    }
    ~Turn() {
      {
        std::lock_guard lock(order_.mutex_);
        ++order_.now_serving_;
      }
      // Wakes every waiter because each waits for a different ticket; waking just one could pick
      // the wrong caller and leave the right one asleep.
      order_.changed_.notify_all();
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

   private:
    ArrivalOrder& order_;
  };

  std::uint64_t arrivals() {
    std::lock_guard lock(mutex_);
    return next_ticket_;
  }

 private:
  std::mutex mutex_;  // guards the two counters
  std::condition_variable changed_;
  // Tickets handed out so far, which makes it the arrival count too; equal to now_serving_ when
  // nobody holds or awaits a turn.
  std::uint64_t next_ticket_ = 0;
  std::uint64_t now_serving_ = 0;
};

ArrivalOrder& registry_order() {
  // One queue for the whole process, created on first use.
  static ArrivalOrder order;
  return order;
}

// The registry, locked after every earlier arrival has had its turn, with the provider given the
// key of the settings applied last.
struct RegistryLock {
  // Must stay declared before registry: members are built in this order and destroyed in reverse,
  // so the registry is unlocked before the next caller's turn begins.
  ArrivalOrder::Turn turn;
  Locked<agents::ExternalApiRegistry>::Guard registry;

  explicit RegistryLock(AppState& state) : turn(registry_order()), registry(state.registry.lock()) {
    // The outer optional tells whether a key is waiting to be applied, the inner one whether the
    // settings gave a key at all.
    std::optional<std::optional<std::string>> key;
    {
      std::lock_guard lock(state.provider_key.mutex);
      // Swapping with an empty optional takes the key and clears the slot, so later callers do not
      // apply it again.
      key.swap(state.provider_key.key);
    }
    if (!key) return;
    if (agents::ExternalGifProvider* giphy = registry->find("giphy")) {
      giphy->set_api_key(key->value_or(std::string()));
    }
  }
};

bool wants_stickers(const std::optional<std::string>& content_type) {
  // Case and surrounding blanks do not matter: " Stickers " matches, while "sticker" or an absent
  // type means GIFs.
  return content_type && agents::text::to_lower(agents::text::trim(*content_type)) == "stickers";
}

std::string not_found(std::string_view provider) {
  return "Provider '" + std::string(provider) + "' not found";
}

}  // namespace

std::uint64_t registry_arrivals() { return registry_order().arrivals(); }

void apply_external_provider_keys_from_settings(AppState& state,
                                                const agents::AppSettings& settings) {
  std::optional<std::string> key = agents::resolve_giphy_api_key(settings.giphy_api_key);
  std::lock_guard lock(state.provider_key.mutex);
  // Replaces a key that no caller has picked up yet, so the last settings win.
  state.provider_key.key.emplace(std::move(key));
}

Answer<std::vector<agents::ExternalSearchResult>> search_all_providers(
    const CommandContext& ctx, std::string query, std::optional<std::uint32_t> limit) {
  RegistryLock lock(ctx.state);
  return lock.registry->search_all(query, limit);
}

Answer<agents::ExternalSearchResult> get_trending_gifs(const CommandContext& ctx,
                                                       std::string provider,
                                                       std::optional<std::uint32_t> limit,
                                                       std::optional<std::string> page_token,
                                                       std::optional<std::string> content_type) {
  RegistryLock lock(ctx.state);
  const agents::ExternalGifProvider* found = lock.registry->find(provider);
  if (found == nullptr) return std::unexpected(not_found(provider));
  return found->trending(limit, page_token, wants_stickers(content_type));
}

Answer<agents::ExternalSearchResult> search_external_provider(
    const CommandContext& ctx, std::string provider, std::string query,
    std::optional<std::uint32_t> limit, std::optional<std::string> page_token,
    std::optional<std::string> content_type) {
  RegistryLock lock(ctx.state);
  const agents::ExternalGifProvider* found = lock.registry->find(provider);
  if (found == nullptr) return std::unexpected(not_found(provider));
  return found->search(query, limit, page_token, wants_stickers(content_type));
}

Answer<void> validate_giphy_api_key(const CommandContext&, std::string api_key) {
  const std::string_view key = agents::text::trim(api_key);
  if (key.empty()) return std::unexpected("API key is required");
  // A separate provider tries the key with a one-item request, leaving the registry and its
  // current key untouched.
  const agents::GiphyProvider probe{std::string(key)};
  if (!probe.trending(1, std::nullopt, false)) {
    return std::unexpected("GIPHY rejected this API key");
  }
  return {};
}

Answer<std::vector<agents::ExternalProviderStatus>> get_external_provider_status(
    const CommandContext& ctx) {
  RegistryLock lock(ctx.state);
  std::vector<agents::ExternalProviderStatus> rows;
  for (const std::string& name : lock.registry->list_providers()) {
    const agents::ExternalGifProvider* provider = lock.registry->find(name);
    rows.push_back({name, provider->is_configured(), provider->requires_auth()});
  }
  return rows;
}

Answer<std::vector<std::string>> list_external_providers(const CommandContext& ctx) {
  RegistryLock lock(ctx.state);
  return lock.registry->list_providers();
}

}  // namespace pel::commands
