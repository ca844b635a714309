// The user data directory of each platform from a given environment.
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "user_data/user_data_dir.h"

namespace quillmark::user_data {
namespace {

// Builds a lookup over a fixed map, so each case controls the environment fully. A missing name
// gives nullopt, which keeps "unset" apart from a value that is set but empty, such as HOME "".
EnvironmentLookup lookup(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    const auto found = variables.find(std::string(name));
    if (found == variables.end()) {
      return std::nullopt;
    }
    return found->second;
  };
}

// On Linux, XDG_DATA_HOME is used only when it is absolute and has no leading blank. A relative,
// blank or space-prefixed value falls back to HOME/.local/share. HOME is not trimmed, yet a HOME
// made only of Unicode white space gives no directory. macOS ignores XDG_DATA_HOME, and Windows
// appends the product name to APPDATA with a '/'.
TEST(UserDataDirTest, FollowsEachPlatformsConvention) {
  struct Case {
    const char* name;
    Platform platform;
    std::map<std::string, std::string> environment;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"absolute XDG_DATA_HOME",
       Platform::Linux,
       {{"XDG_DATA_HOME", "/data/x"}, {"HOME", "/home/u"}},
       "/data/x/tideloom"},
      {"relative XDG_DATA_HOME",
       Platform::Linux,
       {{"XDG_DATA_HOME", "data/x"}, {"HOME", "/home/u"}},
       "/home/u/.local/share/tideloom"},
      {"blank XDG_DATA_HOME",
       Platform::Linux,
       {{"XDG_DATA_HOME", "  \t"}, {"HOME", "/home/u"}},
       "/home/u/.local/share/tideloom"},
      {"XDG_DATA_HOME with a leading space",
       Platform::Linux,
       {{"XDG_DATA_HOME", " /data/x"}, {"HOME", "/home/u"}},
       "/home/u/.local/share/tideloom"},
      {"HOME only", Platform::Linux, {{"HOME", "/home/u"}}, "/home/u/.local/share/tideloom"},
      {"HOME with a trailing space",
       Platform::Linux,
       {{"HOME", "/home/u "}},
       "/home/u /.local/share/tideloom"},
      {"HOME of Unicode white space", Platform::Linux, {{"HOME", "\u3000\u00A0"}}, std::nullopt},
      {"nothing set", Platform::Linux, {}, std::nullopt},
      {"blank HOME, relative XDG_DATA_HOME",
       Platform::Linux,
       {{"XDG_DATA_HOME", "x"}, {"HOME", ""}},
       std::nullopt},
      {"macOS",
       Platform::MacOs,
       {{"HOME", "/Users/u"}, {"XDG_DATA_HOME", "/data/x"}},
       "/Users/u/Library/Application Support/tideloom"},
      {"macOS without HOME", Platform::MacOs, {{"XDG_DATA_HOME", "/data/x"}}, std::nullopt},
      {"Windows",
       Platform::Windows,
       {{"APPDATA", "C:\\Users\\u\\AppData\\Roaming"}, {"HOME", "/home/u"}},
       "C:\\Users\\u\\AppData\\Roaming/tideloom"},
      {"Windows without APPDATA", Platform::Windows, {{"HOME", "/home/u"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The result is compared as a string, so the exact separators matter, as in
    // "Roaming/tideloom".
    const auto directory = user_data_dir(c.platform, lookup(c.environment));
    if (c.expected) {
      ASSERT_TRUE(directory.has_value());
      EXPECT_EQ(directory->string(), *c.expected);
    } else {
      EXPECT_EQ(directory, std::nullopt);
    }
  }
}

// This test reads the real process environment, which the test main has already set up.
TEST(UserDataDirTest, TheProgramUsesTheProcessEnvironment) {
  // The test main points XDG_DATA_HOME into a private temporary HOME.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  ASSERT_NE(xdg, nullptr);
  EXPECT_EQ(product_data_dir(), std::filesystem::path(xdg) / "tideloom");
  EXPECT_EQ(process_environment_lookup()("XDG_DATA_HOME"), std::string(xdg));
  // A variable absent from the process environment gives nullopt, the same as a missing map entry.
  EXPECT_EQ(process_environment_lookup()("QM_SURELY_UNSET_VARIABLE"), std::nullopt);
}

} // namespace
} // namespace quillmark::user_data
