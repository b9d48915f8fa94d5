#pragma once
// Analytics context.

#include "commands/context.hpp"
#include "commands/online_records.hpp"

namespace pel::commands {

Answer<AnalyticsContext> get_analytics_context(const CommandContext& ctx);

}  // namespace pel::commands
