// The reads of a transfer: describes, reference data, and rows by natural key and by key value.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "bundle_transfer/record_lookups.h"
#include "bundle_transfer/reference_data.h"
#include "bundle_transfer/transfer_schemas.h"
#include "fake_record_port.h"

namespace quillmark::bundle_transfer {
namespace {

using testing::describe_of;
using testing::external_id_field;
using testing::FakeRecordPort;
using testing::plain_field;
using testing::reference_field;
using testing::ScriptedProbe;

// Parses a JSON array into rows shaped like a query answer.
std::vector<json::Json> rows_of(std::string_view text) {
  return json::Json::parse(text).get<std::vector<json::Json>>();
}

// Gives every bundle object a describe under the alias, each with the same extra fields.
void describe_everything(FakeRecordPort& port, const std::string& alias,
                         std::vector<cli::SObjectField> extra = {}) {
  for (const BundleObject object : kBundleObjects) {
    const std::string name(bundle_object_api_name(object));
    port.describes[alias][name] = describe_of(name, extra);
  }
}

TEST(ReferenceData, NamesToIdsWithTheFirstStandardPriceBook) {
  FakeRecordPort port;
  port.query_answer = [](std::string_view, std::string_view soql)
      -> std::expected<std::vector<json::Json>, record_port::RecordPortError> {
    if (soql.find("ProductRelationshipType") != std::string_view::npos) {
      // Relationship types: r1 loses to the later r2 under the same name, " r3 " and "  Spaced  "
      // are trimmed, and the blank name, the empty Id and the numeric name are all dropped.
      return rows_of(R"([{"Id":"r1","Name":"Bundle"},{"Id":"r2","Name":"Bundle"},
                         {"Id":" r3 ","Name":"  Spaced  "},{"Id":"r4","Name":"   "},
                         {"Id":"","Name":"NoId"},{"Id":"r5","Name":7}])");
    }
    if (soql.find("Pricebook2") != std::string_view::npos) {
      // Price books: the standard row with an empty Id is skipped, so p1 is the first usable
      // standard book even though p2 is standard too; p3, with no Name and a string IsStandard, is
      // not listed.
      return rows_of(R"([{"Id":"","Name":"Ghost","IsStandard":true},
                         {"Id":"p1","Name":"Standard","IsStandard":true},
                         {"Id":"p2","Name":"Other","IsStandard":true},
                         {"Id":"p3","IsStandard":"true"}])");
    }
    return std::vector<json::Json>{};
  };
  // One announcement is made per query, in the order the queries are sent.
  std::vector<std::string> progress;
  const auto data = load_target_reference_data(
      port, "tgt", "Target Org", [&](std::string_view text) { progress.emplace_back(text); },
      ScriptedProbe{});
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->relationship_types,
            (std::map<std::string, std::string>{{"Bundle", "r2"}, {"Spaced", "r3"}}));
  EXPECT_TRUE(data->selling_models.empty());
  EXPECT_EQ(data->standard_price_book_id, "p1");
  EXPECT_EQ(data->price_books,
            (std::map<std::string, std::string>{{"Other", "p2"}, {"Standard", "p1"}}));
  EXPECT_EQ(progress, (std::vector<std::string>{"ProductRelationshipType records of Target Org",
                                                "ProductSellingModel records of Target Org",
                                                "Pricebook2 records of Target Org"}));
  // The third query is the price-book one.
  EXPECT_EQ(port.queries[2].second, "SELECT Id, Name, IsStandard FROM Pricebook2");
}

TEST(ReferenceData, AFailingQueryEndsTheLoad) {
  FakeRecordPort port;
  port.query_answer = [&port](std::string_view, std::string_view)
      -> std::expected<std::vector<json::Json>, record_port::RecordPortError> {
    // The fake records a query before answering, so size 2 means the second query fails.
    if (port.queries.size() == 2) {
      return std::unexpected(record_port::RecordPortFailed{"Session expired."});
    }
    return std::vector<json::Json>{};
  };
  int calls = 0;
  const auto data = load_target_reference_data(
      port, "tgt", "T", [&](std::string_view) { ++calls; }, ScriptedProbe{});
  EXPECT_EQ(data, (std::unexpected(record_port::RecordPortError{
                      record_port::RecordPortFailed{"Session expired."}})));
  // Progress is announced before each query, so the failed second query was announced and no third
  // one was.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(port.queries.size(), 2U);
}

TEST(ObjectSchemas, TargetBeforeSourceAndKeyFieldsChosen) {
  FakeRecordPort port;
  describe_everything(port, "tgt", {external_id_field("TideloomExternalId__c")});
  describe_everything(port, "src", {external_id_field("Legacy__c")});
  port.describes["tgt"]["ProductClassification"] =
      describe_of("ProductClassification", {external_id_field("Legacy__c")});
  port.describes["src"].erase("PricebookEntry");
  std::vector<std::string> progress;
  const auto schemas = load_object_schemas(
      port, "src", "tgt", "Source", "Target",
      [&](std::string_view text) { progress.emplace_back(text); }, ScriptedProbe{});
  ASSERT_TRUE(schemas.has_value());
  // Six objects times two sides: the describes go object by object, target before source.
  EXPECT_EQ(port.log.size(), 12U);
  EXPECT_EQ(port.log[0], "describe tgt ProductClassification");
  EXPECT_EQ(port.log[1], "describe src ProductClassification");
  EXPECT_EQ(progress[0], "the ProductClassification schema of Target");
  EXPECT_EQ(progress[1], "the ProductClassification schema of Source");
  EXPECT_EQ(schemas->target.size(), 6U);
  // The source's missing PricebookEntry is only left out; on the target, the next test shows that
  // a missing object is an error.
  EXPECT_EQ(schemas->source.size(), 5U);
  // Where the target has the stamped field it is the external-ID key; ProductClassification's
  // target has only Legacy__c, which the source also has, so it is chosen as a matching field.
  std::map<std::string, TransferKeyField, std::less<>> expected{
      {"ProductClassification", {"Legacy__c", TransferKeyKind::MatchingField}},
      {"Product2", {"TideloomExternalId__c", TransferKeyKind::ExternalId}},
      {"ProductComponentGroup", {"TideloomExternalId__c", TransferKeyKind::ExternalId}},
      {"ProductRelatedComponent", {"TideloomExternalId__c", TransferKeyKind::ExternalId}},
  };
  // Selling-model options are matched by several fields together, so they have no key field;
  // price-book entries are missing from the source.
  EXPECT_EQ(schemas->key_fields, expected);
}

TEST(ObjectSchemas, FailuresEndTheLoad) {
  FakeRecordPort missing;
  describe_everything(missing, "tgt");
  describe_everything(missing, "src");
  missing.describes["tgt"].erase("ProductSellingModelOption");
  const auto failed = load_object_schemas(missing, "src", "tgt", "Source", "Target",
                                          ignore_progress, ScriptedProbe{});
  EXPECT_EQ(failed, (std::unexpected(record_port::RecordPortError{record_port::RecordPortFailed{
                        "The object ProductSellingModelOption does not exist in Target."}})));
  // With four objects described on both sides first, ProductSellingModelOption's target describe
  // is the ninth call, and the load stops right there.
  EXPECT_EQ(missing.log.size(), 9U);

  FakeRecordPort cancelled;
  describe_everything(cancelled, "tgt");
  describe_everything(cancelled, "src");
  // The second logged call is the source describe of the first object; the log then stays at two
  // entries.
  cancelled.describe_failure = {2, record_port::RecordPortCancelled{}};
  const auto stopped = load_object_schemas(cancelled, "src", "tgt", "Source", "Target",
                                           ignore_progress, ScriptedProbe{});
  EXPECT_EQ(stopped,
            (std::unexpected(record_port::RecordPortError{record_port::RecordPortCancelled{}})));
  EXPECT_EQ(cancelled.log.size(), 2U);
}

TransferRecord read_record(BundleRecordKey key, revenue_documents::FieldMap fields = {}) {
  TransferRecord record;
  record.key = std::move(key);
  record.fields = std::move(fields);
  return record;
}

TEST(NaturalKeyReads, QueriesAreChunkedAndSelectWhatTheSideKnows) {
  std::vector<TransferRecord> records;
  // 451 distinct names go out in 3 queries, with the names sorted: O'Brien (escaped) comes before
  // P000.
  for (int i = 0; i < 450; ++i) {
    records.push_back(read_record(ProductKey{fmt::format("P{:03}", i)}, {{"Family", "x"}}));
  }
  records.push_back(read_record(ProductKey{"O'Brien"}, {{"Colour__c", "red"}}));
  TransferSchemas schemas;
  schemas.target.emplace("Product2",
                         describe_of("Product2", {plain_field("Name"), plain_field("Family")}));
  schemas.key_fields.emplace("Product2", TransferKeyField{"TideloomExternalId__c"});
  FakeRecordPort port;
  const auto read = fetch_records_by_natural_key(port, "tgt", "Target", OrgSide::target, records,
                                                 schemas, ignore_progress, ScriptedProbe{});
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(port.queries.size(), 3U);
  // Only columns the target describe knows are selected, so Colour__c is dropped while Family and
  // the Name key column stay.
  EXPECT_EQ(port.queries[0].second.rfind("SELECT Id, Family, Name FROM Product2 WHERE Name IN "
                                         "('O\\'Brien', 'P000', ",
                                         0),
            0U)
      << port.queries[0].second;
  std::size_t values = 0;
  for (const auto& [alias, soql] : port.queries) {
    // Each value has one pair of quotes, and the escaped O'Brien adds a single stray quote that
    // the integer division discards.
    values += static_cast<std::size_t>(std::count(soql.begin(), soql.end(), '\'')) / 2;
  }
  EXPECT_EQ(values, 451U);
  EXPECT_NE(port.queries[2].second.find("'P449')"), std::string::npos);

  // The source side does not know Product2: only Id and the natural-key path columns go out.
  FakeRecordPort source_port;
  const auto source =
      fetch_records_by_natural_key(source_port, "src", "Source", OrgSide::source,
                                   {read_record(GroupKey{"Kit", "Parts"}, {{"Sequence", "1"}})},
                                   schemas, ignore_progress, ScriptedProbe{});
  ASSERT_TRUE(source.has_value());
  ASSERT_EQ(source_port.queries.size(), 1U);
  // With no describe for this object, Sequence is not selected; the query filters on the parent
  // product's name.
  EXPECT_EQ(source_port.queries[0].second,
            "SELECT Id, ParentProduct.Name FROM ProductComponentGroup WHERE ParentProduct.Name IN "
            "('Kit')");
}

TEST(NaturalKeyReads, RowsAreKeyedAndReadAsTheTargetHoldsThem) {
  TransferRecord component =
      read_record(RelatedComponentKey{"Kit", "Wheel", std::nullopt}, {{"Quantity", "2"}});
  component.references = {{"ParentProductId", ProductKey{"Kit"}},
                          {"ChildProductId", ProductKey{"Wheel"}}};
  component.lookups = {{"ProductRelationshipTypeId", RelationshipTypeLookup{"Bundle"}},
                       {"Unknown__c", SellingModelLookup{"Term"}}};
  TransferSchemas schemas;
  schemas.target.emplace(
      "ProductRelatedComponent",
      describe_of("ProductRelatedComponent",
                  {plain_field("Quantity"), reference_field("ParentProductId", "ParentProduct"),
                   reference_field("ChildProductId", "ChildProduct"),
                   reference_field("ProductRelationshipTypeId", "ProductRelationshipType")}));
  FakeRecordPort port;
  port.query_answer =
      [](std::string_view,
         std::string_view) -> std::expected<std::vector<json::Json>, record_port::RecordPortError> {
    // c1 and c4 share the key (Kit, Wheel) and are both kept, in row order; c2's classification
    // and group give the key (Kit, Frames, G); c3 has neither a child product nor a
    // classification, and the blank Id row is dropped, so two keys remain.
    return rows_of(R"([
      {"Id":"c1","Quantity":2,"ParentProductId":"k","ParentProduct":{"Name":"Kit","Id":"k"},
       "ChildProductId":"w","ChildProduct":{"Name":"Wheel","Id":"w"},
       "ProductRelationshipTypeId":"gone","ProductRelationshipType":null},
      {"Id":"c2","ParentProduct":{"Name":"Kit"},"ChildProduct":null,
       "ChildProductClassification":{"Code":"Frames"},"ProductComponentGroup":{"Name":"G"},
       "ProductRelationshipTypeId":"","ProductRelationshipType":null},
      {"Id":"c3","ParentProduct":{"Name":"Kit"},"ChildProduct":null,
       "ChildProductClassification":null},
      {"Id":"  ","ParentProduct":{"Name":"Kit"},"ChildProduct":{"Name":"Wheel"}},
      {"Id":"c4","ParentProduct":{"Name":"Kit"},"ChildProduct":{"Name":"Wheel"}}
    ])");
  };
  const auto read =
      fetch_records_by_natural_key(port, "tgt", "Target", OrgSide::target, {component}, schemas,
                                   ignore_progress, ScriptedProbe{});
  ASSERT_TRUE(read.has_value());
  // The columns are Id, the described plain fields, the key paths, the reference Id fields and
  // their relationship Id paths; the Unknown__c lookup is absent because the target describe lacks
  // it.
  EXPECT_EQ(port.queries[0].second,
            "SELECT Id, Quantity, ParentProduct.Name, ChildProduct.Name, "
            "ChildProductClassification.Code, ProductComponentGroup.Name, ChildProductId, "
            "ParentProductId, ProductRelationshipTypeId, ChildProduct.Id, ParentProduct.Id, "
            "ProductRelationshipType.Id FROM ProductRelatedComponent WHERE ParentProduct.Name IN "
            "('Kit')");
  const BundleRecordKey wheel = RelatedComponentKey{"Kit", "Wheel", std::nullopt};
  ASSERT_EQ(read->size(), 2U);
  ASSERT_EQ(read->at(wheel).size(), 2U);
  const OrgRecord& first = read->at(wheel)[0];
  EXPECT_EQ(first.id, "c1");
  // The numeric Quantity reads as the text "2", and reference Ids are kept apart from the plain
  // values.
  EXPECT_EQ(first.values, (std::map<std::string, std::string>{{"Quantity", "2"}}));
  EXPECT_EQ(first.reference_ids,
            (std::map<std::string, std::string>{{"ChildProductId", "w"},
                                                {"ParentProductId", "k"},
                                                {"ProductRelationshipTypeId", "gone"}}));
  // A reference Id whose relationship came back null is dangling.
  EXPECT_EQ(first.dangling_references, (std::vector<std::string>{"ProductRelationshipTypeId"}));
  const OrgRecord& classified = read->at(RelatedComponentKey{"Kit", "Frames", "G"})[0];
  EXPECT_EQ(classified.id, "c2");
  // An empty reference Id is not dangling.
  EXPECT_TRUE(classified.dangling_references.empty());
}

TEST(KeyValueReads, RowsAreFiledUnderTheirScalarKeyValue) {
  TransferSchemas schemas;
  schemas.target.emplace(
      "Product2",
      describe_of("Product2", {plain_field("Family"), external_id_field("TideloomExternalId__c")}));
  schemas.target.emplace("ProductComponentGroup", describe_of("ProductComponentGroup", {}));
  schemas.key_fields.emplace("Product2", TransferKeyField{"TideloomExternalId__c"});
  schemas.key_fields.emplace("ProductComponentGroup", TransferKeyField{"TideloomExternalId__c"});
  const std::vector<TransferRecord> records = {read_record(ProductKey{"Kit"}, {{"Family", "x"}}),
                                               read_record(GroupKey{"Kit", "G"})};
  FakeRecordPort port;
  port.query_answer =
      [](std::string_view,
         std::string_view) -> std::expected<std::vector<json::Json>, record_port::RecordPortError> {
    // The numeric key 42 is filed as "42", the null key row is dropped, and " K " keeps its
    // spaces, unlike the trimmed reference-data names.
    return rows_of(R"([{"Id":"t1","TideloomExternalId__c":42,"Family":"x"},
                       {"Id":"t2","TideloomExternalId__c":null},
                       {"Id":"t3","TideloomExternalId__c":" K "}])");
  };
  std::vector<std::string> progress;
  const auto read = fetch_target_records_by_key(
      port, "tgt", "Target", records, schemas,
      {{BundleObject::Product2, {"42", " K "}}, {BundleObject::ProductComponentGroup, {"G1"}}},
      [&](std::string_view text) { progress.emplace_back(text); }, ScriptedProbe{});
  ASSERT_TRUE(read.has_value());
  // The group's describe lacks the key field: announced, not queried.
  EXPECT_EQ(progress, (std::vector<std::string>{"Product2 records of Target by key",
                                                "ProductComponentGroup records of Target by key"}));
  ASSERT_EQ(port.queries.size(), 1U);
  EXPECT_EQ(port.queries[0].second,
            "SELECT Id, TideloomExternalId__c, Family FROM Product2 WHERE TideloomExternalId__c IN "
            "(' K ', '42')");
  ASSERT_EQ(read->size(), 2U);
  const auto& numeric = read->at(KeyValueSlot{"Product2", "TideloomExternalId__c", "42"});
  ASSERT_EQ(numeric.size(), 1U);
  EXPECT_EQ(numeric[0].key_value, "42");
  EXPECT_EQ(numeric[0].values, (std::map<std::string, std::string>{{"Family", "x"}}));
  EXPECT_TRUE(read->contains(KeyValueSlot{"Product2", "TideloomExternalId__c", " K "}));
}

} // namespace
} // namespace quillmark::bundle_transfer
