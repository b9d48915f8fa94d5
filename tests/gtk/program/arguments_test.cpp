// The program's own options, on the built program: build-setting overrides are refused unless the
// end-to-end harness's --automation comes with them (accepted overrides are checked end to end).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.hpp"

namespace {

TEST(ProgramArguments, SetOverridesAreRefusedWithoutAutomationAndCheckedWithIt) {
  const std::string program = PEL_PROGRAM;
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--set", "giphy_api_base=http://127.0.0.1:9"},
       "pel-loma: --set is accepted only together with --automation\n"},
      {{"--set", "giphy_api_base=http://127.0.0.1:9", "--set", "feedback_base=x"},
       "pel-loma: --set is accepted only together with --automation\n"},
      {{"--automation", "--set", "no_such_setting=1"},
       "pel-loma: unknown build setting: no_such_setting\n"},
      {{"--set", "giphy_api_base", "--automation"}, "pel-loma: --set takes NAME=VALUE\n"},
      {{"--automation", "--set"}, "pel-loma: --set takes NAME=VALUE\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto exit = pel::platform::run_process(argv, pel::platform::Stdio::CaptureStderr);
    ASSERT_TRUE(exit.has_value()) << exit.error();
    EXPECT_FALSE(exit->signaled) << c.message;
    EXPECT_EQ(exit->code, 2) << c.message;
    EXPECT_EQ(exit->stderr_text, c.message);
  }
}

}  // namespace
