#include "commands/analytics.hpp"

namespace pel::commands {

// Registered with their argument reading; they answer once this group is built.

Answer<AnalyticsContext> get_analytics_context(const CommandContext&) {
  return std::unexpected(not_available("get_analytics_context"));
}

}  // namespace pel::commands
