/*
 * Checks two readers of a machine's identity: one picks a UUID out of ioreg output, the other
 * takes the first line of a file. Both answer nullopt when there is no usable value.
 */
#include "platform/device.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace pel::platform {
namespace {

// Lines without a value or with an empty one are passed over, so the third UUID line wins and the
// all-zero one after it is not reached.
TEST(IoregParser, TakesTheFirstLineThatYieldsAUuid) {
  const std::string sample =
      "+-o MacBookPro15,1  <class IOPlatformExpertDevice, id 0x100000110, registered>\r\n"
      "    {\r\n"
      "      \"IOPlatformSerialNumber\" = \"C02XXXXXXXXX\"\r\n"
      "      \"IOPlatformUUIDNoValue\"\n"
      "      \"IOPlatformUUID\" = \"\"\n"
      "      \"IOPlatformUUID\" = \"4C4C4544-0035-5210-8057-B4C04F4E3732\"\n"
      "      \"IOPlatformUUID\" = \"00000000-0000-0000-0000-000000000000\"\n"
      "    }\n";
  EXPECT_EQ(parse_ioreg_platform_uuid(sample), "4C4C4544-0035-5210-8057-B4C04F4E3732");

  struct Case {
    std::string text;
    std::optional<std::string> uuid;
  } cases[] = {
      {"\"IOPlatformUUID\" = \"ab\" = \"cd\"", "ab"},
      {"IOPlatformUUID=  \"\"x\"\"  ", "x"},
      {"IOPlatformUUID = unquoted", "unquoted"},
      {"\"IOPlatformUUID\"", std::nullopt},
      {"\"IOPlatformSerialNumber\" = \"C02\"", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ioreg_platform_uuid(c.text), c.uuid) << c.text;
}

TEST(MachineId, ReadsTheFirstLineTrimmed) {
  const std::string path = ::testing::TempDir() + "pel-machine-id";
  struct Case {
    const char* content;
    std::optional<std::string> id;
  } cases[] = {
      {"0123456789abcdef0123456789abcdef\n", "0123456789abcdef0123456789abcdef"},
      {"  abc  \nsecond\n", "abc"},
      {"\n", std::nullopt},
      {"uninitialized\n", std::nullopt},
  };
  for (const auto& c : cases) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // read; opening it also empties the previous row's content.
    std::ofstream(path) << c.content;
    EXPECT_EQ(read_machine_id(path), c.id) << c.content;
  }
  std::remove(path.c_str());
  // A file that is gone reads like one without an id.
  EXPECT_EQ(read_machine_id(path), std::nullopt);
}

}  // namespace
}  // namespace pel::platform
