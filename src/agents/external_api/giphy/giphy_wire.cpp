/*
 * Turns GIPHY's JSON answers into plain structs through constant tables that pair a JSON key with
 * a member and, where needed, a rule for its absence. Each read_json overload only hands its table
 * to json::read_record, so a change to what is accepted belongs in the tables.
 */
#include "agents/external_api/giphy/giphy_wire.hpp"

#include "json/record.hpp"

namespace pel::agents::giphy {
namespace {

using json::field;
using json::Need;

constexpr json::FieldRules kDefaulted{.need = Need::defaulted};

constexpr json::Record kGiphyImage{
    "GiphyImage",
    field<&GiphyImage::url>("url", kDefaulted),
    field<&GiphyImage::width>("width", kDefaulted),
    field<&GiphyImage::height>("height", kDefaulted),
};

// The id carries no rule and so must be there; a GIF without a title or images is still accepted.
constexpr json::Record kGiphyGifData{
    "GiphyGifData",
    field<&GiphyGifData::id>("id"),
    field<&GiphyGifData::title>("title", kDefaulted),
    field<&GiphyGifData::url>("url", kDefaulted),
    field<&GiphyGifData::slug>("slug", kDefaulted),
    field<&GiphyGifData::images>("images", kDefaulted),
};

constexpr json::Record kGiphyPagination{
    "GiphyPagination",
    field<&GiphyPagination::total_count>("total_count", kDefaulted),
    field<&GiphyPagination::count>("count", kDefaulted),
    field<&GiphyPagination::offset>("offset", kDefaulted),
};

// Without pagination the optional stays empty, which differs from a page whose counts are all
// zero.
constexpr json::Record kGiphySearchResponse{
    "GiphySearchResponse",
    field<&GiphySearchResponse::data>("data", kDefaulted),
    field<&GiphySearchResponse::pagination>("pagination", {.need = Need::optional}),
};

// Unlike the list in a search answer, the single GIF has no default here, so an answer without
// data fails.
constexpr json::Record kGiphyByIdResponse{
    "GiphyByIdResponse",
    field<&GiphyByIdResponse::data>("data"),
};

}  // namespace

json::Status read_json(json::Source& src, GiphyImage& out) {
  return json::read_record(src, out, kGiphyImage);
}
json::Status read_json(json::Source& src, GiphyGifData& out) {
  return json::read_record(src, out, kGiphyGifData);
}
json::Status read_json(json::Source& src, GiphyPagination& out) {
  return json::read_record(src, out, kGiphyPagination);
}
json::Status read_json(json::Source& src, GiphySearchResponse& out) {
  return json::read_record(src, out, kGiphySearchResponse);
}
json::Status read_json(json::Source& src, GiphyByIdResponse& out) {
  return json::read_record(src, out, kGiphyByIdResponse);
}

}  // namespace pel::agents::giphy
