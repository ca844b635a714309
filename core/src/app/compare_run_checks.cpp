// The request checks and the API version choice of a compare run.
#include "app/compare_run_checks.h"

#include <charconv>
#include <cstdint>
#include <tuple>

#include <fmt/format.h>

#include "domain/api_version.h"
#include "regex/re2.h"
#include "text/white_space.h"

namespace quillmark::app {
namespace {

// Compared as two numbers, major first; both start at 0, so a version without a dot reads as minor
// 0.
struct ApiVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
};

std::optional<std::uint32_t> parse_u32(std::string_view digits) {
  std::uint32_t value = 0;
  // from_chars must consume every character; overflow past 4294967295 or any leftover character
  // yields no value.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc{} || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return value;
}

// The text as listed, untrimmed: a blank or a letter anywhere makes it unusable.
std::optional<ApiVersion> usable_api_version(const std::optional<std::string>& text) {
  // The pattern match comes first, so the parsing below only sees text the domain pattern accepts.
  if (!text || !RE2::FullMatch(*text, domain::api_version_pattern())) {
    return std::nullopt;
  }
  const std::string_view whole = *text;
  const std::size_t dot = whole.find('.');
  const auto major = parse_u32(whole.substr(0, dot));
  // A missing dot makes the minor 0, so "58" reads as 58.0 and prints as "58.0".
  const auto minor = dot == std::string_view::npos ? std::optional<std::uint32_t>(0)
                                                   : parse_u32(whole.substr(dot + 1));
  if (!major || !minor) {
    return std::nullopt;
  }
  return ApiVersion{*major, *minor};
}

bool has_any_name(const domain::SelectionMap& selection) {
  for (const auto& [type, names] : selection) {
    if (!names.empty()) {
      return true;
    }
  }
  return false;
}

} // namespace

std::string choose_compare_api_version(const std::optional<std::string>& source,
                                       const std::optional<std::string>& target) {
  std::optional<ApiVersion> lowest;
  // Keeps the lower usable version: "59.0" and "58.0" give "58.0", and the comparison is numeric,
  // so "9.0" beats "58.0". An absent or unusable side is ignored, so "59.0" with nothing gives
  // "59.0", and two unusable sides give kDefaultCompareApiVersion.
  for (const auto* candidate : {&source, &target}) {
    const auto version = usable_api_version(*candidate);
    // Of two equal versions the earlier one stays; they print alike anyway.
    if (version && (!lowest || std::tie(version->major, version->minor) <
                                   std::tie(lowest->major, lowest->minor))) {
      lowest = version;
    }
  }
  if (!lowest) {
    return std::string(kDefaultCompareApiVersion);
  }
  return fmt::format("{}.{}", lowest->major, lowest->minor);
}

std::optional<app_ports::WorkflowError>
blank_object_names_check(const domain::SelectionMap& selection) {
  // Refuses on the first blank name found under any type, with one shared sentence that does not
  // name the type.
  for (const auto& [type, names] : selection) {
    for (const std::string& name : names) {
      if (text::is_blank(name)) {
        return app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Validation,
                                             kBlankSelectedNameText);
      }
    }
  }
  return std::nullopt;
}

std::optional<app_ports::WorkflowError>
check_org_compare_request(const domain::AuthorizedOrg& source, const domain::AuthorizedOrg& target,
                          const domain::SelectionMap& selection) {
  const auto refuse = [](std::string_view text) {
    return app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Validation, text);
  };
  // Checks run in this order and the first failure wins; for example, a blank source alias with an
  // empty selection reports kNoSourceText.
  if (text::is_blank(source.alias)) {
    return refuse(kNoSourceText);
  }
  if (text::is_blank(target.alias)) {
    return refuse(kNoTargetText);
  }
  // A selection whose types all map to empty name sets counts as nothing selected.
  if (!has_any_name(selection)) {
    return refuse(kNothingSelectedText);
  }
  if (auto blank = blank_object_names_check(selection)) {
    return blank;
  }
  for (const auto& [type, names] : selection) {
    // A data-record type is refused only when names were chosen for it; an entry with no names is
    // ignored.
    if (type.is_data_record() && !names.empty()) {
      return refuse(kDataRecordSelectedText);
    }
  }
  return std::nullopt;
}

} // namespace quillmark::app
