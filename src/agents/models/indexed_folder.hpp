#pragma once
// One folder the user added to the library. The web interface creates these records; the native
// side reads, keeps and writes them back.

#include <optional>
#include <string>

#include "agents/models/timestamp.hpp"
#include "agents/models/uuid.hpp"
#include "json/source.hpp"
#include "json/writer.hpp"

namespace pel::agents {

struct IndexedFolder {
  Uuid id;
  std::string path;
  Timestamp date_added;
  std::optional<Timestamp> last_scan;       // written as null when absent
  std::optional<std::string> error;         // written as null when absent
  std::optional<std::string> display_name;  // left out when absent

  friend bool operator==(const IndexedFolder&, const IndexedFolder&) = default;
};

void write_json(json::Writer& w, const IndexedFolder& folder);
json::Status read_json(json::Source& src, IndexedFolder& out);

}  // namespace pel::agents
