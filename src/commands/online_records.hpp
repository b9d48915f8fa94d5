#pragma once
// Command records of the online services that the page sends or receives: the update offer, the
// analytics context and the feedback request.

#include <optional>
#include <string>

#include "json/source.hpp"
#include "json/writer.hpp"

namespace pel::commands {

// The answer of check_for_updates when an update is offered.
struct UpdateInfo {
  std::string version;
  std::optional<std::string> release_notes;  // written as "releaseNotes", null when absent
  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};
void write_json(json::Writer& w, const UpdateInfo& info);

// The answer of get_analytics_context.
struct AnalyticsContext {
  std::string app_platform;
  std::string app_architecture;
  std::optional<std::string> app_device_id_hash;  // 64 lower-case hex digits, or null
  friend bool operator==(const AnalyticsContext&, const AnalyticsContext&) = default;
};
void write_json(json::Writer& w, const AnalyticsContext& context);

// The "payload" argument of submit_feedback_message.
struct SubmitFeedbackRequest {
  std::string way_of_contact;
  std::string message_type;
  std::string message;
  std::optional<bool> include_system_info;  // absent or null: no system information
  friend bool operator==(const SubmitFeedbackRequest&, const SubmitFeedbackRequest&) = default;
};
json::Status read_json(json::Source& src, SubmitFeedbackRequest& out);

}  // namespace pel::commands
