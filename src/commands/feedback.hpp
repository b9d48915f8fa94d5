#pragma once
// Feedback messages: checks, the body the feedback service receives, and the request.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/context.hpp"
#include "commands/online_records.hpp"

namespace pel::commands {

Answer<void> submit_feedback_message(const CommandContext& ctx, SubmitFeedbackRequest payload);

enum class FeedbackMessageType { BugReport, FeatureRequest, Support };

// "Bug Report", "Feature Request", "Support".
std::string_view to_text(FeedbackMessageType kind);
void write_json(json::Writer& w, FeedbackMessageType kind);  // its text
// The text trimmed must equal one of the three names exactly.
Answer<FeedbackMessageType> parse_feedback_message_type(std::string_view text);

// "OS: ...", "App: Pel Loma <version>", "Device: ..." (read from the environment on each call).
std::vector<std::string> collect_feedback_system_info(std::string_view app_version);

// The body posted to the service; "SystemInfo" only for a bug report that asks for it.
struct FeedbackApiPayload {
  std::string way_of_contact;
  FeedbackMessageType message_type = FeedbackMessageType::Support;
  std::string message;
  std::optional<std::vector<std::string>> system_info;
};
void write_json(json::Writer& w, const FeedbackApiPayload& payload);

FeedbackApiPayload build_feedback_api_payload(std::string way_of_contact, FeedbackMessageType kind,
                                              std::string message, bool include_system_info,
                                              std::vector<std::string> system_info);

// Where messages go: base + "/message", with the access token as a bearer token.
struct FeedbackService {
  std::string base;
  std::string token;
  std::chrono::milliseconds timeout{20'000};  // whole exchange, in ms

  static FeedbackService from_build_settings();
};

// The command without its context: checks, builds and sends the message.
Answer<void> submit_feedback(const SubmitFeedbackRequest& request, std::string_view app_version,
                             const FeedbackService& service);

}  // namespace pel::commands
