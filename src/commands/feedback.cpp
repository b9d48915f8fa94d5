#include "commands/feedback.hpp"

namespace pel::commands {

// Registered with their argument reading; they answer once this group is built.

Answer<void> submit_feedback_message(const CommandContext&, SubmitFeedbackRequest) {
  return std::unexpected(not_available("submit_feedback_message"));
}

}  // namespace pel::commands
