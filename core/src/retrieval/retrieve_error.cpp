// The sentences of retrieve failures.
#include "retrieval/retrieve_error.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace quillmark::retrieval {
namespace {

// At most this many distinct problems are spelled out; any beyond it are only counted in the
// suffix.
constexpr std::size_t kShownProblems = 10;

// Duplicates dropped (first occurrence kept, in order), at most ten shown, the rest counted.
std::string problems_suffix(const std::vector<std::string>& problems) {
  // The views point into `problems`, which outlives this function. The linear search keeps the
  // first occurrence of each text in its original order. For example, ["a", "b", "a"] becomes ";
  // Salesforce reported: a; b".
  std::vector<std::string_view> distinct;
  for (const std::string& problem : problems) {
    if (std::find(distinct.begin(), distinct.end(), problem) == distinct.end()) {
      distinct.push_back(problem);
    }
  }
  // An empty list, or one that has no entries at all, adds nothing to the sentence, so the message
  // ends right after "output".
  if (distinct.empty()) {
    return {};
  }
  const std::size_t shown = std::min(distinct.size(), kShownProblems);
  std::string text = fmt::format(
      "; Salesforce reported: {}",
      fmt::join(distinct.begin(), distinct.begin() + static_cast<std::ptrdiff_t>(shown), "; "));
  // With 12 distinct problems, the first ten are joined and " (and 2 more)" is appended.
  if (distinct.size() > kShownProblems) {
    text += fmt::format(" (and {} more)", distinct.size() - kShownProblems);
  }
  return text;
}

std::string_view kind_name(domain::PermissionContainerKind kind) {
  // Any kind other than Profile is named PermissionSet.
  return kind == domain::PermissionContainerKind::Profile ? "Profile" : "PermissionSet";
}

struct Display {
  std::string operator()(const MetadataRetrieveError::Cancelled&) const {
    return "Salesforce metadata retrieve was cancelled";
  }
  std::string operator()(const MetadataRetrieveError::RetrieveFailed& error) const {
    // An optional status is written as `Some(n)` or `None`. For example, status 1 gives "CLI
    // status Some(1)".
    const std::string status =
        error.status ? fmt::format("Some({})", *error.status) : std::string("None");
    return fmt::format(
        "Salesforce metadata retrieve failed for alias '{}' (exit code {}, CLI status {}, "
        "timed out: {})",
        error.alias, error.exit_code, status, error.timed_out);
  }
  std::string operator()(const MetadataRetrieveError::InvalidResponse& error) const {
    return fmt::format("Invalid Salesforce retrieve response for alias '{}': {}", error.alias,
                       error.reason);
  }
  std::string operator()(const MetadataRetrieveError::NoMetadataOutput& error) const {
    return fmt::format("Salesforce metadata retrieve for alias '{}' produced no metadata output{}",
                       error.alias, problems_suffix(error.problems));
  }
  // The nested WorkspaceError is not included in this sentence.
  std::string operator()(const MetadataRetrieveError::WorkspacePreparation&) const {
    return "Could not prepare the temporary Salesforce metadata workspace";
  }
  std::string operator()(const MetadataRetrieveError::CouldNotRun& error) const {
    return fmt::format("Could not run Salesforce metadata retrieve for alias '{}'", error.alias);
  }
  std::string operator()(const MetadataRetrieveError::InvalidPermissionMetadata& error) const {
    return fmt::format(
        "Invalid Salesforce permission metadata for alias '{}', component {} '{}': {}", error.alias,
        kind_name(error.kind), error.component, error.reason);
  }
  // The text is returned unchanged, with no alias or prefix added.
  std::string operator()(const MetadataRetrieveError::Message& error) const { return error.text; }
};

} // namespace

std::string display_metadata_retrieve_error(const MetadataRetrieveError& error) {
  // `std::visit` picks the overload that matches the alternative held. A new alternative in the
  // variant needs an overload in Display, or this line stops compiling.
  return std::visit(Display{}, error.value);
}

} // namespace quillmark::retrieval
