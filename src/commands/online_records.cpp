#include "commands/online_records.hpp"

namespace pel::commands {

void write_json(json::Writer& w, const UpdateInfo& info) {
  w.begin_object();
  w.member("version", info.version);
  w.member("releaseNotes", info.release_notes);
  w.end_object();
}

void write_json(json::Writer& w, const AnalyticsContext& context) {
  w.begin_object();
  w.member("app_platform", context.app_platform);
  w.member("app_architecture", context.app_architecture);
  w.member("app_device_id_hash", context.app_device_id_hash);
  w.end_object();
}

json::Status read_json(json::Source& src, SubmitFeedbackRequest& out) {
  // The array form needs all four elements: the optional flag has no default of its own.
  static constexpr json::Field kFields[] = {
      {"way_of_contact"},
      {"message_type"},
      {"message"},
      {"include_system_info", json::Need::optional},
  };
  out = SubmitFeedbackRequest{};
  return json::read_record(src, "SubmitFeedbackRequest", kFields, [&](std::size_t field) {
    switch (field) {
      case 0:
        return read_json(src, out.way_of_contact);
      case 1:
        return read_json(src, out.message_type);
      case 2:
        return read_json(src, out.message);
      default:
        return json::read_json(src, out.include_system_info);
    }
  });
}

}  // namespace pel::commands
