#pragma once
// Fuzz targets: one per parser of outside input. Each takes any byte string and must answer a
// value or an error, never crash, hang or break the invariants it checks (a broken invariant
// aborts). Under CTest, replay_test.cpp runs every target over its corpus (corpus/<name>/) and
// over mutations of it; with clang, libfuzzer/entry.cpp makes each target a coverage-guided
// libFuzzer binary (tools/fuzz.sh).

#include <string_view>

namespace pel::fuzz {

void snapshot_text(std::string_view input);  // snapshot, import and record texts
void gif(std::string_view input);            // GIF files
void webp(std::string_view input);           // WebP files
void giphy(std::string_view input);          // GIPHY answers
void update(std::string_view input);         // update manifests, signatures, keys, versions
void locale(std::string_view input);         // locale names from the environment and settings

// The record readers beyond items and folders, and command arguments read straight from the
// text against the parsed-value road (more_targets.cpp); part of snapshot_text.
void more_targets(std::string_view text);

// Every number in the text against the C library's strtod (number_rule.cpp); part of
// snapshot_text.
void number_rule(std::string_view text);

struct Target {
  std::string_view name;  // also the corpus folder's name
  void (*run)(std::string_view);
};

inline constexpr Target kTargets[] = {
    {"snapshot_text", snapshot_text},
    {"gif", gif},
    {"webp", webp},
    {"giphy", giphy},
    {"update", update},
    {"locale", locale},
};

}  // namespace pel::fuzz
