/*
 * Reduces a file name to the key that the name rule compares, cutting lowered pieces in one pass
 * and then trimming from the end.
 */
#include "agents/duplicate/stem.hpp"

#include <algorithm>
#include <vector>

#include "agents/models/text.hpp"

namespace pel::agents {
namespace {

bool is_dropped_suffix(std::string_view piece) {
  if (piece == "copy" || piece == "duplicate") return true;
  return std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string normalized_stem(std::string_view file_name) {
  // A name such as ".gif" leaves an empty base, and so an empty stem.
  const auto dot = file_name.rfind('.');
  const std::string_view base =
      dot == std::string_view::npos ? file_name : file_name.substr(0, dot);

  std::vector<std::string> pieces;
  std::size_t piece_start = std::string_view::npos;
  // Does nothing while no piece is open, so a run of separators adds no empty pieces.
  const auto close_piece = [&](std::size_t end) {
    if (piece_start != std::string_view::npos) {
      pieces.push_back(text::to_lower(base.substr(piece_start, end - piece_start)));
      piece_start = std::string_view::npos;
    }
  };
  text::for_each_code_point(base, [&](char32_t c, std::size_t pos, std::size_t) {
    if (text::is_alphanumeric(c)) {
      if (piece_start == std::string_view::npos) piece_start = pos;
    } else {
      close_piece(pos);
    }
  });
  // A piece that reaches the end of the base has no separator to close it.
  close_piece(base.size());

  // Pieces are never empty, so the all-digit test never drops an empty one by accident.
  while (!pieces.empty() && is_dropped_suffix(pieces.back())) pieces.pop_back();

  // Only the tail was trimmed: "2024 cat.gif" still gives "2024cat".
  std::string stem;
  for (const auto& piece : pieces) stem += piece;
  return stem;
}

}  // namespace pel::agents
