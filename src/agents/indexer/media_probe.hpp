#pragma once
// One file, read and decoded once, answering the metadata, preview and transparency questions.
// Indexing a new file needs all three; through a probe it costs one decode instead of three,
// while each answer (and each diagnostic line) is exactly what the single operation would give,
// written when that answer is asked for, so the lines keep the caller's order.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "agents/indexer/gif_decoder.hpp"
#include "agents/indexer/media.hpp"
#include "agents/indexer/png_writer.hpp"
#include "agents/indexer/rgba_image.hpp"
#include "agents/indexer/webp_decoder.hpp"

namespace pel::agents::indexer {

// What a probe will be asked, so that its single pass does only that work.
struct ProbeNeeds {
  bool metadata = true;
  bool first_frame = true;  // for the preview or the transparency test
};

class MediaProbe {
 public:
  using Needs = ProbeNeeds;

  explicit MediaProbe(std::string path, Needs needs = {});

  const std::string& path() const { return path_; }

  MediaMetadata metadata();

  // Renders (or reuses) the preview in previews_dir; answers its path or the error. The zlib
  // level is the previews' own unless a measurement asks for another.
  std::expected<std::string, std::string> generate_preview(const std::string& previews_dir,
                                                           int level = kPngCompressionLevel);

  // Whether the first frame has a pixel that is not fully opaque; none when it cannot be told.
  std::optional<bool> detect_transparency();

 private:
  enum class Route { kGif, kWebp };

  void load();
  const webp::Reading& webp_reading(bool with_frame);
  // The first frame, or the error text generate_preview answers for it.
  std::expected<const RgbaImage*, std::string> first_frame_for_preview();

  std::string path_;
  Needs needs_;
  std::optional<std::string_view> type_;
  Route route_;
  bool loaded_ = false;

  // GIF route
  std::string open_error_;  // set when the file could not be opened
  std::optional<gif::Result> gif_;
  // WebP route
  bool webp_decoder_found_ = false;
  std::optional<webp::Reading> webp_;  // holds the frame's canvas in the decode budget
};

}  // namespace pel::agents::indexer
