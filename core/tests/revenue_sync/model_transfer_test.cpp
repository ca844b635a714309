// Transferring constraint models model by model, with one message per model.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fake_org.h"
#include "revenue_documents/constraint_model_document.h"
#include "revenue_sync/model_transfer.h"

namespace quillmark::revenue_sync {
namespace {

using namespace testing;
namespace rd = revenue_documents;

// M already has a tag on p4 "D". Twice has two ExpressionSets, which makes it ambiguous. M_V1 is
// inactive in the target.
OrgTables transfer_target() {
  OrgTables org;
  org.expression_sets = {record(R"({"Id":"9QL000000000001","ApiName":"M"})"),
                         record(R"({"Id":"9QL000000000002","ApiName":"Twice"})"),
                         record(R"({"Id":"9QL000000000003","ApiName":"Twice"})")};
  org.products = {record(R"({"Id":"p1","Name":"A"})"), record(R"({"Id":"p2","Name":"B"})"),
                  record(R"({"Id":"p3","Name":"C"})"), record(R"({"Id":"p4","Name":"D"})")};
  org.constraint_rows = {record(
      R"({"ExpressionSetId":"9QL000000000001","ReferenceObjectId":"p4","ConstraintModelTag":"D","ConstraintModelTagType":"Product"})")};
  org.definition_versions = {record(
      R"({"Id":"v1","DeveloperName":"M_V1","ExpressionSetDefinition":{"DeveloperName":"M"}})")};
  org.set_versions = {
      record(R"({"Id":"s1","ApiName":"M_V1","IsActive":false,"ExpressionSet":{"ApiName":"M"}})")};
  return org;
}

// One Active version with new text and four product tags A to D. D is already present in
// transfer_target.
std::string clean_document() {
  rd::ConstraintModelDocument document;
  document.versions = {{"M_V1", "Active", "", "constraint new;"}};
  for (const std::string name : {"A", "B", "C", "D"}) {
    document.tags.push_back({"Product", name, {{"product", name}}, std::nullopt});
  }
  return rd::write_constraint_model_document(document);
}

// Nine calls break down as follows. The ExpressionSet lookup takes 1. The tags take 3 (product
// lookup, existing tags, one save creating A, B and C). The CML takes 3 (listing, read, write,
// since the text differs). The activation takes 2 (listing, then only activating s1, since nothing
// was active).
TEST(ModelTransfer, ACleanTransferMakesNineCalls) {
  FakeRecordPort port;
  serve_orgs(port, {{"target", transfer_target()}});
  port.model_texts = {{"v1", "constraint old;"}};
  std::vector<std::string> progress;
  const auto outcomes = transfer_constraint_model(
      port, "target", {{"M", clean_document()}},
      [&](std::string_view name) { progress.emplace_back(name); }, NeverCancelled());
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0],
            (ModelTransferOutcome{"M",
                                  "Tags: 3 created, 1 already present, 0 without addressee in the "
                                  "target, 0 skipped. CML: 1 written, 0 unchanged, 0 refused. "
                                  "Activated in the target. REST calls in this transfer: 9.",
                                  true}));
  EXPECT_EQ(port.calls.size(), 9u);
  EXPECT_EQ(progress, (std::vector<std::string>{"M"}));
}

// The unreadable document costs no call, while Gone and Twice cost one ExpressionSet lookup each,
// for 2 calls in all. A null progress callback is accepted.
TEST(ModelTransfer, ModelsThatCannotStartSayWhy) {
  FakeRecordPort port;
  serve_orgs(port, {{"target", transfer_target()}});
  const auto outcomes = transfer_constraint_model(
      port, "target",
      {{"Broken", "<ConstraintModel/>"}, {"Gone", clean_document()}, {"Twice", clean_document()}},
      nullptr, NeverCancelled());
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_EQ(outcomes[0].message,
            "The Constraint Model document could not be read: root element must be ConstraintModel "
            "in the constraint model namespace.");
  EXPECT_EQ(outcomes[1].message,
            "The target lists no ExpressionSet for Gone after the deploy; tags, CML and activation "
            "were not attempted. REST calls in this transfer: 1.");
  EXPECT_EQ(outcomes[2].message,
            "The target lists 2 ExpressionSet records for Twice after the deploy; tags, CML and "
            "activation were not attempted. REST calls in this transfer: 1.");
  for (const ModelTransferOutcome& outcome : outcomes) {
    EXPECT_FALSE(outcome.succeeded);
  }
  EXPECT_EQ(port.calls.size(), 2u);
}

// Failing the existing-tags query leaves all four tags unsent. The CML and activation still run,
// for 7 calls. The failure text follows the REST sentence, and it marks the model as failed even
// though the later steps succeeded.
TEST(ModelTransfer, NotesFollowTheRestSentenceAndFailTheModel) {
  FakeRecordPort port;
  port.on_query("ReferenceObjectId, ConstraintModelTag, ConstraintModelTagType FROM",
                [](std::string_view, std::string_view) -> QueryAnswer {
                  return std::unexpected(failed("The tag listing failed."));
                });
  serve_orgs(port, {{"target", transfer_target()}});
  port.model_texts = {{"v1", "constraint new;"}};
  const auto outcomes = transfer_constraint_model(port, "target", {{"M", clean_document()}},
                                                  nullptr, NeverCancelled());
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_FALSE(outcomes[0].succeeded);
  EXPECT_EQ(
      outcomes[0].message,
      "Tags: 0 created, 0 already present, 0 without addressee in the target, 4 skipped (Product "
      "A \u2192 not sent; Product B \u2192 not sent; Product C \u2192 not sent; Product D "
      "\u2192 not sent). CML: 0 written, 1 unchanged, 0 refused. Activated in the target. REST "
      "calls in this transfer: 7. The tag listing failed.");
}

TEST(ModelTransfer, CancellationStopsTheModelsAfterIt) {
  struct Case {
    int allowed;
    std::string_view first;
  };
  const Case cases[] = {
      {0, "The transfer was cancelled before this model's tags, CML and activation."},
      {1, "The transfer was cancelled during the tags; CML and activation were not attempted."},
  };
  for (const Case& c : cases) {
    FakeRecordPort port;
    serve_orgs(port, {{"target", transfer_target()}});
    std::vector<std::string> progress;
    const auto outcomes = transfer_constraint_model(
        port, "target", {{"M", clean_document()}, {"N", clean_document()}},
        [&](std::string_view name) { progress.emplace_back(name); },
        CancelAfterQuestions(c.allowed + 1));
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].message, c.first) << c.allowed;
    EXPECT_EQ(outcomes[1].message,
              "The transfer was cancelled before this model's tags, CML and activation.");
    EXPECT_EQ(progress.size(), 1u);
  }
  // With no question allowed, each model, even with an empty document, still gets an outcome, and
  // no call is made.
  FakeRecordPort port;
  const auto outcomes = transfer_constraint_model(port, "target", {{"Beta", ""}, {"alpha", ""}},
                                                  nullptr, CancelAfterQuestions(0));
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].model_name, "Beta");
  EXPECT_TRUE(port.calls.empty());
}

// Twelve issues show the first ten as "subject → reason" joined by "; ", then "and 2 more". A
// single issue has no separator or suffix.
TEST(ModelTransfer, IssueListsShowTenThenCount) {
  std::vector<TransferIssue> issues;
  for (int i = 0; i < 12; ++i) {
    issues.push_back({fmt::format("S{}", i), "r"});
  }
  EXPECT_EQ(format_issue_list(issues),
            "S0 \u2192 r; S1 \u2192 r; S2 \u2192 r; S3 \u2192 r; S4 \u2192 r; S5 \u2192 r; S6 "
            "\u2192 r; S7 \u2192 r; S8 \u2192 r; S9 \u2192 r; and 2 more");
  EXPECT_EQ(format_issue_list({{"A", "b"}}), "A \u2192 b");
}

} // namespace
} // namespace quillmark::revenue_sync
