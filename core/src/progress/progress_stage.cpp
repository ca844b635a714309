// Wire names and texts of the progress stages.
#include "progress/progress_stage.h"

#include <array>

#include <fmt/format.h>

namespace quillmark::progress {

namespace {

// `{subject}` takes the caller's subject or `default_subject`; `{current}` and `{total}` appear
// only in counted forms. `without_subject` is the text for stages that word a report without a
// subject differently (no counted form is used then).
struct StageText {
  ProgressStage stage;
  std::string_view wire_name;
  std::string_view text;
  // Empty when the stage has no counted form; the plain text is used then, whatever counters are
  // given.
  std::string_view counted_text;
  // Used only by texts that contain {subject}.
  std::string_view default_subject;
  std::string_view without_subject;
};

// Rows must appear in the order of the enum's codes. If a row is left out, the array's remaining
// entries are value-initialized with stage CheckingCli, code 0, and the check below rejects them.
constexpr std::array<StageText, kProgressStageCount> kStageTexts{{
    {ProgressStage::CheckingCli, "checkingCli", "Checking the Salesforce CLI…", "", "", ""},
    {ProgressStage::ListingOrgs, "listingOrgs", "Loading Salesforce orgs…", "", "", ""},
    {ProgressStage::ListingObjects, "listingObjects", "Loading objects from {subject}…", "",
     "the source", ""},
    {ProgressStage::ListingMetadata, "listingMetadata", "Loading {subject}…", "", "metadata", ""},
    {ProgressStage::ListingApexTests, "listingApexTests", "Listing Apex test candidates…", "", "",
     ""},
    {ProgressStage::RetrievingMetadata, "retrievingMetadata",
     "Retrieving metadata from both sides…", "", "", ""},
    {ProgressStage::QueryingDependencies, "queryingDependencies", "Querying dependencies…",
     "Querying dependencies (chunk {current} of {total})…", "", ""},
    {ProgressStage::ResolvingDependencyIds, "resolvingDependencyIds",
     "Resolving dependency identities…",
     "Resolving dependency identities (chunk {current} of {total})…", "", ""},
    {ProgressStage::MatchingFlsContainers, "matchingFlsContainers",
     "Matching permission containers…", "", "", ""},
    {ProgressStage::DeployingComponents, "deployingComponents", "Deploying {subject}…",
     "Deploying {subject} (batch {current} of {total})…", "components", ""},
    {ProgressStage::DeployingPackage, "deployingPackage", "Deploying the package…", "", "", ""},
    {ProgressStage::SynchronizingFls, "synchronizingFls", "Synchronizing permissions…", "", "", ""},
    {ProgressStage::WaitingForBrowserSignIn, "waitingForBrowserSignIn",
     "Waiting for browser sign-in…", "", "", ""},
    {ProgressStage::InspectingOrgSchema, "inspectingOrgSchema",
     "Reading the Revenue Cloud schema of {subject}…",
     "Reading the Revenue Cloud schema of {subject} ({current} of {total})…", "the org", ""},
    {ProgressStage::CountingUnkeyedRecords, "countingUnkeyedRecords",
     "Counting records without an external ID…",
     "Counting records without an external ID ({current} of {total})…", "", ""},
    {ProgressStage::CreatingExternalIdField, "creatingExternalIdField",
     "Creating the external ID field in {subject}…", "", "the org", ""},
    {ProgressStage::FillingExternalId, "fillingExternalId",
     "Filling in the external ID of {subject}…",
     "Filling in the external ID of {subject} ({current} of {total})…", "records", ""},
    {ProgressStage::DeployingRecords, "deployingRecords", "Transferring {subject} records…", "",
     "catalog", ""},
    {ProgressStage::CheckingTargetHealth, "checkingTargetHealth", "Checking the target: {subject}…",
     "Checking the target: {subject} ({current} of {total})…", "", "Checking the target…"},
}};

// Runs at compile time; it compares each row's stage code with its position.
constexpr bool rows_follow_codes() {
  for (std::size_t i = 0; i < kStageTexts.size(); ++i) {
    if (static_cast<std::size_t>(kStageTexts[i].stage) != i) {
      return false;
    }
  }
  return true;
}
static_assert(rows_follow_codes(), "the stage rows are indexed by the stage's code");

const StageText& stage_text(ProgressStage stage) {
  // at() throws std::out_of_range for a code cast from outside 0 to 18, instead of reading past
  // the table.
  return kStageTexts.at(static_cast<std::size_t>(stage));
}

} // namespace

std::string_view progress_stage_wire_name(ProgressStage stage) {
  return stage_text(stage).wire_name;
}

std::string render_progress_stage(ProgressStage stage, std::optional<std::string_view> subject,
                                  std::optional<std::uint32_t> current,
                                  std::optional<std::uint32_t> total) {
  const StageText& row = stage_text(stage);
  // Only CheckingTargetHealth has such a text. For example, that stage with no subject and
  // counters 2 of 5 renders "Checking the target…" and drops the counters.
  if (!subject && !row.without_subject.empty()) {
    return std::string(row.without_subject);
  }
  // Both counters and a counted text are needed. QueryingDependencies with 2 and 5 renders
  // "Querying dependencies (chunk 2 of 5)…"; with only the current count it renders "Querying
  // dependencies…".
  const bool counted = current && total && !row.counted_text.empty();
  const std::string_view format = counted ? row.counted_text : row.text;
  // The format is picked at run time, hence fmt::runtime; named arguments a text does not use are
  // ignored. The zero fallbacks never appear, because counted texts are used only when both
  // counters are present. ListingObjects without a subject renders "Loading objects from the
  // source…".
  return fmt::format(
      fmt::runtime(format), fmt::arg("subject", subject.value_or(row.default_subject)),
      fmt::arg("current", current.value_or(0)), fmt::arg("total", total.value_or(0)));
}

} // namespace quillmark::progress
