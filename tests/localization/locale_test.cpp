/*
 * Checks how a language, sv or en, is chosen from a locale string, from the environment and from a
 * saved setting. The string cases call normalize_locale directly; the other two sources are tested
 * while a LocaleEnvironment holds LC_ALL, LC_MESSAGES and LANG at known values. Those variables
 * belong to the whole process, so the object must outlive the call under test and be destroyed
 * before another test reads them.
 */
#include "localization/locale.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace pel::localization {
namespace {

// Sets the locale variables for one test and puts the previous values back afterwards.
class LocaleEnvironment {
 public:
  // Clears all three variables before setting any, so the machine's own locale cannot reach a case
  // that names just one. An empty string is set as such and differs from an absent value, which
  // leaves the variable unset.
  explicit LocaleEnvironment(const std::map<std::string, std::optional<std::string>>& values) {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      ::unsetenv(name);
    }
    for (const auto& [name, value] : values)
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
  }
  ~LocaleEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  // No value marks a variable that was not set, so the destructor removes it again rather than
  // leaving it empty.
  std::map<std::string, std::optional<std::string>> saved_;
};

// The language part ends at the first -, _ or . and must match whole: sv_SE.UTF-8 gives sv, but
// svx and -sv fall back to en.
TEST(NormalizeLocale, LanguagePartDecides) {
  struct Case {
    std::optional<std::string> input;
    std::string_view expected;
  };
  const Case cases[] = {
      {"sv", "sv"},
      {"SV", "sv"},
      {"  sv\t", "sv"},
      {"sv-SE", "sv"},
      {"sv_SE.UTF-8", "sv"},
      {"sv.UTF-8", "sv"},
      {"\u00A0Sv\u3000", "sv"},  // Unicode white space is trimmed
      {std::nullopt, "en"},
      {"", "en"},
      {"C", "en"},
      {"en_US.UTF-8", "en"},
      {"swe", "en"},
      {"svx", "en"},
      {"system", "en"},
      {"de", "en"},
      {"-sv", "en"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_locale(c.input), c.expected) << (c.input ? *c.input : "<absent>");
  }
}

TEST(DetectSystemLocale, FirstSetVariableWinsEvenWhenEmpty) {
  using Env = std::map<std::string, std::optional<std::string>>;
  struct Case {
    const char* name;
    Env env;
    std::string_view expected;
  };
  const Case cases[] = {
      {"only LANG", {{"LANG", "sv_SE.UTF-8"}}, "sv"},
      {"empty LC_ALL stops the search", {{"LC_ALL", ""}, {"LANG", "sv_SE.UTF-8"}}, "en"},
      {"nothing set", {}, "en"},
      {"LC_MESSAGES before LANG", {{"LC_MESSAGES", "sv"}, {"LANG", "en_GB"}}, "sv"},
      {"LC_ALL before the others", {{"LC_ALL", "en_US"}, {"LC_MESSAGES", "sv"}}, "en"},
      {"invalid UTF-8 is skipped", {{"LC_ALL", "\xff\xfe"}, {"LANG", "sv_SE"}}, "sv"},
  };
  for (const auto& c : cases) {
    LocaleEnvironment env(c.env);
    EXPECT_EQ(detect_system_locale(), c.expected) << c.name;
  }
}

// With a Swedish system, de giving en shows that an unsupported saved language does not fall
// through to the environment.
TEST(ResolveAppLocale, SavedLanguageUnlessBlankOrSystemKeyword) {
  LocaleEnvironment env(std::map<std::string, std::optional<std::string>>{
      {"LANG", "sv_SE.UTF-8"}});  // the system says Swedish
  struct Case {
    std::optional<std::string> saved;
    std::string_view expected;
  };
  const Case cases[] = {
      {" sv ", "sv"},       {"en", "en"},         {"de", "en"}, {"sv-SE", "sv"},
      {"system", "sv"},     {"  system  ", "sv"}, {"", "sv"},   {"   ", "sv"},
      {std::nullopt, "sv"}, {"System", "en"},  // not the keyword: normalized, which gives English
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_app_locale(c.saved), c.expected) << (c.saved ? *c.saved : "<absent>");
  }
}

TEST(HelpWindowTitle, SwedishOrHelp) {
  EXPECT_EQ(help_window_title("sv"), "Hjalp");
  EXPECT_EQ(help_window_title("sv_SE"), "Hjalp");
  EXPECT_EQ(help_window_title("en"), "Help");
  EXPECT_EQ(help_window_title("de"), "Help");
}

}  // namespace
}  // namespace pel::localization
