#include "agents/models/indexed_folder.hpp"

#include "json/record.hpp"

namespace pel::agents {
namespace {

using json::field;
using json::Need;

constexpr json::Record kIndexedFolder{
    "IndexedFolder",
    field<&IndexedFolder::id>("id"),
    field<&IndexedFolder::path>("path"),
    field<&IndexedFolder::date_added>("date_added"),
    // last_scan and error may be missing as keys but hold their places in the array form; they
    // are written as null when absent.
    field<&IndexedFolder::last_scan>("last_scan", {.need = Need::optional}),
    field<&IndexedFolder::error>("error", {.need = Need::optional}),
    field<&IndexedFolder::display_name>("display_name",
                                        {.need = Need::defaulted, .absent = json::Absent::omit}),
};

}  // namespace

void write_json(json::Writer& w, const IndexedFolder& folder) {
  json::write_record(w, folder, kIndexedFolder);
}

json::Status read_json(json::Source& src, IndexedFolder& out) {
  return json::read_record(src, out, kIndexedFolder);
}

}  // namespace pel::agents
