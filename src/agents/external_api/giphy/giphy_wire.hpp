#pragma once
// GIPHY's answers as they arrive on the wire, read strictly: a key given twice in one record, a
// value of the wrong type (null included) or a missing id fails the whole answer. In the images
// map a rendition named twice keeps its later entry.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/source.hpp"

namespace pel::agents::giphy {

struct GiphyImage {
  std::string url{};
  std::string width{};  // GIPHY sends sizes as decimal texts
  std::string height{};
};

struct GiphyGifData {
  std::string id{};
  std::string title{};
  std::string url{};
  std::string slug{};
  std::map<std::string, GiphyImage> images{};
};

struct GiphyPagination {
  std::uint32_t total_count = 0;
  std::uint32_t count = 0;
  std::uint32_t offset = 0;
};

struct GiphySearchResponse {
  std::vector<GiphyGifData> data{};
  std::optional<GiphyPagination> pagination{};
};

struct GiphyByIdResponse {
  GiphyGifData data{};
};

json::Status read_json(json::Source& src, GiphyImage& out);
json::Status read_json(json::Source& src, GiphyGifData& out);
json::Status read_json(json::Source& src, GiphyPagination& out);
json::Status read_json(json::Source& src, GiphySearchResponse& out);
json::Status read_json(json::Source& src, GiphyByIdResponse& out);

}  // namespace pel::agents::giphy
