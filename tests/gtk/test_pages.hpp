#pragma once
#include "manifest/assets.hpp"

namespace pel::testing {
// The fixture pages of tests/gtk/pages, embedded by the build.
const pel::manifest::AssetTable& test_page_table();
}  // namespace pel::testing
