// Calendar form of log time stamps in local time.
#include "logging/local_time.h"

#include <ctime>

#include <fmt/format.h>

namespace quillmark::logging {

namespace {

// The number of milliseconds in a 24-hour day.
constexpr std::int64_t kMillisPerDay = 86'400'000;

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Days since 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's civil_from_days);
// exact over the whole 64-bit range of the log's time stamps.
CivilDate civil_from_days(std::int64_t days) {
  // Days are counted from 0000-03-01, so that each 400-year era of 146,097 days ends with the leap
  // day; subtracting 146,096 makes the division floor for negative days.
  days += 719'468;
  const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
  const auto day_of_era = static_cast<std::uint64_t>(days - era * 146'097);
  const std::uint64_t year_of_era =
      (day_of_era - day_of_era / 1'460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const std::uint64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Months are counted from March here: 0 is March and 11 is February.
  const std::uint64_t shifted_month = (5 * day_of_year + 2) / 153;
  const auto day = static_cast<unsigned>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const auto month =
      static_cast<unsigned>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  // January and February fall at the end of the shifted year, so they belong to the next calendar
  // year.
  const std::int64_t year =
      static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

std::int64_t local_offset_seconds(std::uint64_t unix_millis) {
  const auto seconds = static_cast<std::time_t>(unix_millis / 1000);
  std::tm local{};
  // If the conversion fails, the offset is 0 and the time is written as UTC.
  if (::localtime_r(&seconds, &local) == nullptr) {
    return 0;
  }
  return local.tm_gmtoff;
}

} // namespace

std::string format_time_with_offset(std::uint64_t unix_millis, std::int64_t offset_seconds) {
  // 128-bit arithmetic cannot overflow here, so no saturation is needed.
  const __int128 local =
      static_cast<__int128>(unix_millis) + static_cast<__int128>(offset_seconds) * 1000;
  __int128 days = local / kMillisPerDay;
  __int128 millis_of_day = local % kMillisPerDay;
  // Division truncates toward zero, so -1 ms gives day 0 and -1 ms; this correction turns it into
  // day -1 at 86,399,999 ms, which is 1969-12-31T23:59:59.999.
  if (millis_of_day < 0) {
    millis_of_day += kMillisPerDay;
    --days;
  }
  const CivilDate date = civil_from_days(static_cast<std::int64_t>(days));
  const auto millis = static_cast<std::int64_t>(millis_of_day);
  // {:04} pads short years to four digits, and longer years are printed in full.
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}", date.year, date.month, date.day,
                     millis / 3'600'000, millis / 60'000 % 60, millis / 1000 % 60, millis % 1000);
}

std::string format_local_time(std::uint64_t unix_millis) {
  return format_time_with_offset(unix_millis, local_offset_seconds(unix_millis));
}

} // namespace quillmark::logging
