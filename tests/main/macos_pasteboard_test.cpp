/*
 * Checks the text of the scripts written for osascript and the arguments it is started with,
 * without running any of them.
 */
#include "platform/macos/macos_pasteboard.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pel::platform {
namespace {

TEST(MacosPasteboardScripts, CarryTheirArgumentsAsJsonAndTheFixedErrorTexts) {
  // A quote in a path must arrive escaped inside the script's string; unescaped, it would end the
  // string and the rest of the path would be read as code.
  const std::string single = macos_single_copy_script("/tmp/gif_clipboard_x.tmp", "/a/\"b\".gif");
  // Searching backwards from position 0 can match only at the start, so a result of 0 means the
  // script begins with these imports.
  EXPECT_EQ(single.rfind("ObjC.import('AppKit');\nObjC.import('Foundation');\n", 0), 0u);
  EXPECT_NE(single.find("const args = [\"/tmp/gif_clipboard_x.tmp\", \"/a/\\\"b\\\".gif\"];"),
            std::string::npos);
  for (const char* text :
       {"Missing arguments: temp file path and original file path required",
        "Failed to read GIF data from temp file", "Failed to write GIF data to clipboard",
        "Failed to write GIF file URL to clipboard", "Failed to write clipboard item",
        "'com.compuserve.gif'", "'public.utf8-plain-text'", "'public.utf16-plain-text'",
        "'public.unicode-text'", "$.NSPasteboardTypeFileURL"}) {
    EXPECT_NE(single.find(text), std::string::npos) << text;
  }
  // The item is complete before the pasteboard is cleared.
  EXPECT_LT(single.find("Failed to write GIF file URL"), single.find("clearContents"));

  const std::string multi = macos_multi_copy_script({"/a.gif", "/b c.gif"});
  EXPECT_NE(multi.find("const args = [\"/a.gif\", \"/b c.gif\"];"), std::string::npos);
  EXPECT_NE(multi.find("Missing arguments: need file paths"), std::string::npos);
  EXPECT_NE(multi.find("Failed to write file URLs to clipboard"), std::string::npos);
  EXPECT_EQ(multi.find("com.compuserve.gif"), std::string::npos);  // file URLs only

  // The whole script is one argument after -e, so no shell splits it or reads its quotes.
  EXPECT_EQ(osascript_argv("S"),
            (std::vector<std::string>{"osascript", "-l", "JavaScript", "-e", "S"}));
}

}  // namespace
}  // namespace pel::platform
