/*
 * Gives lists of words to the command line reader and checks the action, the text to show and the
 * overrides it returns. A helper puts the program's name in front and keeps the words alive; a
 * table then covers running, printing and refusing, and a last run checks the collected overrides.
 */
#include "main/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "manifest/manifest.hpp"

namespace pel::main {
namespace {

using Action = CommandLine::Action;

// The overrides the line returns are views into the words, as into the program's argv, so the
// words live as long as the test.
CommandLine read(std::vector<std::string> words) {
  // When the outer vector grows, it moves the inner ones, whose strings stay where they are, so
  // views from earlier calls remain good.
  static std::vector<std::vector<std::string>> kept;
  std::vector<std::string>& held = kept.emplace_back(std::move(words));
  // This has to come before the pointers are taken: inserting moves the strings, and a short one
  // keeps its characters inside the string object itself.
  held.insert(held.begin(), "pel-loma");
  std::vector<char*> argv;
  for (std::string& w : held) argv.push_back(w.data());
  return read_command_line(argv);
}

constexpr std::string_view kSeeHelp =
    "Run 'pel-loma --help' to see a full list of available command line options.\n";

std::string unknown(std::string_view word) {
  return "pel-loma: Unknown option " + std::string(word) + "\n" + std::string(kSeeHelp);
}
std::string no_files(std::string_view word) {
  return "pel-loma: This program opens no files: " + std::string(word) + "\n" +
         std::string(kSeeHelp);
}

TEST(CommandLine, EveryWordIsTakenOrTheFirstOtherOneRefused) {
  // The help text comes from the reader itself; only its beginning is checked here, and the table
  // compares the rest of the answers with it.
  const std::string help = read({"--help"}).text;
  ASSERT_TRUE(help.starts_with("Usage:\n  pel-loma [OPTION…]\n")) << help;
  const std::string version = "pel-loma " + std::string(manifest::build_version()) + "\n";
  struct Case {
    std::vector<std::string> args;
    Action action;
    std::string text;
  };
  // `--set` takes the next word whatever it looks like, so in "--set --help" the help is only a
  // value and the line is refused for lacking `--automation`. After "--" every word counts as a
  // file, even "--help". Of several bad words the first is named: "--automation a.gif --bogus"
  // complains about a.gif. The version gives way to an unknown option, but is printed despite a
  // `--set` without `--automation`.
  const Case cases[] = {
      {{}, Action::Run, ""},
      {{"--automation"}, Action::Run, ""},
      {{"--automation", "--set", "a=1", "--set", "--b"}, Action::Run, ""},
      {{"-h"}, Action::Print, help},
      {{"--version"}, Action::Print, version},
      // The help wins wherever it stands, also over a word that is refused.
      {{"--version", "--help"}, Action::Print, help},
      {{"--bogus", "-h"}, Action::Print, help},
      {{"file.gif", "--help"}, Action::Print, help},
      {{"--set", "--help"},
       Action::Refuse,
       "pel-loma: --set is accepted only together with --automation\n"},
      {{"--set", "x=1", "--version"}, Action::Print, version},
      {{"--bogus"}, Action::Refuse, unknown("--bogus")},
      {{"--automation", "--bogus=1"}, Action::Refuse, unknown("--bogus=1")},
      {{"-x"}, Action::Refuse, unknown("-x")},
      {{"-hv"}, Action::Refuse, unknown("-hv")},
      {{"--help=x"}, Action::Refuse, unknown("--help=x")},
      {{"--set=a=1", "--automation"}, Action::Refuse, unknown("--set=a=1")},
      // GTK's own options: GTK never sees the command line.
      {{"--display", ":1"}, Action::Refuse, unknown("--display")},
      {{"--gtk-debug=all"}, Action::Refuse, unknown("--gtk-debug=all")},
      {{"--version", "--bogus"}, Action::Refuse, unknown("--bogus")},
      {{"file.gif"}, Action::Refuse, no_files("file.gif")},
      {{"-"}, Action::Refuse, no_files("-")},
      {{"--automation", "a.gif", "--bogus"}, Action::Refuse, no_files("a.gif")},
      {{"--", "--bogus"}, Action::Refuse, no_files("--bogus")},
      {{"--", "--help"}, Action::Refuse, no_files("--help")},
      {{"--"}, Action::Run, ""},
      {{"--automation", "--set"}, Action::Refuse, "pel-loma: --set takes NAME=VALUE\n"},
      {{"--set", "a=1"},
       Action::Refuse,
       "pel-loma: --set is accepted only together with --automation\n"},
  };
  for (const Case& c : cases) {
    std::string shown;
    // The words joined for the failure message, to tell which case went wrong.
    for (const std::string& a : c.args) shown += a + " ";
    const CommandLine line = read(c.args);
    EXPECT_EQ(line.action, c.action) << shown;
    EXPECT_EQ(line.text, c.text) << shown;
  }
  // `--automation` may stand after a `--set` that needs it, and the overrides keep their order on
  // the line.
  const CommandLine run = read({"--set", "a=1", "--automation", "--set", "b=--x"});
  EXPECT_EQ(run.action, Action::Run);
  EXPECT_TRUE(run.automation);
  EXPECT_EQ(run.overrides, (std::vector<std::string_view>{"a=1", "b=--x"}));
  EXPECT_FALSE(read({}).automation);
}

}  // namespace
}  // namespace pel::main
