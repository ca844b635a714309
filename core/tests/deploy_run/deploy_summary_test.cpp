// The summary's lines, the places of notes and extra lines, its cut, and the permission row
// order.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deploy_run/deploy_summary.h"
#include "run_test_support.h"

namespace quillmark::deploy_run {
namespace {

using domain::PermissionTransferRow;
using domain::PermissionTransferStatus;
using metadata_types::MetadataType;
using packaging::DeployOutcomeStatus;

// Replaces each "secret" (6 characters) with "***". Each search starts over from the beginning,
// and the loop ends because the replacement never contains the word.
const TextSanitizer kRedactSecret = [](std::string_view text) {
  std::string cleaned(text);
  for (std::size_t at = cleaned.find("secret"); at != std::string::npos;
       at = cleaned.find("secret")) {
    cleaned.replace(at, 6, "***");
  }
  return cleaned;
};

// A result holding one succeeded Apex class row. The summary writes it as "Apex Class Foo
// [SUCCEEDED]: Component deployed successfully."
DeployRunResult with_outcome() {
  DeployRunResult result;
  result.outcome_rows = {{"Foo", MetadataType::ApexClass, "Component deployed successfully.",
                          domain::ChangeKind::ADD, DeployOutcomeStatus::SUCCEEDED}};
  return result;
}

// Uses the container as both of the row's names, with an empty grant for the subject, the status
// UPDATED and the message "Granted.". Rows then differ only in kind, name and subject.
PermissionTransferRow permission_row(domain::PermissionContainerKind kind, std::string container,
                                     domain::PermissionSubject subject) {
  return {container,
          container,
          kind,
          subject,
          domain::empty_permission_grant(subject),
          PermissionTransferStatus::UPDATED,
          "Granted."};
}

TEST(DeploySummary, WritesOneLinePerRowWithNotesInFrontAndExtraLinesAfter) {
  struct Case {
    std::string name;
    bool with_row;
    std::vector<std::string> notes;
    std::vector<std::string> extra_lines;
    std::string summary;
  };
  const std::string line = "Apex Class Foo [SUCCEEDED]: Component deployed successfully.";
  // Notes go in front in reverse order, and extra lines go after the rows in their own order. For
  // example, notes {"N1", "N2"} come out as "N2\nN1". With nothing at all, the summary is empty.
  const std::vector<Case> cases = {
      {"row only", true, {}, {}, line},
      {"notes in reverse", true, {"N1", "N2"}, {}, "N2\nN1\n" + line},
      {"notes without rows", false, {"N1", "N2"}, {}, "N2\nN1"},
      {"extra lines in order", true, {}, {"E1", "E2"}, line + "\nE1\nE2"},
      {"extra lines without rows", false, {}, {"E1"}, "E1"},
      {"nothing", false, {}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeployRunResult result = c.with_row ? with_outcome() : DeployRunResult{};
    result.notes = c.notes;
    result.extra_lines = c.extra_lines;
    build_deploy_summary(kRedactSecret, result);
    EXPECT_EQ(result.summary, c.summary);
    // Building the summary uses up the notes and extra lines, leaving both lists empty.
    EXPECT_TRUE(result.notes.empty());
    EXPECT_TRUE(result.extra_lines.empty());
  }
}

TEST(DeploySummary, PermissionLinesNameContainerSubjectAndStatus) {
  DeployRunResult result;
  result.permission_rows = {permission_row(domain::PermissionContainerKind::Profile, "Admin",
                                           domain::FieldSubject{"Account", "Rating__c"})};
  result.permission_rows.front().message = "Read access granted.";
  build_deploy_summary(kRedactSecret, result);
  EXPECT_EQ(result.summary,
            "Permission PROFILE Admin Account.Rating__c [UPDATED]: Read access granted.");
}

// The whole text is sanitised before it is cut. "a *** note\n" (11 characters) plus 70,000 x's
// comes to 70,011 characters, which is cut to the 65,536-character limit.
TEST(DeploySummary, IsSanitisedWholeAndCutToTheDisplayLimit) {
  DeployRunResult result;
  result.notes = {"a secret note"};
  result.extra_lines = {std::string(70'000, 'x')};
  build_deploy_summary(kRedactSecret, result);
  EXPECT_TRUE(result.summary.starts_with("a *** note\nxxx"));
  EXPECT_EQ(result.summary.size(), 65'536U);
}

TEST(DeploySummary, PermissionRowsSortByKindNameIgnoringCaseExactNameThenSubject) {
  using domain::PermissionContainerKind;
  const auto set = PermissionContainerKind::PermissionSet;
  // This is the expected order. PermissionSet sorts before Profile. Names compare first ignoring
  // case and then exactly, so "Alpha" comes before "alpha". Within a name, the field subjects come
  // first, then the object, then the tab.
  const std::vector<PermissionTransferRow> sorted = {
      permission_row(set, "Alpha", domain::ObjectSubject{"Case"}),
      permission_row(set, "alpha", domain::ObjectSubject{"Case"}),
      permission_row(set, "beta", domain::FieldSubject{"Account", "A__c"}),
      permission_row(set, "beta", domain::FieldSubject{"Account", "B__c"}),
      permission_row(set, "beta", domain::ObjectSubject{"Account"}),
      permission_row(set, "beta", domain::TabSubject{"Home"}),
      permission_row(set, "Gamma", domain::ObjectSubject{"Case"}),
      permission_row(set, "Zeta", domain::ObjectSubject{"Case"}),
      permission_row(PermissionContainerKind::Profile, "admin", domain::ObjectSubject{"Case"}),
  };
  // Reversing and then rotating by four scrambles the order, so the sort cannot pass by leaving
  // the rows as they were.
  std::vector<PermissionTransferRow> shuffled(sorted.rbegin(), sorted.rend());
  std::rotate(shuffled.begin(), shuffled.begin() + 4, shuffled.end());
  sort_permission_rows(shuffled);
  EXPECT_EQ(shuffled, sorted);
}

} // namespace
} // namespace quillmark::deploy_run
