#include "agents/models/indexed_folder.hpp"

namespace pel::agents {

void write_json(json::Writer& w, const IndexedFolder& folder) {
  w.begin_object();
  w.member("id", folder.id);
  w.member("path", folder.path);
  w.member("date_added", folder.date_added);
  w.member("last_scan", folder.last_scan);
  w.member("error", folder.error);
  if (folder.display_name) w.member("display_name", *folder.display_name);
  w.end_object();
}

json::Status read_json(json::Source& src, IndexedFolder& out) {
  using json::Need;
  // last_scan and error may be missing as keys but hold their places in the array form.
  static constexpr json::Field kFields[] = {
      {"id"},
      {"path"},
      {"date_added"},
      {"last_scan", Need::optional},
      {"error", Need::optional},
      {"display_name", Need::defaulted},
  };
  out = IndexedFolder{};
  return json::read_record(src, "IndexedFolder", kFields, [&](std::size_t field) -> json::Status {
    switch (field) {
      case 0:
        return read_json(src, out.id);
      case 1:
        return json::read_json(src, out.path);
      case 2:
        return read_json(src, out.date_added);
      case 3:
        return json::read_json(src, out.last_scan);
      case 4:
        return json::read_json(src, out.error);
      default:
        return json::read_json(src, out.display_name);
    }
  });
}

}  // namespace pel::agents
