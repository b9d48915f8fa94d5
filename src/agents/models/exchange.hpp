#pragma once
// Records exchanged with the web interface while commands answer and events are sent; none of
// them is stored. Written in the compact form; absent optional values are written as null.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agents/models/gif_item.hpp"
#include "agents/models/uuid.hpp"
#include "json/source.hpp"
#include "json/writer.hpp"

namespace pel::agents {

// Payload of the indexing_progress and indexing_complete events.
struct IndexingProgress {
  std::uint32_t current_count = 0;
  std::uint32_t total_count = 0;
  std::string current_folder;  // empty when the report names no folder
  std::optional<std::string> current_file;

  friend bool operator==(const IndexingProgress&, const IndexingProgress&) = default;
};

struct MovedGif {
  Uuid id;  // the existing item's id, which the moved item keeps
  std::string from_path;
  std::string to_path;

  friend bool operator==(const MovedGif&, const MovedGif&) = default;
};

struct GifIndexChangeSet {
  std::vector<GifItem> added;
  std::vector<GifItem> removed;
  std::vector<MovedGif> moved;
  std::vector<GifItem> updated;

  friend bool operator==(const GifIndexChangeSet&, const GifIndexChangeSet&) = default;
};

struct IndexSyncResult {
  std::vector<GifItem> items;
  GifIndexChangeSet changes;

  friend bool operator==(const IndexSyncResult&, const IndexSyncResult&) = default;
};

struct DuplicateGroup {
  std::string id;  // the members' ids in order, joined by ":"
  std::vector<GifItem> items;

  friend bool operator==(const DuplicateGroup&, const DuplicateGroup&) = default;
};

// The id of a group of these items: their hyphenated lower-case ids joined by ":".
std::string duplicate_group_id(const std::vector<GifItem>& items);

// One item of an external GIF provider (not a library item).
struct ExternalGifItem {
  std::string external_id;
  std::string provider;
  std::string title;
  std::string gif_url;
  std::optional<std::string> preview_url;
  std::optional<std::uint32_t> width;   // in pixels
  std::optional<std::uint32_t> height;  // in pixels
  std::vector<std::string> tags;
  std::optional<std::string> source_url;

  friend bool operator==(const ExternalGifItem&, const ExternalGifItem&) = default;
};

struct ExternalSearchResult {
  std::vector<ExternalGifItem> items;
  std::string query;
  std::string provider;
  std::optional<std::uint32_t> total_count;
  std::optional<std::string> next_page_token;  // absent when no following page is known

  friend bool operator==(const ExternalSearchResult&, const ExternalSearchResult&) = default;
};

struct ExternalProviderStatus {
  std::string name;
  bool configured = false;
  bool requires_auth = false;

  friend bool operator==(const ExternalProviderStatus&, const ExternalProviderStatus&) = default;
};

// The argument "options" of reindex_gif_derived_data.
struct ReindexDerivedDataOptions {
  bool preview_images = false;
  bool sticker_suggestions = false;

  friend bool operator==(const ReindexDerivedDataOptions&,
                         const ReindexDerivedDataOptions&) = default;
};

void write_json(json::Writer& w, const IndexingProgress& v);
void write_json(json::Writer& w, const MovedGif& v);
void write_json(json::Writer& w, const GifIndexChangeSet& v);
void write_json(json::Writer& w, const IndexSyncResult& v);
void write_json(json::Writer& w, const DuplicateGroup& v);
void write_json(json::Writer& w, const ExternalGifItem& v);
void write_json(json::Writer& w, const ExternalSearchResult& v);
void write_json(json::Writer& w, const ExternalProviderStatus& v);

// Room for the lists the records hold (json::size_hint).
std::size_t json_size_hint(const GifIndexChangeSet& v);
std::size_t json_size_hint(const IndexSyncResult& v);
std::size_t json_size_hint(const DuplicateGroup& v);
std::size_t json_size_hint(const ExternalSearchResult& v);

// Only these two are read (from command arguments).
json::Status read_json(json::Source& src, ExternalGifItem& out);
json::Status read_json(json::Source& src, ReindexDerivedDataOptions& out);

}  // namespace pel::agents
