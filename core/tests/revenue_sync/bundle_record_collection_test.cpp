// Reading the records of selected bundles: grouping, ambiguity, shared children and chunking.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fake_org.h"
#include "revenue_sync/bundle_record_collection.h"

namespace quillmark::revenue_sync {
namespace {

using namespace testing;

// A record without an Id contributes an empty string, so the list length always matches the record
// count.
std::vector<std::string> ids_of(const Records& records) {
  std::vector<std::string> ids;
  for (const json::Json& r : records) {
    ids.push_back(r.value("Id", ""));
  }
  return ids;
}

// Bundles A and B share the child C; A has two groups and a component in each.
OrgTables shared_child_org() {
  // The org has a group with no parent product and a component whose child 01tGone has no product
  // record. Options and entries are attached to child C, and a constraint row points at A's group
  // through an expression set no requested model names.
  OrgTables org;
  org.products = {record(R"({"Id":"01tA","Name":"A","Type":"Bundle"})"),
                  record(R"({"Id":"01tB","Name":"B","Type":"Bundle"})"),
                  record(R"({"Id":"01tC","Name":"C"})")};
  org.groups = {record(R"({"Id":"0PgA1","Name":"Options","ParentProductId":"01tA"})"),
                record(R"({"Id":"0PgX","Name":"Orphan"})")};
  org.components = {record(R"({"Id":"0PcA1","ParentProductId":"01tA","ChildProductId":"01tC"})"),
                    record(R"({"Id":"0PcA2","ParentProductId":"01tA","ChildProductId":"01tC"})"),
                    record(R"({"Id":"0PcA3","ParentProductId":"01tA","ChildProductId":"01tGone"})"),
                    record(R"({"Id":"0PcB1","ParentProductId":"01tB","ChildProductId":"01tC"})")};
  org.options = {record(R"({"Id":"0iOC","Product2Id":"01tC"})"),
                 record(R"({"Id":"0iOA","Product2Id":"01tA"})")};
  org.entries = {record(R"({"Id":"01uC","Product2Id":"01tC"})")};
  org.constraint_rows = {
      record(R"({"Id":"0cr1","ReferenceObjectId":"0PgA1","ExpressionSetId":"9QLforeign"})")};
  return org;
}

// An empty name set returns an empty result without touching the port.
TEST(BundleRecordCollection, NoNamesSendNoQuery) {
  FakeRecordPort port;
  const auto result =
      collect_bundle_records(port, {"org", "Source", {}, {}, {}, {}}, NeverCancelled());
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->record_sets.empty());
  EXPECT_TRUE(port.calls.empty());
}

TEST(BundleRecordCollection, FilesRecordsUnderEveryBundleTheyBelongTo) {
  FakeRecordPort port;
  serve_orgs(port, {{"org", shared_child_org()}});
  // The name Missing matches no product and gets no record set. A's components and the shared
  // child's options and entry are filed under both bundles that use C.
  const auto result = collect_bundle_records(
      port, {"org", "Source", {"A", "B", "Missing"}, {}, {}, {{"9QLmodel", "Model"}}},
      NeverCancelled());
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->record_sets.size(), 2u);
  const BundleRecordSet& a = result->record_sets.at("A");
  const BundleRecordSet& b = result->record_sets.at("B");
  EXPECT_EQ(ids_of(a.groups), (std::vector<std::string>{"0PgA1"}));
  EXPECT_EQ(ids_of(a.components), (std::vector<std::string>{"0PcA1", "0PcA2", "0PcA3"}));
  // The repeated child is listed once; the child the org does not return is left out.
  EXPECT_EQ(ids_of(a.child_products), (std::vector<std::string>{"01tC"}));
  // In the order the query returned them.
  EXPECT_EQ(ids_of(a.selling_model_options), (std::vector<std::string>{"0iOC", "0iOA"}));
  EXPECT_EQ(ids_of(b.selling_model_options), (std::vector<std::string>{"0iOC"}));
  EXPECT_EQ(ids_of(b.price_book_entries), (std::vector<std::string>{"01uC"}));
  // Filed by the group it references, whatever model it belongs to.
  EXPECT_EQ(ids_of(a.constraint_rows), (std::vector<std::string>{"0cr1"}));
  EXPECT_TRUE(b.constraint_rows.empty());
  EXPECT_EQ(a.constraint_models.at("9QLmodel"), "Model");
  EXPECT_TRUE(result->ambiguities.empty());
  const std::vector<std::string> queries = port.queries();
  // The fourth query asks for both child ids, so 01tGone is asked for even though the org has no
  // record for it. The repeated C appears once in that query.
  ASSERT_EQ(queries.size(), 7u);
  EXPECT_EQ(queries[3], "SELECT Id, BasedOn.Code FROM Product2 WHERE Id IN ('01tC', '01tGone')");
}

TEST(BundleRecordCollection, AmbiguousNameKeepsTheLowerIdAndSaysSo) {
  FakeRecordPort port;
  OrgTables org;
  // The lower Id 01t1 is kept although the org returns it second. The message names the org label
  // passed in, Production, and the record count.
  org.products = {record(R"({"Id":"01t2","Name":"Kit A","Type":"Bundle"})"),
                  record(R"({"Id":"01t1","Name":"Kit A","Type":"Bundle"})")};
  serve_orgs(port, {{"org", org}});
  const auto result =
      collect_bundle_records(port, {"org", "Production", {"Kit A"}, {}, {}, {}}, NeverCancelled());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->record_sets.at("Kit A").product.at(0).value("Id", ""), "01t1");
  EXPECT_EQ(result->ambiguities.at("Kit A"),
            "Ambiguous product bundle name: Kit A (2 records in Production).");
  // Without constraint models no constraint-row query is sent.
  for (const std::string& query : port.queries()) {
    EXPECT_EQ(query.find("ExpressionSetConstraintObj"), std::string::npos) << query;
  }
}

TEST(BundleRecordCollection, NamesGoInChunksOfTwoHundred) {
  FakeRecordPort port;
  std::set<std::string> names;
  // A set sorts the 201 names, so Bundle 200 is last and falls alone into the second chunk. With
  // nothing served, no other query follows the two product queries.
  for (int i = 0; i < 201; ++i) {
    names.insert(fmt::format("Bundle {:03}", i));
  }
  collect_bundle_records(port, {"org", "Source", names, {}, {}, {}}, NeverCancelled());
  ASSERT_EQ(port.queries().size(), 2u);
  EXPECT_EQ(in_values(port.queries()[0]).size(), 200u);
  EXPECT_EQ(in_values(port.queries()[1]), (std::vector<std::string>{"Bundle 200"}));
}

TEST(BundleRecordCollection, SelectListsFollowTheSchema) {
  const std::vector<revenue_documents::BundleSchemaObject> schema{
      {"Product2", {"Description", "Name"}, {}, {}}, {"PricebookEntry", {"UnitPrice"}, {}, {}}};
  struct Case {
    std::string_view object;
    std::vector<std::string> extras;
    std::string_view expected;
  };
  // The select list is Id first, then the object's compared fields in schema order, then the
  // extras. An object missing from the schema gets only Id and the extras.
  const Case cases[] = {
      {"Product2", {"BasedOn.Code"}, "Id, Description, Name, BasedOn.Code"},
      {"PricebookEntry", {}, "Id, UnitPrice"},
      {"ProductComponentGroup", {"ParentGroup.Name"}, "Id, ParentGroup.Name"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(select_field_list(schema, c.object, c.extras), c.expected) << c.object;
  }
}

TEST(BundleRecordCollection, AFailedQueryEndsTheCollection) {
  FakeRecordPort port;
  port.on_query("FROM ProductComponentGroup",
                [](std::string_view, std::string_view) -> QueryAnswer {
                  return std::unexpected(failed("The org is unreachable."));
                });
  serve_orgs(port, {{"org", shared_child_org()}});
  const auto result =
      collect_bundle_records(port, {"org", "Source", {"A"}, {}, {}, {}}, NeverCancelled());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), failed("The org is unreachable."));
  // Only the product query and the failing group query were sent, and the port's error is returned
  // unchanged.
  EXPECT_EQ(port.queries().size(), 2u);
}

} // namespace
} // namespace quillmark::revenue_sync
