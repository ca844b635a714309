// Log levels, local time stamps, the base members of records and the cap on logged texts.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "logging/local_time.h"
#include "logging/log_level.h"
#include "logging/log_record.h"

namespace quillmark::logging {
namespace {

// Parsing is an exact match: different case, surrounding spaces, the empty string and unknown
// names all give nullopt.
TEST(LogLevelTest, ParsesOnlyTheExactLowerCaseNames) {
  struct Case {
    const char* text;
    std::optional<LogLevel> level;
  };
  const Case cases[] = {
      {"off", LogLevel::Off},
      {"standard", LogLevel::Standard},
      {"detailed", LogLevel::Detailed},
      {"Detailed", std::nullopt},
      {" off", std::nullopt},
      {"standard ", std::nullopt},
      {"", std::nullopt},
      {"verbose", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_log_level(c.text), c.level);
    // For every accepted name, log_level_name returns the same text, so parsing and naming are
    // exact inverses.
    if (c.level) {
      EXPECT_EQ(log_level_name(*c.level), c.text);
    }
  }
}

// The offset, given in seconds, is added to the instant before formatting, and the text carries no
// zone suffix. For example, 1'772'701'447'045 ms with an offset of 3'600 moves the hour from 09 to
// 10.
TEST(LocalTimeTest, FormatsTheShiftedInstantWithoutZone) {
  struct Case {
    std::uint64_t millis;
    std::int64_t offset_seconds;
    const char* text;
  };
  // The 0 ms case with a negative offset lands before the epoch. The largest case shows that a
  // five-digit year is written in full, not clamped.
  const Case cases[] = {
      {0, 0, "1970-01-01T00:00:00.000"},
      {1'772'701'447'045, 0, "2026-03-05T09:04:07.045"},
      {1'772'701'447'045, 3'600, "2026-03-05T10:04:07.045"},
      // West of Greenwich the first instant of a year is still the previous year.
      {1'767'225'600'000, -5 * 3'600, "2025-12-31T19:00:00.000"},
      {0, -3'600, "1969-12-31T23:00:00.000"},
      {1'709'164'800'999, 0, "2024-02-29T00:00:00.999"},
      {253'402'300'800'000, 0, "10000-01-01T00:00:00.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_time_with_offset(c.millis, c.offset_seconds), c.text);
  }
}

// The machine's offset is unknown here, so only the length of 23 characters and the milliseconds,
// which no whole-hour or half-hour shift changes, are checked.
TEST(LocalTimeTest, FormatsTheLocalTimeOfAnyInstant) {
  const std::string text = format_local_time(1'772'701'447'045);
  ASSERT_EQ(text.size(), 23U);
  EXPECT_EQ(text.substr(19), ".045") << "whole-hour and half-hour offsets keep the milliseconds";
  // The largest instant must still format without failing. It gives a nine-digit year that begins
  // with 584.
  EXPECT_EQ(format_local_time(UINT64_MAX).substr(0, 3), "584");
}

TEST(LogRecordTest, BeginsWithTheFourBaseMembersInOrder) {
  // The clock is read before the record is built, so ts can only be at or after it. localTime is
  // checked against the same ts value.
  const std::uint64_t before = wall_clock_millis();
  const json::Json record = begin_log_record("failure", 12);
  std::vector<std::string> keys;
  for (const auto& item : record.items()) {
    keys.push_back(item.key());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"localTime", "ts", "event", "op"}));
  EXPECT_GE(record["ts"].get<std::uint64_t>(), before);
  EXPECT_EQ(record["event"], "failure");
  EXPECT_EQ(record["op"], 12U);
  EXPECT_EQ(record["localTime"], format_local_time(record["ts"].get<std::uint64_t>()));
}

// The cap is 2048 characters, not bytes. Each "é" takes two bytes, so the accented text keeps 4096
// bytes. Text that is exactly at the cap, or empty, comes back unchanged.
TEST(LogRecordTest, TruncatesTextsByCharactersNotBytes) {
  struct Case {
    std::string text;
    std::string expected;
  };
  std::string long_accented;
  for (int i = 0; i < 3000; ++i) {
    long_accented += "é";
  }
  const Case cases[] = {
      {std::string(3000, 'a'), std::string(2048, 'a')},
      {std::string(2048, 'a'), std::string(2048, 'a')},
      {long_accented, long_accented.substr(0, 2 * 2048)},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(truncate_log_text(c.text), c.expected);
  }
}

} // namespace
} // namespace quillmark::logging
