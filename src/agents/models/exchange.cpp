#include "agents/models/exchange.hpp"

namespace pel::agents {

std::string duplicate_group_id(const std::vector<GifItem>& items) {
  std::string id;
  id.reserve(items.size() * 37);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) id += ':';
    items[i].id.append_to(id);
  }
  return id;
}

void write_json(json::Writer& w, const IndexingProgress& v) {
  w.begin_object();
  w.member("current_count", v.current_count);
  w.member("total_count", v.total_count);
  w.member("current_folder", v.current_folder);
  w.member("current_file", v.current_file);
  w.end_object();
}

void write_json(json::Writer& w, const MovedGif& v) {
  w.begin_object();
  w.member("id", v.id);
  w.member("from_path", v.from_path);
  w.member("to_path", v.to_path);
  w.end_object();
}

void write_json(json::Writer& w, const GifIndexChangeSet& v) {
  w.begin_object();
  w.member("added", v.added);
  w.member("removed", v.removed);
  w.member("moved", v.moved);
  w.member("updated", v.updated);
  w.end_object();
}

void write_json(json::Writer& w, const IndexSyncResult& v) {
  w.begin_object();
  w.member("items", v.items);
  w.member("changes", v.changes);
  w.end_object();
}

void write_json(json::Writer& w, const DuplicateGroup& v) {
  w.begin_object();
  w.member("id", v.id);
  w.member("items", v.items);
  w.end_object();
}

void write_json(json::Writer& w, const ExternalGifItem& v) {
  w.begin_object();
  w.member("external_id", v.external_id);
  w.member("provider", v.provider);
  w.member("title", v.title);
  w.member("gif_url", v.gif_url);
  w.member("preview_url", v.preview_url);
  w.member("width", v.width);
  w.member("height", v.height);
  w.member("tags", v.tags);
  w.member("source_url", v.source_url);
  w.end_object();
}

void write_json(json::Writer& w, const ExternalSearchResult& v) {
  w.begin_object();
  w.member("items", v.items);
  w.member("query", v.query);
  w.member("provider", v.provider);
  w.member("total_count", v.total_count);
  w.member("next_page_token", v.next_page_token);
  w.end_object();
}

void write_json(json::Writer& w, const ExternalProviderStatus& v) {
  w.begin_object();
  w.member("name", v.name);
  w.member("configured", v.configured);
  w.member("requires_auth", v.requires_auth);
  w.end_object();
}

json::Status read_json(json::Source& src, ExternalGifItem& out) {
  using json::Need;
  // The optional fields have no default: the array form needs all nine elements.
  static constexpr json::Field kFields[] = {
      {"external_id"},
      {"provider"},
      {"title"},
      {"gif_url"},
      {"preview_url", Need::optional},
      {"width", Need::optional},
      {"height", Need::optional},
      {"tags"},
      {"source_url", Need::optional},
  };
  out = ExternalGifItem{};
  return json::read_record(src, "ExternalGifItem", kFields, [&](std::size_t i) -> json::Status {
    switch (i) {
      case 0:
        return json::read_json(src, out.external_id);
      case 1:
        return json::read_json(src, out.provider);
      case 2:
        return json::read_json(src, out.title);
      case 3:
        return json::read_json(src, out.gif_url);
      case 4:
        return json::read_json(src, out.preview_url);
      case 5:
        return json::read_json(src, out.width);
      case 6:
        return json::read_json(src, out.height);
      case 7:
        return json::read_json(src, out.tags);
      default:
        return json::read_json(src, out.source_url);
    }
  });
}

json::Status read_json(json::Source& src, ReindexDerivedDataOptions& out) {
  static constexpr json::Field kFields[] = {{"preview_images"}, {"sticker_suggestions"}};
  out = ReindexDerivedDataOptions{};
  return json::read_record(src, "ReindexDerivedDataOptions", kFields, [&](std::size_t i) {
    return json::read_json(src, i == 0 ? out.preview_images : out.sticker_suggestions);
  });
}

}  // namespace pel::agents
