/*
 * Gives the exchange types their JSON form and reads two of them back. One constexpr record per
 * type pairs the JSON names with the members, and the write_json and read_json overloads only hand
 * a value and its record to the shared record code, so a name on the wire is changed in the table
 * alone. The json_size_hint overloads estimate how long the text will be from the strings and
 * lists a value holds. Apart from that, duplicate_group_id builds a group's id from the ids of its
 * items.
 */
#include "agents/models/exchange.hpp"

#include "json/record.hpp"

namespace pel::agents {
namespace {

using json::field;
using json::Need;

// Written only; absent optional values are written as null.
constexpr json::Record kIndexingProgress{
    "IndexingProgress",
    field<&IndexingProgress::current_count>("current_count"),
    field<&IndexingProgress::total_count>("total_count"),
    field<&IndexingProgress::current_folder>("current_folder"),
    field<&IndexingProgress::current_file>("current_file"),
};

constexpr json::Record kMovedGif{
    "MovedGif",
    field<&MovedGif::id>("id"),
    field<&MovedGif::from_path>("from_path"),
    field<&MovedGif::to_path>("to_path"),
};

// The elements of `moved` are MovedGif values, whose own names stand in kMovedGif.
constexpr json::Record kGifIndexChangeSet{
    "GifIndexChangeSet",
    field<&GifIndexChangeSet::added>("added"),
    field<&GifIndexChangeSet::removed>("removed"),
    field<&GifIndexChangeSet::moved>("moved"),
    field<&GifIndexChangeSet::updated>("updated"),
};

constexpr json::Record kIndexSyncResult{
    "IndexSyncResult",
    field<&IndexSyncResult::items>("items"),
    field<&IndexSyncResult::changes>("changes"),
};

constexpr json::Record kDuplicateGroup{
    "DuplicateGroup",
    field<&DuplicateGroup::id>("id"),
    field<&DuplicateGroup::items>("items"),
};

// Read from command arguments too. The optional fields have no default: the array form needs
// all nine elements.
constexpr json::Record kExternalGifItem{
    "ExternalGifItem",
    field<&ExternalGifItem::external_id>("external_id"),
    field<&ExternalGifItem::provider>("provider"),
    field<&ExternalGifItem::title>("title"),
    field<&ExternalGifItem::gif_url>("gif_url"),
    field<&ExternalGifItem::preview_url>("preview_url", {.need = Need::optional}),
    field<&ExternalGifItem::width>("width", {.need = Need::optional}),
    field<&ExternalGifItem::height>("height", {.need = Need::optional}),
    field<&ExternalGifItem::tags>("tags"),
    field<&ExternalGifItem::source_url>("source_url", {.need = Need::optional}),
};

constexpr json::Record kExternalSearchResult{
    "ExternalSearchResult",
    field<&ExternalSearchResult::items>("items"),
    field<&ExternalSearchResult::query>("query"),
    field<&ExternalSearchResult::provider>("provider"),
    field<&ExternalSearchResult::total_count>("total_count"),
    field<&ExternalSearchResult::next_page_token>("next_page_token"),
};

constexpr json::Record kExternalProviderStatus{
    "ExternalProviderStatus",
    field<&ExternalProviderStatus::name>("name"),
    field<&ExternalProviderStatus::configured>("configured"),
    field<&ExternalProviderStatus::requires_auth>("requires_auth"),
};

// Read only, from command arguments.
constexpr json::Record kReindexDerivedDataOptions{
    "ReindexDerivedDataOptions",
    field<&ReindexDerivedDataOptions::preview_images>("preview_images"),
    field<&ReindexDerivedDataOptions::sticker_suggestions>("sticker_suggestions"),
};

}  // namespace

// Joins the item ids with ':' in list order, so the same items in another order give another id.
// One item gives its bare id and an empty list gives an empty string.
std::string duplicate_group_id(const std::vector<GifItem>& items) {
  std::string id;
  // Room for 37 characters per item, separator included: 74 for two items. It only spares
  // regrowth; longer ids would still be appended whole.
  id.reserve(items.size() * 37);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) id += ':';
    items[i].id.append_to(id);
  }
  return id;
}

// An estimate, not a limit: string lengths are raw, without what escaping adds. One move with
// paths of 20 and 30 bytes makes `moved` 16 + 128 + 50 = 194.
std::size_t json_size_hint(const GifIndexChangeSet& v) {
  std::size_t moved = 16;
  for (const MovedGif& m : v.moved) moved += 128 + m.from_path.size() + m.to_path.size();
  return 128 + json::size_hint(v.added) + json::size_hint(v.removed) + moved +
         json::size_hint(v.updated);
}
std::size_t json_size_hint(const IndexSyncResult& v) {
  return 64 + json::size_hint(v.items) + json_size_hint(v.changes);
}
// The id is counted at its real length because one from duplicate_group_id grows with the group.
std::size_t json_size_hint(const DuplicateGroup& v) {
  return 64 + v.id.size() + json::size_hint(v.items);
}
// The flat 384 per item also has to cover its provider, width and height, which get no term of
// their own, as the flat 256 covers the page token and the total. Absent URLs add nothing.
std::size_t json_size_hint(const ExternalSearchResult& v) {
  std::size_t bytes = 256 + v.query.size() + v.provider.size();
  for (const ExternalGifItem& item : v.items) {
    bytes += 384 + item.external_id.size() + item.title.size() + item.gif_url.size() +
             (item.preview_url ? item.preview_url->size() : 0) +
             (item.source_url ? item.source_url->size() : 0);
    // Two tags of 5 bytes add 2 * (5 + 12) = 34.
    for (const auto& tag : item.tags) bytes += tag.size() + 12;
  }
  return bytes;
}

void write_json(json::Writer& w, const IndexingProgress& v) {
  json::write_record(w, v, kIndexingProgress);
}
void write_json(json::Writer& w, const MovedGif& v) { json::write_record(w, v, kMovedGif); }
void write_json(json::Writer& w, const GifIndexChangeSet& v) {
  json::write_record(w, v, kGifIndexChangeSet);
}
void write_json(json::Writer& w, const IndexSyncResult& v) {
  json::write_record(w, v, kIndexSyncResult);
}
void write_json(json::Writer& w, const DuplicateGroup& v) {
  json::write_record(w, v, kDuplicateGroup);
}
void write_json(json::Writer& w, const ExternalGifItem& v) {
  json::write_record(w, v, kExternalGifItem);
}
void write_json(json::Writer& w, const ExternalSearchResult& v) {
  json::write_record(w, v, kExternalSearchResult);
}
void write_json(json::Writer& w, const ExternalProviderStatus& v) {
  json::write_record(w, v, kExternalProviderStatus);
}

// Uses the same table as write_json, so renaming a field there changes both what is written and
// what is accepted.
json::Status read_json(json::Source& src, ExternalGifItem& out) {
  return json::read_record(src, out, kExternalGifItem);
}
json::Status read_json(json::Source& src, ReindexDerivedDataOptions& out) {
  return json::read_record(src, out, kReindexDerivedDataOptions);
}

}  // namespace pel::agents
