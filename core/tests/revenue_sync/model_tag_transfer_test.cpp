// Creating a model's tags in the target by natural key.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fake_org.h"
#include "revenue_sync/model_tag_transfer.h"

namespace quillmark::revenue_sync {
namespace {

using namespace testing;
using revenue_documents::ConstraintModelTag;
using Attributes = std::vector<std::pair<std::string, std::string>>;

// The tag type is always "Type" and nothing is left unresolved, so only the attributes and the tag
// name vary between cases.
ConstraintModelTag tag_with(Attributes attributes, std::string tag = "T") {
  return {"Type", std::move(tag), std::move(attributes), std::nullopt};
}

// The cases fix the precedence. A bundle with a child product or child classification is a
// component, but having both children falls back to the group. Classification beats product,
// product beats bundle, and a bundle alone counts as a product. A child or group without a bundle
// is unrecognized.
TEST(ModelTagTransfer, AddresseeRules) {
  struct Case {
    Attributes attributes;
    std::string expected;
  };
  const Case cases[] = {
      {{{"productBundle", "Kit"}, {"childProduct", "Dock"}, {"group", "G"}},
       "component Kit / G / Dock"},
      {{{"productBundle", "Kit"}, {"childClassification", "HW"}}, "component Kit / HW"},
      {{{"productBundle", "Kit"},
        {"group", "G"},
        {"childProduct", "D"},
        {"childClassification", "H"}},
       "group Kit / G"},
      {{{"classification", "HW"}, {"product", "Dock"}}, "classification HW"},
      {{{"product", "Dock"}, {"productBundle", "Kit"}}, "product Dock"},
      {{{"productBundle", "Kit"}}, "product Kit"},
      {{{"childProduct", "Dock"}}, "unrecognized addressee"},
      {{{"group", "G"}}, "unrecognized addressee"},
  };
  for (const Case& c : cases) {
    const auto decided = tag_addressee(tag_with(c.attributes));
    std::string text;
    if (const auto* addressee = std::get_if<TagAddressee>(&decided)) {
      // These labels are indexed by the variant's alternative index, so their order must match the
      // order of TagAddressee's alternatives: two component forms first, then product,
      // classification and group.
      const std::string_view kinds[] = {"component", "component", "product", "classification",
                                        "group"};
      text = fmt::format("{} {}", kinds[addressee->index()], describe_addressee_key(*addressee));
    } else {
      text = std::get<std::string>(decided);
    }
    EXPECT_EQ(text, c.expected);
  }
  // An unresolved reference wins over any attributes the tag also carries.
  ConstraintModelTag unresolved = tag_with({{"product", "Dock"}});
  unresolved.unresolved = "01tX";
  EXPECT_EQ(std::get<std::string>(tag_addressee(unresolved)), "unresolved in the source");
}

// Twin exists twice, which makes it ambiguous. Kit/Dock exists as a component without a group (r1)
// and with group G (r2). An existing row already tags p2 "Present" on es1.
OrgTables tag_target() {
  OrgTables org;
  org.products = {record(R"({"Id":"p1","Name":"Kit"})"), record(R"({"Id":"p2","Name":"Dock"})"),
                  record(R"({"Id":"p3","Name":"Twin"})"), record(R"({"Id":"p4","Name":"Twin"})")};
  org.components = {
      record(R"({"Id":"r1","ParentProduct":{"Name":"Kit"},"ChildProduct":{"Name":"Dock"}})"),
      record(
          R"({"Id":"r2","ParentProduct":{"Name":"Kit"},"ChildProduct":{"Name":"Dock"},"ProductComponentGroup":{"Name":"G"}})")};
  org.constraint_rows = {record(
      R"({"ExpressionSetId":"es1","ReferenceObjectId":"p2","ConstraintModelTag":"Present","ConstraintModelTagType":"Type"})")};
  return org;
}

// The eight tags trace as follows. Bundle goes to p1. Present is already there on p2. Missing is
// not found. Twin is ambiguous. "Kit " is not trimmed, so it finds nothing. Loose goes to r1 and
// Grouped to r2. The repeated Bundle adds nothing, so the count stays at 3 created.
TEST(ModelTagTransfer, TagsResolveCreateAndReport) {
  FakeRecordPort port;
  serve_orgs(port, {{"target", tag_target()}});
  const std::vector<ConstraintModelTag> tags{
      tag_with({{"productBundle", "Kit"}}, "Bundle"),
      tag_with({{"product", "Dock"}}, "Present"),
      tag_with({{"product", "Missing"}}, "Lost"),
      tag_with({{"product", "Twin"}}, "Twice"),
      tag_with({{"product", "Kit "}}, "Blank"),
      tag_with({{"productBundle", "Kit"}, {"childProduct", "Dock"}}, "Loose"),
      tag_with({{"productBundle", "Kit"}, {"childProduct", "Dock"}, {"group", "G"}}, "Grouped"),
      tag_with({{"productBundle", "Kit"}}, "Bundle"),
  };
  TransferLedger ledger;
  const auto result = transfer_model_tags(port, "target", "es1", tags, ledger, NeverCancelled());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->created, 3u);
  EXPECT_EQ(result->already_present, 1u);
  EXPECT_EQ(result->without_addressee,
            (std::vector<TransferIssue>{{"Type Lost", "product Missing"},
                                        {"Type Blank", "product Kit "}}));
  EXPECT_EQ(result->skipped,
            (std::vector<TransferIssue>{{"Type Twice", "ambiguous product Twin in the target"}}));
  ASSERT_EQ(port.saved.size(), 1u);
  std::vector<std::string> references;
  // The saved references follow the order of the input tags, and all of them go out in a single
  // save.
  for (const json::Json& r : port.saved[0]) {
    references.push_back(r["ReferenceObjectId"].get<std::string>());
  }
  EXPECT_EQ(references, (std::vector<std::string>{"p1", "r1", "r2"}));
  // The saved record must carry the sObject type under attributes, followed by exactly these four
  // fields.
  EXPECT_EQ(
      json::write_compact(port.saved[0][0]),
      R"({"attributes":{"type":"ExpressionSetConstraintObj"},"ExpressionSetId":"es1",)"
      R"("ReferenceObjectId":"p1","ConstraintModelTag":"Bundle","ConstraintModelTagType":"Type"})");
  // product lookup, component lookup, existing tags, one save.
  EXPECT_EQ(ledger.rest_calls, 4u);
  EXPECT_TRUE(ledger.notes.empty());
}

// Unresolved tags need no product or component lookup, so the only call is the query for the
// existing tags. Both copies of the tag are still reported as skipped.
TEST(ModelTagTransfer, UnresolvedTagsCostOnlyTheExistingTagsQuery) {
  FakeRecordPort port;
  ConstraintModelTag tag = tag_with({});
  tag.unresolved = "01tX";
  TransferLedger ledger;
  const auto result =
      transfer_model_tags(port, "target", "es1", {tag, tag}, ledger, NeverCancelled());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->skipped.size(), 2u);
  EXPECT_EQ(result->skipped[0].reason, "unresolved in the source");
  EXPECT_EQ(port.calls.size(), 1u);
  EXPECT_EQ(ledger.rest_calls, 1u);
}

// The 201 product-only tags need no component lookup. The call counts show that the step stops at
// the first failed call, which is the 1st, 2nd or 3rd, and that no save follows a failed one.
// Every tag then ends up "not sent", and the error text is noted exactly once.
TEST(ModelTagTransfer, FailuresLeaveTagsUnsentAndNoteTheText) {
  std::vector<ConstraintModelTag> many;
  for (int i = 0; i < 201; ++i) {
    many.push_back(tag_with({{"product", "Kit"}}, fmt::format("T{:03}", i)));
  }
  struct Case {
    std::string_view name;
    std::string failing_needle;
    bool failing_save;
    std::size_t calls;
  };
  const Case cases[] = {
      {"lookup", "FROM Product2", false, 1},
      {"existing tags", "FROM ExpressionSetConstraintObj", false, 2},
      {"first save", "", true, 3},
  };
  for (const Case& c : cases) {
    FakeRecordPort port;
    // An empty needle leaves every query answering normally, so in that case only the save fails.
    if (!c.failing_needle.empty()) {
      port.on_query(c.failing_needle, [](std::string_view, std::string_view) -> QueryAnswer {
        return std::unexpected(failed("Session expired."));
      });
    }
    if (c.failing_save) {
      port.save_answer =
          [](const Records&) -> std::expected<std::vector<RecordOutcome>, RecordPortError> {
        return std::unexpected(failed("Session expired."));
      };
    }
    serve_orgs(port, {{"target", tag_target()}});
    TransferLedger ledger;
    const auto result = transfer_model_tags(port, "target", "es1", many, ledger, NeverCancelled());
    ASSERT_TRUE(result.has_value()) << c.name;
    EXPECT_EQ(result->skipped.size(), 201u) << c.name;
    EXPECT_EQ(result->skipped.back().reason, "not sent") << c.name;
    EXPECT_EQ(result->created, 0u) << c.name;
    EXPECT_EQ(ledger.notes, (std::vector<std::string>{"Session expired."})) << c.name;
    EXPECT_EQ(ledger.rest_calls, c.calls) << c.name;
  }
}

// The save outcomes pair with the tags by position. An error with a code is reported as "code:
// message", and a refusal with no errors gets a fixed sentence.
TEST(ModelTagTransfer, RefusedRecordsNameTheTargetsReason) {
  FakeRecordPort port;
  serve_orgs(port, {{"target", tag_target()}});
  port.save_answer =
      [](const Records&) -> std::expected<std::vector<RecordOutcome>, RecordPortError> {
    return std::vector<RecordOutcome>{
        {std::nullopt, false, {{"DUPLICATE_VALUE", "duplicate value found", {}}}},
        {std::nullopt, false, {}}};
  };
  TransferLedger ledger;
  const auto result = transfer_model_tags(
      port, "target", "es1",
      {tag_with({{"product", "Kit"}}, "A"), tag_with({{"product", "Dock"}}, "B")}, ledger,
      NeverCancelled());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->skipped,
            (std::vector<TransferIssue>{
                {"Type A", "DUPLICATE_VALUE: duplicate value found"},
                {"Type B", "the target refused the record without naming a reason"}}));
}

// The cancel check runs before each of the three calls (product lookup, existing tags, save):
// allowing n questions lets exactly n calls through.
TEST(ModelTagTransfer, CancellationStopsTheStepWithItsText) {
  for (int allowed = 0; allowed < 3; ++allowed) {
    FakeRecordPort port;
    serve_orgs(port, {{"target", tag_target()}});
    TransferLedger ledger;
    const auto result =
        transfer_model_tags(port, "target", "es1", {tag_with({{"product", "Kit"}}, "A")}, ledger,
                            CancelAfterQuestions(allowed));
    ASSERT_FALSE(result.has_value()) << allowed;
    EXPECT_EQ(result.error(), kTagsCancelledText);
    EXPECT_EQ(port.calls.size(), static_cast<std::size_t>(allowed));
  }
}

} // namespace
} // namespace quillmark::revenue_sync
