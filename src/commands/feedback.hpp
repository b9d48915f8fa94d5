#pragma once
// Feedback messages.

#include "commands/context.hpp"
#include "commands/online_records.hpp"

namespace pel::commands {

Answer<void> submit_feedback_message(const CommandContext& ctx, SubmitFeedbackRequest payload);

}  // namespace pel::commands
