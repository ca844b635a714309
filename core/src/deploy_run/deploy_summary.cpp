// The client shows the summary as it stands, so every text that reaches it passes the
// sanitiser once more, whole.
#include "deploy_run/deploy_summary.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "app_ports/app_ports.h"
#include "documents/permission_models.h"
#include "metadata_types/type_catalogue.h"
#include "text/case_mapping.h"
#include "text/utf8.h"

namespace quillmark::deploy_run {
namespace {

// These are indexed by the enum's value, so the order must match the enumerators. .at throws
// std::out_of_range for a value past the table.
constexpr std::array<std::string_view, 3> kOutcomeStatusNames{"SUCCEEDED", "FAILED",
                                                              "NOT_ATTEMPTED"};
constexpr std::array<std::string_view, 2> kContainerKindWords{"PERMISSION_SET", "PROFILE"};

std::string outcome_line(const packaging::DeployOutcomeRow& row) {
  // This gives lines such as "<singular label> Name [FAILED]: message".
  return fmt::format("{} {} [{}]: {}", metadata_types::type_descriptor(row.type).singular_label,
                     row.name, deploy_outcome_status_name(row.status), row.message);
}

std::string permission_line(const domain::PermissionTransferRow& row) {
  return fmt::format("Permission {} {} {} [{}]: {}", permission_container_kind_word(row.kind),
                     row.container, documents::format_permission_subject(row.subject),
                     domain::permission_transfer_status_name(row.status), row.message);
}

} // namespace

std::string_view deploy_outcome_status_name(packaging::DeployOutcomeStatus status) {
  return kOutcomeStatusNames.at(static_cast<std::size_t>(status));
}

std::string_view permission_container_kind_word(domain::PermissionContainerKind kind) {
  return kContainerKindWords.at(static_cast<std::size_t>(kind));
}

void build_deploy_summary(const TextSanitizer& sanitizer, DeployRunResult& result) {
  // std::exchange moves the notes and extra lines out and leaves the result's vectors empty before
  // the text is built.
  const std::vector<std::string> notes = std::exchange(result.notes, {});
  const std::vector<std::string> extra_lines = std::exchange(result.extra_lines, {});
  std::vector<std::string> lines;
  for (const packaging::DeployOutcomeRow& row : result.outcome_rows) {
    lines.push_back(outcome_line(row));
  }
  for (const domain::PermissionTransferRow& row : result.permission_rows) {
    lines.push_back(permission_line(row));
  }
  std::string text = fmt::format("{}", fmt::join(lines, "\n"));
  // Each note is put in front of the text so far. With notes ["a","b"] and row line "L", the text
  // goes from "L" to "a\nL" to "b\na\nL". If there are no lines, the first note becomes the whole
  // text.
  for (const std::string& note : notes) {
    text = text.empty() ? note : fmt::format("{}\n{}", note, text);
  }
  for (const std::string& line : extra_lines) {
    if (!text.empty()) {
      text += '\n';
    }
    text += line;
  }
  // The sanitiser sees the whole joined text once. The cut counts Unicode scalar values, not
  // bytes.
  const std::string cleaned = sanitizer(text);
  result.summary =
      std::string(text::take_scalar_values(cleaned, app_ports::kDisplayMessageMaxScalarValues));
}

std::weak_ordering compare_permission_rows(const domain::PermissionTransferRow& a,
                                           const domain::PermissionTransferRow& b) {
  // The kind words compare as strings, and "PERMISSION_SET" sorts before "PROFILE", so permission
  // sets come first.
  if (const auto kind =
          permission_container_kind_word(a.kind) <=> permission_container_kind_word(b.kind);
      kind != 0) {
    return kind;
  }
  // Comparing the lower-cased names first puts "ABC" and "abc" next to each other. The exact
  // comparison below then puts "ABC" first by bytes.
  if (const auto folded = text::to_lower_full(a.container) <=> text::to_lower_full(b.container);
      folded != 0) {
    return folded;
  }
  if (const auto exact = a.container <=> b.container; exact != 0) {
    return exact;
  }
  // The subject variant orders by kind (field, object, Apex class, Apex page, tab, record type)
  // and then by its names as bytes.
  return a.subject <=> b.subject;
}

void sort_permission_rows(std::vector<domain::PermissionTransferRow>& rows) {
  // stable_sort keeps rows that compare equal in their input order.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return compare_permission_rows(a, b) < 0; });
}

} // namespace quillmark::deploy_run
