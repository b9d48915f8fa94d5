/*
 * Checks the application manifest built from the test page table: identity, start-up windows, the
 * grants that decide which functions a page may call, and the default icon's pixels. The manifest
 * tests read one shared instance, while the version parser is tested on its own. The expected
 * values are written out here, so a deliberate change to the manifest's settings has to be made in
 * these tests too.
 */
#include "manifest/manifest.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "gtk/test_pages.hpp"

namespace pel::manifest {
namespace {

// Built on first use and kept for the whole run, so references and window pointers taken from it
// stay valid across tests.
const ApplicationManifest& manifest() {
  static const ApplicationManifest m = *build_manifest(pel::testing::test_page_table());
  return m;
}

TEST(Manifest, IdentityAndVersion) {
  const auto& m = manifest();
  EXPECT_EQ(m.product_name, "Pel Loma");
  EXPECT_EQ(m.binary_name, "Pel_Loma");
  EXPECT_EQ(m.identifier, "com.pelloma.pelloma");
  EXPECT_EQ(m.version.to_string(), "1.26.22");
  EXPECT_EQ(m.bundle_icons.size(), 16u);
  EXPECT_EQ(m.bundle_icons.front(), "icons/icon.png");
  EXPECT_TRUE(m.assets.contains("/index.html"));
}

// The order of the list matters: the splash screen comes first and is visible, while the main
// window starts hidden.
TEST(Manifest, StartUpWindowsInCreationOrder) {
  const auto& m = manifest();
  ASSERT_EQ(m.windows.size(), 2u);
  const WindowDefinition& splash = m.windows[0];
  EXPECT_EQ(splash.label, "splashscreen");
  EXPECT_EQ(splash.page, "splashscreen.html");
  EXPECT_FALSE(splash.title);
  EXPECT_EQ(splash.size, (platform::LogicalSize{420, 320}));
  EXPECT_FALSE(splash.min_size);
  EXPECT_TRUE(splash.centered && splash.visible && splash.always_on_top && splash.skip_taskbar);
  EXPECT_TRUE(splash.hidden_title && splash.secure_scheme);
  // Requires both flags to be false, as EXPECT_FALSE over "||" fails if either one is set.
  EXPECT_FALSE(splash.resizable || splash.decorated);
  EXPECT_EQ(splash.title_bar_style, TitleBarStyle::Overlay);

  const WindowDefinition* main_window = m.window("main");
  // The lookup by label must return the element in the list itself, not a copy, hence the
  // comparison of addresses.
  ASSERT_EQ(main_window, &m.windows[1]);
  EXPECT_EQ(main_window->page, "index.html");
  EXPECT_EQ(main_window->title, "Pel Loma");
  EXPECT_EQ(main_window->size, (platform::LogicalSize{1200, 800}));
  EXPECT_EQ(main_window->min_size, (platform::LogicalSize{800, 600}));
  EXPECT_TRUE(main_window->centered && main_window->resizable && main_window->decorated);
  EXPECT_FALSE(main_window->visible || main_window->always_on_top || main_window->skip_taskbar);
  EXPECT_EQ(m.window("help"), nullptr);  // created at run time
}

TEST(Manifest, GrantCheck) {
  const GrantTable& grants = manifest().grants;
  struct Case {
    std::string_view function;
    std::string_view window;
    bool local;
    bool allowed;
  };
  // A call is allowed only if the function is granted to that window label and the page is local.
  // Labels need no start-up window: "help" has grants although the manifest defines no such
  // window. Unknown functions and labels are refused.
  const Case cases[] = {
      {"app:version", "splashscreen", true, false},  // the splash page is granted nothing
      {"event:listen", "splashscreen", true, false},
      {"window:close", "help", true, false},
      {"shell:open", "help", true, false},
      {"window:set_focus", "help", true, true},
      {"window:unminimize", "help", true, true},
      {"dialog:open", "help", true, true},
      {"window:close", "main", true, true},
      {"window:show", "main", true, true},
      {"shell:open", "main", true, true},
      {"app:version", "main", false, false},  // remote pages get nothing
      {"event:listen", "other", true, false},
      {"window:nonexistent", "main", true, false},
      {"fs:read_file", "main", true, false},  // page-side files and HTTP are not offered
      {"http:fetch", "main", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(grants.allows(c.function, c.window, c.local), c.allowed)
        << c.function << " from " << c.window << (c.local ? "" : " (remote)");
  }
  const auto main_functions = grants.functions_for("main");
  const auto help_functions = grants.functions_for("help");
  EXPECT_EQ(main_functions.size(), help_functions.size() + 8);  // 7 window functions and open
  // std::ranges::includes needs both ranges sorted, so this also relies on functions_for returning
  // its names in order.
  EXPECT_TRUE(std::ranges::includes(main_functions, help_functions));
  EXPECT_TRUE(grants.functions_for("splashscreen").empty());
}

TEST(Manifest, DefaultWindowIconIsRgbaPixels) {
  const auto& icon = manifest().default_window_icon;
  EXPECT_EQ(icon.width, 512u);
  EXPECT_EQ(icon.height, 512u);
  // 512 × 512 pixels of 4 bytes each. A wrong size ends the test here, before the pixel reads
  // below could go out of bounds.
  ASSERT_EQ(icon.rgba.size(), 1'048'576u);
  // Opaque in the middle, transparent in the rounded corner.
  const std::size_t centre = (256 * 512 + 256) * 4, corner = 0;
  // Alpha is the fourth byte of a pixel, hence the + 3; the centre pixel starts at byte 525312.
  EXPECT_EQ(icon.rgba[centre + 3], 0xFF);
  EXPECT_EQ(icon.rgba[corner + 3], 0x00);
}

TEST(SemanticVersion, ParsesAndWrites) {
  auto v = SemanticVersion::parse("1.2.3-rc.1+build.5");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->patch, 3u);
  EXPECT_EQ(v->pre_release, "rc.1");
  EXPECT_EQ(v->to_string(), "1.2.3-rc.1+build.5");
  // Covers too few or too many parts, a leading zero, a non-digit, a sign, an empty part, and an
  // empty pre-release or build identifier.
  for (std::string_view bad :
       {"1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3+a..b", "", "-1.2.3", "1..3"}) {
    EXPECT_FALSE(SemanticVersion::parse(bad)) << bad;
  }
}

}  // namespace
}  // namespace pel::manifest
