// Sends added expression set definitions as shells and drops release-gated tags.
#include "deploy_run/definition_shells.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <variant>

#include <fmt/format.h>

#include "merging/expression_set_definition_versions.h"
#include "merging/release_gated_tags.h"
#include "metadata_types/type_catalogue.h"
#include "text/utf8.h"

namespace quillmark::deploy_run {
namespace {

using domain::ComparisonRow;

// join_capped_names lists at most this many names.
constexpr std::size_t kListedNameLimit = 10;
// Release-gated tags are dropped only when the API major version is below this number.
constexpr unsigned kGatedTagsAcceptedFromMajor = 68;
// After sanitizing, the error text is cut to this many scalar values.
constexpr std::size_t kMaxErrorScalarValues = 65'536;

// The document types that carry a release-gated tag.
constexpr std::string_view kGatedTypes[] = {"ExpressionSetDefinition", "PricingRecipe"};

// Rows are handled when their scope is full or tracking-only, they are deployable, and they have a
// change.
bool is_handled_scope(const ComparisonRow& row) {
  return (row.scope == domain::DeployScope::FULL ||
          row.scope == domain::DeployScope::TRACKING_ONLY) &&
         row.deployable && row.change != domain::ChangeKind::NO_CHANGE;
}

// Data record types take their label from the data registry; every other type takes it from its
// type descriptor.
std::string_view singular_label(metadata_types::MetadataType type) {
  if (type.is_data_record()) {
    return metadata_types::data_registry_entry(type.index()).singular_label;
  }
  return metadata_types::type_descriptor(type).singular_label;
}

// Release-gated tags are dropped only when the version's major number is known and below 68.
bool gated_tags_predate(std::string_view api_version) {
  // The major part is the text before the first '.', or the whole string if there is none.
  // Example: "67.0" gives 67, below 68, so tags are dropped; "68.0", "" and "v60" all give false.
  const std::string_view major = api_version.substr(0, api_version.find('.'));
  unsigned value = 0;
  const auto [end, error] = std::from_chars(major.data(), major.data() + major.size(), value);
  return !major.empty() && error == std::errc() && end == major.data() + major.size() &&
         value < kGatedTagsAcceptedFromMajor;
}

} // namespace

std::string join_capped_names(const std::vector<std::string>& names) {
  std::string joined;
  // Example: 12 names give the first 10 joined by ", " and then ", ... and 2 more".
  for (std::size_t i = 0; i < names.size() && i < kListedNameLimit; ++i) {
    joined += i == 0 ? names[i] : ", " + names[i];
  }
  if (names.size() > kListedNameLimit) {
    joined += fmt::format(", ... and {} more", names.size() - kListedNameLimit);
  }
  return joined;
}

std::string document_read_error_text(const TextSanitizer& sanitizer,
                                     const metadata_types::ComponentKey& key,
                                     std::string_view error) {
  return fmt::format("The {} document of {} could not be read: {}.", singular_label(key.type),
                     key.name, text::take_scalar_values(sanitizer(error), kMaxErrorScalarValues));
}

DefinitionShellResult
strip_nested_versions_and_release_tags(const TextSanitizer& sanitizer,
                                       const comparison::ComparisonContents& session,
                                       std::vector<ComparisonRow>& batch) {
  DefinitionShellResult result;
  const auto definition_type = metadata_types::metadata_type_from_name("ExpressionSetDefinition");
  const auto version_type =
      metadata_types::metadata_type_from_name("ExpressionSetDefinitionVersion");
  // Works only toward an authorized org target and only when both expression set types are in the
  // catalogue.
  if (!std::holds_alternative<domain::AuthorizedOrg>(session.target_side) || !definition_type ||
      !version_type) {
    return result;
  }
  // Maps a parent definition's name to the names of its version rows in this batch; a version
  // counts only when its expressionSetDefinition element was read and present.
  std::map<std::string, std::vector<std::string>> versions_in_package;
  for (const ComparisonRow& row : batch) {
    if (row.type() != *version_type || !is_handled_scope(row)) {
      continue;
    }
    auto parent = merging::read_expression_set_version_element(row.snapshot.metadata,
                                                               "expressionSetDefinition");
    if (parent && *parent) {
      versions_in_package[(*parent)->text].push_back(row.name());
    }
  }
  const bool strip_gated = gated_tags_predate(session.api_version);
  std::set<metadata_types::ComponentKey> removed;
  for (ComparisonRow& row : batch) {
    const std::string_view type_name = metadata_types::metadata_type_name(row.type());
    const bool gated = std::ranges::find(kGatedTypes, type_name) != std::end(kGatedTypes);
    // Skips rows that are neither a definition nor a gated type, rows outside the handled scope,
    // and edited rows.
    if ((row.type() != *definition_type && !gated) || !is_handled_scope(row) || row.edited) {
      continue;
    }
    std::vector<std::string> notes;
    const auto packaged = versions_in_package.find(row.name());
    // Only an added definition with at least one of its own version rows in the batch is sent as a
    // shell.
    if (row.type() == *definition_type && row.change == domain::ChangeKind::ADD &&
        packaged != versions_in_package.end()) {
      auto stripped = merging::strip_expression_set_versions(row.snapshot.metadata);
      if (!stripped) {
        result.failure_rows.push_back(
            {row.name(), row.type(),
             document_read_error_text(sanitizer, row.key(), stripped.error()), row.change,
             packaging::DeployOutcomeStatus::FAILED});
        removed.insert(row.key());
        continue;
      }
      // Example: removed {V1, V2}, unnamed 1 and packaged {V1} give "3 nested version(s)", with
      // outside {V2} and not_here 2.
      if (!stripped->removed.empty() || stripped->unnamed != 0) {
        row.snapshot.metadata = std::move(stripped->text);
        std::string note = fmt::format(
            "Sent as a shell without its {} nested version(s); version rows in this package: {}",
            stripped->removed.size() + stripped->unnamed, join_capped_names(packaged->second));
        std::vector<std::string> outside;
        for (const std::string& name : stripped->removed) {
          if (std::ranges::find(packaged->second, name) == packaged->second.end()) {
            outside.push_back(name);
          }
        }
        const std::size_t not_here = outside.size() + stripped->unnamed;
        note += not_here == 0 ? std::string(".")
                              : fmt::format("; {} nested version(s) not in this package: {}.",
                                            not_here, join_capped_names(outside));
        notes.push_back(std::move(note));
      }
    }
    // Runs even after the shell edit, so an expression set definition can carry both notes.
    if (gated && strip_gated) {
      auto stripped = merging::strip_release_gated_tags(row.snapshot.metadata, type_name);
      if (!stripped) {
        result.failure_rows.push_back(
            {row.name(), row.type(),
             document_read_error_text(sanitizer, row.key(), stripped.error()), row.change,
             packaging::DeployOutcomeStatus::FAILED});
        removed.insert(row.key());
      } else if (*stripped) {
        row.snapshot.metadata = std::move((*stripped)->text);
        notes.push_back(fmt::format(
            "{} {} left out: the comparison's API version {} is below {}.{}, the lowest measured "
            "to accept it.",
            (*stripped)->tag, (*stripped)->value, session.api_version, kGatedTagsAcceptedFromMajor,
            0));
      }
    }
    // All of a row's notes are joined with spaces into one entry.
    if (!notes.empty()) {
      std::string joined;
      for (const std::string& note : notes) {
        joined += joined.empty() ? note : " " + note;
      }
      result.notes[row.key()] = std::move(joined);
    }
  }
  // Failed rows are removed after the loop, which holds references into `batch`.
  if (!removed.empty()) {
    std::erase_if(batch, [&](const ComparisonRow& row) { return removed.contains(row.key()); });
  }
  return result;
}

} // namespace quillmark::deploy_run
