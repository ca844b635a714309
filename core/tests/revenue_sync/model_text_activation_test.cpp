// Writing each version's model text and switching the target's active version.
#include <gtest/gtest.h>

#include "fake_org.h"
#include "revenue_sync/model_text_activation.h"

namespace quillmark::revenue_sync {
namespace {

using namespace testing;
using revenue_documents::ConstraintModelVersion;

// The third field is always empty and the text defaults to empty, so the cases vary only the name,
// status and text.
ConstraintModelVersion version(std::string name, std::string status, std::string text = "") {
  return {std::move(name), std::move(status), "", std::move(text)};
}

// Three versions of model M, whose ids v1 to v3 are what the reads and writes are keyed by.
OrgTables text_target() {
  OrgTables org;
  org.definition_versions = {
      record(
          R"({"Id":"v1","DeveloperName":"M_V1","ExpressionSetDefinition":{"DeveloperName":"M"}})"),
      record(
          R"({"Id":"v2","DeveloperName":"M_V2","ExpressionSetDefinition":{"DeveloperName":"M"}})"),
      record(
          R"({"Id":"v3","DeveloperName":"M_V3","ExpressionSetDefinition":{"DeveloperName":"M"}})")};
  return org;
}

// Tracing each version: v1 matches and is left unchanged. v2's empty text differs from "new" and
// is written. v3's object text also counts as different, so a write is attempted, and its failure
// is refused with the target's message. M_V9 is absent from the listing, so it is refused without
// any read. That gives 1 listing, 3 reads and 2 writes, or 6 calls.
TEST(ModelText, WritesOnlyWhatDiffers) {
  FakeRecordPort port;
  serve_orgs(port, {{"target", text_target()}});
  port.model_texts = {{"v1", "same"}, {"v2", ""}, {"v3", std::nullopt}};
  port.write_failures.emplace("v3", failed("FIELD_INTEGRITY_EXCEPTION: bad CML"));
  TransferLedger ledger;
  const auto result =
      transfer_model_text(port, "target", "M",
                          {version("M_V1", "Active", "same"), version("M_V2", "Draft", "new"),
                           version("M_V3", "Draft", "x"), version("M_V9", "Draft", "y")},
                          ledger, NeverCancelled());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->unchanged, 1u);
  EXPECT_EQ(result->written, 1u);
  EXPECT_EQ(result->refused, (std::vector<TransferIssue>{
                                 {"M_V3", "FIELD_INTEGRITY_EXCEPTION: bad CML"},
                                 {"M_V9", "version M_V9 is not in the target after the deploy"}}));
  EXPECT_EQ(port.written_texts, (std::vector<std::pair<std::string, std::string>>{{"v2", "new"}}));
  // The listing, three reads and two writes.
  EXPECT_EQ(ledger.rest_calls, 6u);
}

// When the listing fails, the result is still a value: every version is refused with the same
// reason, and the error text is noted once.
TEST(ModelText, AFailedListingRefusesEveryVersion) {
  FakeRecordPort port;
  port.on_query("ExpressionSetDefinitionVersion",
                [](std::string_view, std::string_view) -> QueryAnswer {
                  return std::unexpected(failed("Request timed out."));
                });
  TransferLedger ledger;
  const auto result =
      transfer_model_text(port, "target", "M", {version("A", "Active"), version("B", "Draft")},
                          ledger, NeverCancelled());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->refused.size(), 2u);
  EXPECT_EQ(result->refused[1].reason, "the target's versions could not be listed");
  EXPECT_EQ(ledger.notes, (std::vector<std::string>{"Request timed out."}));
}

// The calls are listing, read and write. With no question allowed, the step stops before the
// listing. With one or two allowed, it stops inside the CML work, before the write in both cases.
TEST(ModelText, CancellationTexts) {
  struct Case {
    int allowed;
    std::string_view text;
  };
  const Case cases[] = {
      {0, "The transfer was cancelled after the tags; CML and activation were not attempted."},
      {1, "The transfer was cancelled during the CML; activation was not attempted."},
      {2, "The transfer was cancelled during the CML; activation was not attempted."},
  };
  for (const Case& c : cases) {
    FakeRecordPort port;
    serve_orgs(port, {{"target", text_target()}});
    TransferLedger ledger;
    const auto result = transfer_model_text(port, "target", "M", {version("M_V1", "", "new")},
                                            ledger, CancelAfterQuestions(c.allowed));
    ASSERT_FALSE(result.has_value()) << c.allowed;
    EXPECT_EQ(result.error(), c.text) << c.allowed;
    EXPECT_TRUE(port.written_texts.empty());
  }
}

// failing lists (set-version id, desired IsActive) switches that the port refuses. switched is the
// switches expected to succeed, in order. stop_after says whether the caller must stop after this
// step.
struct ActivationCase {
  std::string_view name;
  std::vector<ConstraintModelVersion> versions;
  std::string target_rows;
  std::vector<std::pair<std::string, bool>> failing;
  int allowed_questions;
  std::string_view text;
  std::vector<std::pair<std::string, bool>> switched;
  bool stop_after;
};

// The status is compared case-sensitively, so "active" counts as none. A switch deactivates the
// old version before activating the new one. With two active in the target, only the first listed
// is deactivated. A failed switch is absent from switched. If the activation fails after a
// successful deactivation, nothing is active. Cancelling with 0, 1 or 2 questions allowed stops
// before the listing, before the first switch, or between the two switches.
TEST(ModelActivation, Outcomes) {
  const std::string two_rows =
      R"([{"Id":"s1","ApiName":"M_V1","IsActive":true,"ExpressionSet":{"ApiName":"M"}},)"
      R"({"Id":"s2","ApiName":"M_V2","IsActive":false,"ExpressionSet":{"ApiName":"M"}}])";
  const std::string none_active =
      R"([{"Id":"s2","ApiName":"M_V2","IsActive":false,"ExpressionSet":{"ApiName":"M"}}])";
  const std::string two_active =
      R"([{"Id":"s1","ApiName":"M_V1","IsActive":true,"ExpressionSet":{"ApiName":"M"}},)"
      R"({"Id":"s3","ApiName":"M_V3","IsActive":true,"ExpressionSet":{"ApiName":"M"}},)"
      R"({"Id":"s2","ApiName":"M_V2","IsActive":false,"ExpressionSet":{"ApiName":"M"}}])";
  const auto wanted = std::vector{version("M_V1", "Inactive"), version("M_V2", "Active")};
  const ActivationCase cases[] = {
      {"none active in the source",
       {version("M_V1", "active")},
       two_rows,
       {},
       9,
       "No version is active in the source; the target's activity was left as it is.",
       {},
       false},
      {"two active in the source",
       {version("A", "Active"), version("B", "Active")},
       two_rows,
       {},
       9,
       "Activation skipped: the document marks 2 versions active.",
       {},
       false},
      {"switch",
       wanted,
       two_rows,
       {},
       9,
       "Activated in the target; M_V1 deactivated.",
       {{"s1", false}, {"s2", true}},
       false},
      {"first of two active",
       wanted,
       two_active,
       {},
       9,
       "Activated in the target; M_V1 deactivated.",
       {{"s1", false}, {"s2", true}},
       false},
      {"nothing active",
       wanted,
       none_active,
       {},
       9,
       "Activated in the target.",
       {{"s2", true}},
       false},
      {"already active",
       {version("M_V1", "Active")},
       two_rows,
       {},
       9,
       "Already active in the target.",
       {},
       false},
      {"missing",
       {version("M_V7", "Active")},
       two_rows,
       {},
       9,
       "Activation skipped: the target lists no M_V7 after the deploy; M_V1 is still active.",
       {},
       false},
      {"missing, none active",
       {version("M_V7", "Active")},
       none_active,
       {},
       9,
       "Activation skipped: the target lists no M_V7 after the deploy.",
       {},
       false},
      {"deactivation fails",
       wanted,
       two_rows,
       {{"s1", false}},
       9,
       "Activation failed: M_V1 could not be deactivated (Locked.); M_V1 is still active.",
       {},
       false},
      {"activation fails",
       wanted,
       two_rows,
       {{"s2", true}},
       9,
       "Activation failed: M_V2 could not be activated (Locked.); no version of M is active now "
       "\u2014 activate one in Setup.",
       {{"s1", false}},
       false},
      {"cancelled before listing",
       wanted,
       two_rows,
       {},
       0,
       "The transfer was cancelled after the CML; activation was not attempted.",
       {},
       true},
      {"cancelled before switching",
       wanted,
       two_rows,
       {},
       1,
       "Activation cancelled: M_V1 is still active.",
       {},
       true},
      {"cancelled before switching, none active",
       wanted,
       none_active,
       {},
       1,
       "Activation cancelled: no version of M was activated.",
       {},
       true},
      {"cancelled between",
       wanted,
       two_rows,
       {},
       2,
       "Activation cancelled after M_V1 was deactivated; no version of M is active now \u2014 "
       "activate one in Setup.",
       {{"s1", false}},
       true},
  };
  for (const ActivationCase& c : cases) {
    FakeRecordPort port;
    OrgTables org;
    // The target rows arrive as a JSON array string and are spread into set_versions one row at a
    // time.
    for (const json::Json& row : json::Json::parse(c.target_rows)) {
      org.set_versions.push_back(row);
    }
    serve_orgs(port, {{"target", org}});
    for (const auto& failing : c.failing) {
      port.switch_failures.emplace(failing, failed("Locked."));
    }
    TransferLedger ledger;
    const ActivationResult result = activate_model_version(
        port, "target", "M", c.versions, ledger, CancelAfterQuestions(c.allowed_questions));
    EXPECT_EQ(result.text, c.text) << c.name;
    EXPECT_EQ(port.switched, c.switched) << c.name;
    EXPECT_EQ(result.stop_after, c.stop_after) << c.name;
    // Every port call must also be counted in the ledger, whatever the outcome.
    EXPECT_EQ(ledger.rest_calls, port.calls.size()) << c.name;
  }
}

// The Id is trimmed and the pair comes back as (DeveloperName, Id). A blank DeveloperName gives no
// row. IsActive must be a JSON boolean, so the string "true" is rejected.
TEST(ModelActivation, RowReaders) {
  EXPECT_EQ(parse_definition_version_row(record(R"({"Id":" v1 ","DeveloperName":"M_V1"})")),
            (std::pair<std::string, std::string>{"M_V1", "v1"}));
  EXPECT_FALSE(parse_definition_version_row(record(R"({"Id":"v1","DeveloperName":" "})")));
  EXPECT_FALSE(parse_expression_set_version_row(
      record(R"({"Id":"s1","ApiName":"M_V1","IsActive":"true"})")));
  const auto row =
      parse_expression_set_version_row(record(R"({"Id":"s1","ApiName":"M_V1","IsActive":false})"));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->api_name, "M_V1");
  EXPECT_FALSE(row->is_active);
}

} // namespace
} // namespace quillmark::revenue_sync
