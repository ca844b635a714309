// The constraint-model half of the synthesis: the index, versions, texts and tags.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "revenue_sync/bundle_synthesis.h"
#include "revenue_sync/model_synthesis.h"
#include "synthesis_orgs.h"

namespace quillmark::revenue_sync {
namespace {

using namespace testing;
using metadata_types::MetadataType;

// The empty optional in model_texts makes the port return an object where text is expected, here
// for the version the expected message names as Laptop_Rules_V2; the extra draft V3 added to the
// source shows that reading stops at that version.
TEST(ModelSynthesis, AModelTextThatIsAnObjectBlocksTheModelOnThatSide) {
  FakeRecordPort port;
  serve_synthesis_orgs(port);
  OrgTables source = source_org();
  source.definition_versions.push_back(record(
      R"({"Id":"9QMS000000000003","DeveloperName":"Laptop_Rules_V3","Status":"Draft","ExpressionSetDefinition":{"DeveloperName":"Laptop_Rules"}})"));
  // The query rules are cleared before serve_orgs so that the queries are answered from the edited
  // source table, with its added third version, rather than from the tables served just above.
  port.query_rules.clear();
  serve_orgs(port, {{"source@example.com", source}, {"target@example.com", target_org()}});
  port.model_texts["9QMS000000000002"] = std::nullopt;
  const auto report =
      synthesize_bundle_documents(port, synthesis_request({}, {"Laptop_Rules"}), NeverCancelled());
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->blocked_rows.at({MetadataType::ConstraintModel, "Laptop_Rules"}),
            "The constraint model language of version Laptop_Rules_V2 of Laptop_Rules in Source "
            "Org came back as an object instead of text.");
  // The block removes the model from the source side only; the target's model still yields its one
  // document.
  EXPECT_TRUE(report->source_documents.empty());
  EXPECT_EQ(report->target_documents.size(), 1u);
  // No call carries the third version's id, so the first bad text stops the reading of any later
  // version.
  for (const auto& call : port.calls) {
    EXPECT_NE(call.text, "9QMS000000000003") << "the third version's text is not read";
  }
}

// One missing ExpressionSet object in the target blocks every ConstraintModel row with a single
// report line, and the source side produces no document either.
TEST(ModelSynthesis, AMissingExpressionSetObjectBlocksModels) {
  FakeRecordPort port;
  serve_synthesis_orgs(port);
  port.unknown_objects = {{"target@example.com", "ExpressionSet"}};
  const auto report =
      synthesize_bundle_documents(port, synthesis_request({}, {"Laptop_Rules"}), NeverCancelled());
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->lines, (std::vector<std::string>{
                               "ConstraintModel rows are blocked: The object ExpressionSet does "
                               "not exist in Target Org."}));
  EXPECT_TRUE(report->source_documents.empty());
}

// Bundles still synthesize when ExpressionSet is missing in both orgs; only their taggedBy part is
// empty, and the one line names the Source Org.
TEST(ModelSynthesis, BundlesWithoutExpressionSetHaveAnEmptyTaggedByLine) {
  FakeRecordPort port;
  serve_synthesis_orgs(port);
  port.unknown_objects = {{"source@example.com", "ExpressionSet"},
                          {"target@example.com", "ExpressionSet"}};
  const auto report =
      synthesize_bundle_documents(port, synthesis_request({"Laptop Pro"}, {}), NeverCancelled());
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->lines,
            (std::vector<std::string>{
                "<taggedBy> is empty: the object ExpressionSet does not exist in Source Org."}));
  // The trailing space in the needle keeps longer object names such as
  // ExpressionSetDefinitionVersion from matching; no query may select from ExpressionSet itself.
  for (const std::string& query : port.queries()) {
    EXPECT_EQ(query.find("FROM ExpressionSet "), std::string::npos) << query;
  }
}

// 250 ids split into chunks of 200 and 50. Eight queries means four per chunk, so queries[0] opens
// the first chunk and queries[4] opens the second.
TEST(ModelSynthesis, ReferencedIdsAreResolvedInChunksOfTwoHundred) {
  FakeRecordPort port;
  std::set<std::string> ids;
  for (int i = 0; i < 250; ++i) {
    // Each id is "01t" plus the zero-padded index, which gives 250 distinct 18-character ids.
    ids.insert(fmt::format("01t{:015}", i));
  }
  const auto pairs = resolve_reference_pairs(port, "org", ids, NeverCancelled());
  ASSERT_TRUE(pairs.has_value());
  const std::vector<std::string> queries = port.queries();
  ASSERT_EQ(queries.size(), 8u);
  EXPECT_EQ(in_values(queries[0]).size(), 200u);
  EXPECT_EQ(in_values(queries[4]).size(), 50u);
}

// Type is compared case-sensitively: "Bundle" makes p1 a productBundle, while "bundle" leaves p2 a
// plain product. Groups and components carry their parent bundle's name, and a record with no
// related fields, r2, still gets an entry with no pairs.
TEST(ModelSynthesis, ReferencedRecordsBecomeNaturalKeys) {
  FakeRecordPort port;
  OrgTables org;
  org.products = {record(R"({"Id":"p1","Name":"Kit","Type":"Bundle"})"),
                  record(R"({"Id":"p2","Name":"Bell","Type":"bundle"})")};
  org.classifications = {record(R"({"Id":"c1","Code":"HW"})")};
  org.groups = {record(R"({"Id":"g1","Name":"Options","ParentProduct":{"Name":"Kit"}})")};
  org.components = {
      record(
          R"({"Id":"r1","ParentProduct":{"Name":"Kit"},"ProductComponentGroup":{"Name":"Options"},"ChildProductClassification":{"Code":"HW"}})"),
      record(R"({"Id":"r2"})")};
  serve_orgs(port, {{"org", org}});
  const auto pairs =
      resolve_reference_pairs(port, "org", {"p1", "p2", "c1", "g1", "r1", "r2"}, NeverCancelled());
  ASSERT_TRUE(pairs.has_value());
  EXPECT_EQ(
      *pairs,
      (ReferencePairs{
          {"p1", {{"productBundle", "Kit"}}},
          {"p2", {{"product", "Bell"}}},
          {"c1", {{"classification", "HW"}}},
          {"g1", {{"productBundle", "Kit"}, {"group", "Options"}}},
          {"r1", {{"productBundle", "Kit"}, {"group", "Options"}, {"childClassification", "HW"}}},
          {"r2", {}}}));
}

// The tag type is trimmed. A missing tag name becomes an empty string. A reference id found in
// pairs copies its attributes. An unknown id is kept as unresolved. A blank id gives neither
// attributes nor an unresolved id.
TEST(ModelSynthesis, TagsFromConstraintRows) {
  const ReferencePairs pairs{{"p1", {{"product", "Bell"}}},
                             {"g1", {{"productBundle", "Kit"}, {"group", "Options"}}}};
  struct Case {
    std::string_view row;
    revenue_documents::ConstraintModelTag tag;
  };
  const Case cases[] = {
      {R"({"ConstraintModelTagType":" Product ","ConstraintModelTag":"Bell","ReferenceObjectId":"p1"})",
       {"Product", "Bell", {{"product", "Bell"}}, std::nullopt}},
      {R"({"ConstraintModelTagType":"Group","ReferenceObjectId":"g1"})",
       {"Group", "", {{"productBundle", "Kit"}, {"group", "Options"}}, std::nullopt}},
      {R"({"ConstraintModelTagType":"Product","ConstraintModelTag":"X","ReferenceObjectId":"p9"})",
       {"Product", "X", {}, "p9"}},
      {R"({"ConstraintModelTagType":"Product","ConstraintModelTag":"X","ReferenceObjectId":"  "})",
       {"Product", "X", {}, std::nullopt}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(constraint_tag_from_record(record(c.row), pairs), c.tag) << c.row;
  }
}

// A target ExpressionSet whose definition carries a namespace prefix yields no target document,
// and it is dropped without a report line or a blocked row.
TEST(ModelSynthesis, AModelOnlyManagedInTheTargetHasNoTargetDocument) {
  FakeRecordPort port;
  describe_bundle_objects(port);
  OrgTables target = target_org();
  target.expression_sets = {record(
      R"({"Id":"9QLT000000000001","ApiName":"Laptop_Rules","ExpressionSetDefinition":{"NamespacePrefix":"vnd"}})")};
  serve_orgs(port, {{"source@example.com", source_org()}, {"target@example.com", target}});
  const auto report =
      synthesize_bundle_documents(port, synthesis_request({}, {"Laptop_Rules"}), NeverCancelled());
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->source_documents.size(), 1u);
  EXPECT_TRUE(report->target_documents.empty());
  EXPECT_TRUE(report->lines.empty());
  EXPECT_TRUE(report->blocked_rows.empty());
}

// The apostrophe in the model name must reach the version query backslash-escaped inside the
// quoted DeveloperName, and the versions are ordered by VersionNumber.
TEST(ModelSynthesis, ModelNamesAreEscapedInTheVersionQuery) {
  FakeRecordPort port;
  OrgTables org;
  org.expression_sets = {record(R"({"Id":"9QL1","ApiName":"O'Brien"})")};
  serve_orgs(port, {{"source@example.com", org}, {"target@example.com", {}}});
  ASSERT_TRUE(
      synthesize_bundle_documents(port, synthesis_request({}, {"O'Brien"}), NeverCancelled()));
  bool seen = false;
  for (const std::string& query : port.queries()) {
    seen = seen ||
           query.find("DeveloperName = 'O\\'Brien' ORDER BY VersionNumber") != std::string::npos;
  }
  EXPECT_TRUE(seen);
}

} // namespace
} // namespace quillmark::revenue_sync
