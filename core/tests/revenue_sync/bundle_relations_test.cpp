// Finding the constraint models that reference selected bundles.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fake_org.h"
#include "revenue_sync/bundle_relations.h"

namespace quillmark::revenue_sync {
namespace {

using namespace testing;

// Bundles A and B share the child product C; bundle A has a group and a component, and C has a
// component of its own.
OrgTables related_org() {
  // Product 01tC appears only as a component child, never in `products`, so it can be reached only
  // through the components r1 and r2.
  OrgTables org;
  org.expression_sets = {
      record(R"({"Id":"m1","ApiName":"Zeta"})"), record(R"({"Id":"m2","ApiName":"alpha"})"),
      record(
          R"({"Id":"m3","ApiName":"Managed","ExpressionSetDefinition":{"NamespacePrefix":"v"}})"),
      record(R"({"Id":"m4","ApiName":"Group_Rules"})"),
      record(R"({"Id":"m5","ApiName":"Child_Rules"})")};
  // Two products share the name A; the test expects a row that references only 01tA2 (model m2) to
  // relate nothing.
  org.products = {record(R"({"Id":"01tA","Name":"A","Type":"Bundle"})"),
                  record(R"({"Id":"01tA2","Name":"A","Type":"Bundle"})"),
                  record(R"({"Id":"01tB","Name":"B","Type":"Bundle"})")};
  org.groups = {record(R"({"Id":"g1","ParentProductId":"01tA"})")};
  // r3's parent is the child 01tC, not a selected bundle, so model m5, which references r3, is
  // expected to stay out of the result.
  org.components = {record(R"({"Id":"r1","ParentProductId":"01tA","ChildProductId":"01tC"})"),
                    record(R"({"Id":"r2","ParentProductId":"01tB","ChildProductId":"01tC"})"),
                    record(R"({"Id":"r3","ParentProductId":"01tC","ChildProductId":"01tD"})")};
  // Each row ties a model Id to the record it references; the "foreign" row names no set in
  // `expression_sets`.
  org.constraint_rows = {record(R"({"ExpressionSetId":"m1","ReferenceObjectId":"01tC"})"),
                         record(R"({"ExpressionSetId":"m2","ReferenceObjectId":"01tA2"})"),
                         record(R"({"ExpressionSetId":"m3","ReferenceObjectId":"01tA"})"),
                         record(R"({"ExpressionSetId":"m4","ReferenceObjectId":"g1"})"),
                         record(R"({"ExpressionSetId":"m5","ReferenceObjectId":"r3"})"),
                         record(R"({"ExpressionSetId":"foreign","ReferenceObjectId":"01tB"})")};
  return org;
}

TEST(BundleRelations, ModelsThatReferenceABundlesRecordsAreFound) {
  FakeRecordPort port;
  serve_orgs(port, {{"org", related_org()}});
  // The result maps a model's ApiName to the selected bundle names it relates to; Zeta reaches
  // both A and B through the shared child 01tC.
  const auto relations = discover_bundle_relations(port, "org", {"A", "B"}, NeverCancelled());
  ASSERT_TRUE(relations.has_value());
  // Zeta tags the shared child; the other A product, the managed model, the foreign set and a
  // component of the child relate nothing.
  EXPECT_EQ(*relations, (BundleRelations{{"Group_Rules", {"A"}}, {"Zeta", {"A", "B"}}}));
  // Exact call counts pin the round trips, so adding or merging a query or describe in discovery
  // fails here.
  EXPECT_EQ(port.count("describe"), 1u);
  EXPECT_EQ(port.queries().size(), 5u);
}

TEST(BundleRelations, ShortCuts) {
  // Every case expects an empty, successful result; `calls` is the total of port calls of any
  // kind.
  struct Case {
    std::string_view name;
    std::set<std::string> bundles;
    OrgTables org;
    bool known = true;
    std::size_t calls;
  };
  OrgTables managed_only;
  managed_only.expression_sets = {record(
      R"({"Id":"m3","ApiName":"Managed","ExpressionSetDefinition":{"NamespacePrefix":"v"}})")};
  // Unknown ExpressionSet stops after its one describe; only managed models stop after the
  // describe and one query; names with a path part or a trailing space count as unsafe and stop at
  // two calls.
  const Case cases[] = {
      {"no bundles", {}, related_org(), true, 0},
      {"no ExpressionSet object", {"A"}, related_org(), false, 1},
      {"only managed models", {"A"}, managed_only, true, 2},
      {"only unsafe names", {"../A", "B "}, related_org(), true, 2},
  };
  for (const Case& c : cases) {
    FakeRecordPort port;
    serve_orgs(port, {{"org", c.org}});
    if (!c.known) {
      // Makes the fake's describe of ExpressionSet answer "no such object" for this alias.
      port.unknown_objects = {{"org", "ExpressionSet"}};
    }
    const auto relations = discover_bundle_relations(port, "org", c.bundles, NeverCancelled());
    ASSERT_TRUE(relations.has_value()) << c.name;
    EXPECT_TRUE(relations->empty()) << c.name;
    EXPECT_EQ(port.calls.size(), c.calls) << c.name;
  }
}

TEST(BundleRelations, NamesGoInChunksAndAreEscaped) {
  FakeRecordPort port;
  serve_orgs(port, {{"org", related_org()}});
  // A backslash would make the name unsafe, and unsafe names never reach a query.
  std::set<std::string> names{"O'Brien", "Back\\slash"};
  // 449 generated names plus the apostrophe name make 450 safe names (the backslash name is
  // dropped), which split into chunks of 200, 200 and 50.
  for (int i = 0; i < 449; ++i) {
    names.insert(fmt::format("Bundle {:03}", i));
  }
  ASSERT_TRUE(discover_bundle_relations(port, "org", names, NeverCancelled()));
  std::vector<std::size_t> sizes;
  for (const std::string& query : port.queries()) {
    // Only Product2 queries are counted, since the other queries carry IN-lists of their own.
    if (query.find("FROM Product2") != std::string::npos) {
      sizes.push_back(in_values(query).size());
    }
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{200, 200, 50}));
  // The apostrophe must reach the query backslash-escaped inside its quoted literal; the index
  // ties this to the fourth query sent, so a change in query order moves it.
  EXPECT_NE(port.queries()[3].find("'O\\'Brien'"), std::string::npos);
}

TEST(BundleRelations, AFailedQueryIsReturnedUnchanged) {
  FakeRecordPort port;
  // Installed before `serve_orgs`, so this rule wins: the fake answers with the first rule whose
  // needle the SOQL contains.
  port.on_query("FROM ProductRelatedComponent",
                [](std::string_view, std::string_view) -> QueryAnswer {
                  return std::unexpected(RecordPortError(record_port::RecordPortCancelled{}));
                });
  serve_orgs(port, {{"org", related_org()}});
  const auto relations = discover_bundle_relations(port, "org", {"A"}, NeverCancelled());
  ASSERT_FALSE(relations.has_value());
  // The error must come back as the same variant alternative, not wrapped or turned into a failure
  // text.
  EXPECT_TRUE(std::holds_alternative<record_port::RecordPortCancelled>(relations.error()));
}

} // namespace
} // namespace quillmark::revenue_sync
