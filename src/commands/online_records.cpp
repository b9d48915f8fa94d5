/*
 * Maps the command records to and from JSON through constexpr tables that bind a member pointer to
 * its key. The read and write functions only pair a record with its table and leave the work to
 * the shared json helpers. UpdateInfo and AnalyticsContext are written only; SubmitFeedbackRequest
 * is read only.
 */
#include "commands/online_records.hpp"

#include "json/record.hpp"

namespace pel::commands {
namespace {

using json::field;

// The string is the key on the wire: a member can be renamed freely, but changing "releaseNotes"
// changes what the receiver sees.
constexpr json::Record kUpdateInfo{
    "UpdateInfo",
    field<&UpdateInfo::version>("version"),
    field<&UpdateInfo::release_notes>("releaseNotes"),
};

// These keys are snake_case, unlike "releaseNotes" above.
constexpr json::Record kAnalyticsContext{
    "AnalyticsContext",
    field<&AnalyticsContext::app_platform>("app_platform"),
    field<&AnalyticsContext::app_architecture>("app_architecture"),
    field<&AnalyticsContext::app_device_id_hash>("app_device_id_hash"),
};

// The array form needs all four elements: the optional flag has no default of its own.
constexpr json::Record kSubmitFeedbackRequest{
    "SubmitFeedbackRequest",
    field<&SubmitFeedbackRequest::way_of_contact>("way_of_contact"),
    field<&SubmitFeedbackRequest::message_type>("message_type"),
    field<&SubmitFeedbackRequest::message>("message"),
    field<&SubmitFeedbackRequest::include_system_info>("include_system_info",
                                                       {.need = json::Need::optional}),
};

}  // namespace

void write_json(json::Writer& w, const UpdateInfo& info) {
  json::write_record(w, info, kUpdateInfo);
}

void write_json(json::Writer& w, const AnalyticsContext& context) {
  json::write_record(w, context, kAnalyticsContext);
}

json::Status read_json(json::Source& src, SubmitFeedbackRequest& out) {
  return json::read_record(src, out, kSubmitFeedbackRequest);
}

}  // namespace pel::commands
