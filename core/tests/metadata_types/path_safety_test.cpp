// Safe relative paths (basic and strict) and the single-name checks.
#include <cctype>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "metadata_types/path_safety.h"

namespace quillmark::metadata_types {
namespace {

// One row gives a path and the expected result in basic and in strict mode. No row in the table is
// refused in basic mode yet accepted in strict mode.
struct SafePathCase {
  std::string path;
  bool basic;
  bool strict;
};

// Basic mode refuses empty paths, absolute paths, drive prefixes, '.' and '..' and empty segments,
// backslashes and control bytes. Strict mode also refuses a colon anywhere, the characters ? * < >
// | ", a segment that ends in a dot or space, and reserved device names. A device name is matched
// case-insensitively on the part of a segment before its first dot. So "dir/LPT9 .log" is refused,
// while " con" and "COM0" pass.
TEST(SafeRelativePath, RefusesEscapesAndOddSegmentsInBothModes) {
  const std::vector<SafePathCase> cases = {
      {"force-app/main/default/classes/A.cls", true, true},
      {"a", true, true},
      {"", false, false},
      // Absolute paths and drive prefixes leave the folder they are joined to.
      {"/etc/passwd", false, false},
      {"/", false, false},
      {"C:x", false, false},
      {"a:b", false, false},
      {"c:/windows", false, false},
      // Parent and current segments, and empty ones.
      {"..", false, false},
      {"../secret", false, false},
      {"a/../b", false, false},
      {"a/..", false, false},
      {"./a", false, false},
      {"a/./b", false, false},
      {"a//b", false, false},
      {"a/", false, false},
      // Backslashes would be separators on Windows.
      {"a\\b", false, false},
      {"..\\..\\x", false, false},
      // Control characters: C0, DEL and C1 (U+0085 in UTF-8).
      {"a\tb", false, false},
      {std::string("a\0b", 3), false, false},
      {"a/b\nc", false, false},
      {"a\x7f", false, false},
      {"a\xc2\x85z", false, false},
      // Dots inside a segment are ordinary.
      {"a..b/c", true, true},
      {"...", true, false},
      {".gitignore", true, true},
      {"dir/.hidden/x", true, true},
      // A colon after the second character is not a drive prefix.
      {"ab:c", true, false},
      {"1:x", true, false},
      // Windows-only refusals.
      {"con/aux.txt", true, false},
      {"con/x", true, false},
      {"dir/Con.txt", true, false},
      {"dir/LPT9 .log", true, false},
      {"NUL", true, false},
      {"a/nul.tar.gz", true, false},
      {"com1", true, false},
      {"a?b", true, false},
      {"a*b", true, false},
      {"a<b", true, false},
      {"a>b", true, false},
      {"a|b", true, false},
      {"a\"b", true, false},
      {"name.", true, false},
      {"name ", true, false},
      {"dir/name./x", true, false},
      // Close to reserved, but not reserved.
      {"COM0", true, true},
      {"LPT0", true, true},
      {"COM10", true, true},
      {"CONSOLE", true, true},
      {"dir/auxiliary.txt", true, true},
      {" con", true, true},
      {"caf\xc3\xa9/r\xc3\xa9sum\xc3\xa9.txt", true, true},
  };
  // The two-argument form with strict=false and is_safe_relative_path_basic must give the same
  // answer for every row.
  for (const SafePathCase& c : cases) {
    EXPECT_EQ(is_safe_relative_path(c.path, false), c.basic) << "basic: \"" << c.path << '"';
    EXPECT_EQ(is_safe_relative_path_basic(c.path), c.basic) << "basic: \"" << c.path << '"';
    EXPECT_EQ(is_safe_relative_path(c.path, true), c.strict) << "strict: \"" << c.path << '"';
  }
}

// For each of the 22 reserved names, four path shapes are built. Each must pass in basic mode and
// fail in strict mode.
TEST(SafeRelativePath, EveryReservedDeviceNameIsRefusedInStrictModeOnly) {
  const std::vector<std::string> reserved = {
      "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
      "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
  for (const std::string& name : reserved) {
    std::string lower = name;
    for (char& c : lower) {
      // The byte is cast to unsigned char first, because std::tolower is undefined for negative
      // values other than EOF.
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const std::string& path :
         {"dir/" + name, "dir/" + lower + ".txt", name + "  .cfg/file", "x/" + lower}) {
      EXPECT_TRUE(is_safe_relative_path(path, false)) << path;
      EXPECT_FALSE(is_safe_relative_path(path, true)) << path;
    }
  }
}

// Only the first two bytes matter: an ASCII letter followed by ':'. So "Z:\\x" qualifies, and the
// two-byte "é" before a colon does not, because its first byte is not an ASCII letter.
TEST(DrivePrefix, NeedsAnAsciiLetterThenAColon) {
  EXPECT_TRUE(has_drive_prefix("c:"));
  EXPECT_TRUE(has_drive_prefix("Z:\\x"));
  EXPECT_FALSE(has_drive_prefix("1:"));
  EXPECT_FALSE(has_drive_prefix("cd"));
  EXPECT_FALSE(has_drive_prefix("c"));
  EXPECT_FALSE(has_drive_prefix(""));
  EXPECT_FALSE(has_drive_prefix("\xc3\xa9:"));
}

// One row holds a name and the expected answer of each of the three single-name predicates.
struct NameCase {
  std::string name;
  bool safe_name;
  bool file_stem;
  bool layout_name;
};

// All three predicates refuse an empty name, separators, control bytes (tab and U+009F) and white
// space at either end, including U+00A0 and U+3000. is_safe_name accepts "." but refuses any "..".
// is_safe_file_stem refuses "." and ".." as whole names but allows ".." inside one. Every layout
// name accepted here contains '-', and both names without a hyphen are refused.
TEST(SafeNames, NameFileStemAndLayoutRules) {
  const std::vector<NameCase> cases = {
      {"a.b", true, true, false},
      {"Account-Account Layout", true, true, true},
      {"Account-V1..2", false, true, true},
      {"-", true, true, true},
      {"AccountLayout", true, true, false},
      {"a..b", false, true, false},
      {"..", false, false, false},
      {".", true, false, false},
      {"", false, false, false},
      {"a/b", false, false, false},
      {"a-\\b", false, false, false},
      {"a-\tb", false, false, false},
      {"a-\xc2\x9f", false, false, false},
      // White space at either end, ASCII or not.
      {" a-b", false, false, false},
      {"a-b ", false, false, false},
      {"\xc2\xa0"
       "a-b",
       false, false, false},
      {"a-b\xe3\x80\x80", false, false, false},
      // Inside a name white space is fine.
      {"a - b", true, true, true},
      {"a-\xc2\xa0-b", true, true, true},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(is_safe_name(c.name), c.safe_name) << "name: \"" << c.name << '"';
    EXPECT_EQ(is_safe_file_stem(c.name), c.file_stem) << "stem: \"" << c.name << '"';
    EXPECT_EQ(is_safe_layout_name(c.name), c.layout_name) << "layout: \"" << c.name << '"';
  }
}

// This checks characters only. White space at the ends and a ".." name pass, an empty name fails,
// and so does the C1 control U+0080.
TEST(SafeNames, OnlySafeCharactersRefusesSeparatorsAndControlsButNotWhiteSpace) {
  EXPECT_TRUE(has_only_safe_characters("a b"));
  EXPECT_TRUE(has_only_safe_characters(" .. "));
  EXPECT_FALSE(has_only_safe_characters(""));
  EXPECT_FALSE(has_only_safe_characters("a/b"));
  EXPECT_FALSE(has_only_safe_characters("a\\b"));
  EXPECT_FALSE(has_only_safe_characters("a\rb"));
  EXPECT_FALSE(has_only_safe_characters("a\xc2\x80"));
}

// next_path_component_back shortens the view from its end on each call, so the loop stops once it
// yields nothing. The components come out in reverse order.
std::vector<std::string> components_back(std::string_view path) {
  std::vector<std::string> components;
  while (const auto component = next_path_component_back(path)) {
    components.emplace_back(*component);
  }
  return components;
}

// Both '/' and '\\' split components. A leading separator adds no empty component, but a trailing
// one yields an empty last component first. "C:" stays an ordinary component, and an empty path
// yields none.
TEST(PathComponentsBack, SplitAtEitherSeparatorFromTheEnd) {
  using ::testing::ElementsAre;
  EXPECT_THAT(components_back("a/b\\c.txt"), ElementsAre("c.txt", "b", "a"));
  EXPECT_THAT(components_back("/home/u/repo"), ElementsAre("repo", "u", "home"));
  EXPECT_THAT(components_back("C:\\x"), ElementsAre("x", "C:"));
  EXPECT_THAT(components_back("dir/"), ElementsAre("", "dir"));
  EXPECT_THAT(components_back("name"), ElementsAre("name"));
  EXPECT_THAT(components_back(""), ElementsAre());
}

} // namespace
} // namespace quillmark::metadata_types
