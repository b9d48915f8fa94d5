/*
 * Checks a feedback form, builds its JSON payload and posts it to the configured service. The
 * form's texts are trimmed and its message type parsed before anything is sent, and the first
 * problem found becomes the answer. System details are gathered locally but enter the payload only
 * for a bug report whose sender agreed. The service settings are passed in as a value, so the
 * submission can run against a service other than the one in the build settings.
 */
#include "commands/feedback.hpp"

#include <cstdlib>

#include "agents/models/text.hpp"
#include "base/utf8.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "platform/build_settings.hpp"
#include "platform/http/http_client.hpp"

namespace pel::commands {
namespace {

std::string_view platform_os_name() {
#if defined(__APPLE__)
  return "macos";
#else
  return "linux";
#endif
}

// The variable's value when it is set and valid text.
std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  // The null check must come first, since `getenv` gives null for an unset variable. The value is
  // copied because a later change of the environment may invalidate the pointer.
  if (value == nullptr || !base::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::string_view to_text(FeedbackMessageType kind) {
  switch (kind) {
    case FeedbackMessageType::BugReport:
      return "Bug Report";
    case FeedbackMessageType::FeatureRequest:
      return "Feature Request";
    case FeedbackMessageType::Support:
      return "Support";
  }
  // Reached only by a value outside the enumerators, which a cast can produce; it keeps the
  // function from ending without a result.
  return "Support";
}

Answer<FeedbackMessageType> parse_feedback_message_type(std::string_view text) {
  const std::string_view trimmed = agents::text::trim(text);
  for (auto kind : {FeedbackMessageType::BugReport, FeedbackMessageType::FeatureRequest,
                    FeedbackMessageType::Support}) {
    // Comparing with `to_text` keeps reading and writing on one spelling. " Support " matches
    // after trimming, "support" does not, as case counts.
    if (trimmed == to_text(kind)) return kind;
  }
  return std::unexpected("Message type must be one of: Bug Report, Feature Request, Support");
}

std::string feedback_device_name() {
  std::optional<std::string> name = env_text("COMPUTERNAME");
  // HOSTNAME is consulted only when COMPUTERNAME is unset or not valid UTF-8. A COMPUTERNAME that
  // is set but blank ends in "Unknown Device".
  if (!name) name = env_text("HOSTNAME");
  if (!name || agents::text::trim(*name).empty()) return "Unknown Device";
  return *name;
}

std::vector<std::string> collect_feedback_system_info(std::string_view app_version) {
  return {"OS: " + std::string(platform_os_name()), "App: Pel Loma " + std::string(app_version),
          "Device: " + feedback_device_name()};
}

FeedbackApiPayload build_feedback_api_payload(std::string way_of_contact, FeedbackMessageType kind,
                                              std::string message, bool include_system_info,
                                              std::vector<std::string> system_info) {
  FeedbackApiPayload payload{std::move(way_of_contact), kind, std::move(message), std::nullopt};
  // Both conditions are needed: a feature request with the flag set still carries no system
  // details, and the field stays empty so that it is left out of the JSON.
  if (kind == FeedbackMessageType::BugReport && include_system_info) {
    payload.system_info = std::move(system_info);
  }
  return payload;
}

// The kind travels as its display text, such as "Bug Report", not as the enumerator's number.
void write_json(json::Writer& w, FeedbackMessageType kind) { w.string(to_text(kind)); }

namespace {

// "SystemInfo" is left out when absent.
constexpr json::Record kFeedbackApiPayload{
    "FeedbackApiPayload",
    json::field<&FeedbackApiPayload::way_of_contact>("WayOfContact"),
    json::field<&FeedbackApiPayload::message_type>("MessageType"),
    json::field<&FeedbackApiPayload::message>("Message"),
    json::field<&FeedbackApiPayload::system_info>("SystemInfo", {.absent = json::Absent::omit}),
};

}  // namespace

void write_json(json::Writer& w, const FeedbackApiPayload& payload) {
  json::write_record(w, payload, kFeedbackApiPayload);
}

namespace {

Answer<void> send_feedback(const FeedbackApiPayload& payload, const FeedbackService& service) {
  // A blank base means that no service is set up, so the command fails here without making a
  // request.
  if (agents::text::trim(service.base).empty()) {
    return std::unexpected("Failed to submit message: no feedback service is configured");
  }
  // Works on a copy, from which all trailing slashes are stripped: a base ending in "/api//" gives
  // "/api/message", with a single slash at the joint.
  std::string url = service.base;
  while (url.ends_with('/')) url.pop_back();
  url += "/message";
  platform::http::Client client;
  auto response = client.send({.method = "POST",
                               .url = url,
                               .headers = {{"Content-Type", "application/json"},
                                           {"Authorization", "Bearer " + service.token}},
                               .body = json::to_compact(payload),
                               .timeout = service.timeout});
  if (!response) return std::unexpected("Failed to submit message: " + response.error().text);
  // A response that arrived is not yet a success: any status outside 200 to 299 is reported as a
  // failure.
  if (response->status < 200 || response->status > 299) {
    return std::unexpected("Failed to submit message: HTTP " +
                           platform::http::status_text(response->status));
  }
  return {};
}

}  // namespace

FeedbackService FeedbackService::from_build_settings() {
  const auto& s = platform::build_settings();
  // The timeout is not named here, so it keeps the default of `FeedbackService`.
  return {.base = s.feedback_base, .token = s.feedback_token};
}

Answer<void> submit_feedback(const SubmitFeedbackRequest& request, std::string_view app_version,
                             const FeedbackService& service) {
  // `contact` and `message` are views into `request`, which outlives them; the payload below gets
  // its own copies. Text of spaces alone counts as missing.
  const std::string_view contact = agents::text::trim(request.way_of_contact);
  if (contact.empty()) return std::unexpected("Way of contact is required");
  const std::string_view message = agents::text::trim(request.message);
  if (message.empty()) return std::unexpected("Message is required");
  auto kind = parse_feedback_message_type(request.message_type);
  if (!kind) return std::unexpected(kind.error());
  // An absent flag counts as a refusal. The system details are collected either way, and
  // `build_feedback_api_payload` decides whether they are kept.
  auto payload = build_feedback_api_payload(std::string(contact), *kind, std::string(message),
                                            request.include_system_info.value_or(false),
                                            collect_feedback_system_info(app_version));
  return send_feedback(payload, service);
}

Answer<void> submit_feedback_message(const CommandContext& ctx, SubmitFeedbackRequest payload) {
  return submit_feedback(payload, ctx.shell.version(), FeedbackService::from_build_settings());
}

}  // namespace pel::commands
