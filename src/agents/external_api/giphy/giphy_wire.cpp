#include "agents/external_api/giphy/giphy_wire.hpp"

namespace pel::agents::giphy {

using json::Field;
using json::Need;
using json::Status;

Status read_json(json::Source& src, GiphyImage& out) {
  static constexpr Field kFields[] = {
      {"url", Need::defaulted}, {"width", Need::defaulted}, {"height", Need::defaulted}};
  out = GiphyImage{};
  return json::read_record(src, "GiphyImage", kFields, [&](std::size_t field) {
    switch (field) {
      case 0:
        return json::read_json(src, out.url);
      case 1:
        return json::read_json(src, out.width);
      default:
        return json::read_json(src, out.height);
    }
  });
}

Status read_json(json::Source& src, GiphyGifData& out) {
  static constexpr Field kFields[] = {{"id"},
                                      {"title", Need::defaulted},
                                      {"url", Need::defaulted},
                                      {"slug", Need::defaulted},
                                      {"images", Need::defaulted}};
  out = GiphyGifData{};
  return json::read_record(src, "GiphyGifData", kFields, [&](std::size_t field) -> Status {
    switch (field) {
      case 0:
        return json::read_json(src, out.id);
      case 1:
        return json::read_json(src, out.title);
      case 2:
        return json::read_json(src, out.url);
      case 3:
        return json::read_json(src, out.slug);
      default:
        out.images.clear();
        return json::read_map(src, [&](std::string&& key) -> Status {
          GiphyImage image;
          if (auto st = read_json(src, image); !st) return st;
          out.images.insert_or_assign(std::move(key), std::move(image));
          return {};
        });
    }
  });
}

Status read_json(json::Source& src, GiphyPagination& out) {
  static constexpr Field kFields[] = {
      {"total_count", Need::defaulted}, {"count", Need::defaulted}, {"offset", Need::defaulted}};
  out = GiphyPagination{};
  return json::read_record(src, "GiphyPagination", kFields, [&](std::size_t field) {
    switch (field) {
      case 0:
        return json::read_json(src, out.total_count);
      case 1:
        return json::read_json(src, out.count);
      default:
        return json::read_json(src, out.offset);
    }
  });
}

Status read_json(json::Source& src, GiphySearchResponse& out) {
  static constexpr Field kFields[] = {{"data", Need::defaulted}, {"pagination", Need::optional}};
  out = GiphySearchResponse{};
  return json::read_record(src, "GiphySearchResponse", kFields, [&](std::size_t field) {
    switch (field) {
      case 0:
        return json::read_json(src, out.data);
      default:
        return json::read_json(src, out.pagination);
    }
  });
}

Status read_json(json::Source& src, GiphyByIdResponse& out) {
  static constexpr Field kFields[] = {{"data"}};
  out = GiphyByIdResponse{};
  return json::read_record(src, "GiphyByIdResponse", kFields,
                           [&](std::size_t) { return read_json(src, out.data); });
}

}  // namespace pel::agents::giphy
