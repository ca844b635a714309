// Record payloads and the per-bundle report line.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bundle_transfer/record_payloads.h"
#include "bundle_transfer/transfer_report.h"
#include "fake_record_port.h"
#include "revenue_documents/product_bundle_document.h"

namespace quillmark::bundle_transfer {
namespace {

using testing::describe_of;
using testing::external_id_field;
using testing::plain_field;

// Builds one ProductComponentGroup record keyed (Kit, Spokes) whose target describe carries the
// external-ID field registered as its key field; the record references the Kit product and the
// Parts group, and its source row has a full-length Id so that stamping applies.
struct PayloadFixture {
  PayloadFixture() {
    schemas.target.emplace(
        "ProductComponentGroup",
        describe_of("ProductComponentGroup", {external_id_field("TideloomExternalId__c")}));
    schemas.key_fields.emplace("ProductComponentGroup", TransferKeyField{"TideloomExternalId__c"});
    record.key = GroupKey{"Kit", "Spokes"};
    // ParentProductId also appears as a plain field, so the tests can see whether a resolved
    // reference replaces the document value.
    record.fields = {{"Sequence", "12.50"}, {"ParentProductId", "from the document"}};
    record.references = {{"ParentProductId", ProductKey{"Kit"}},
                         {"ParentGroupId", GroupKey{"Kit", "Parts"}}};
    // A full-length source Id; the stamped key value is derived from this Id.
    source[record.key] = {OrgRecord{.id = "01t000000000001AAA"}};
  }

  // Runs the payload builder against the fixture's current maps, so each test can change one map
  // and compare the dumped JSON text.
  std::string payload(const std::optional<std::string>& target_id,
                      const revenue_documents::FieldMap& fields) const {
    return build_record_payloads(record, fields, target_id, target_ids, reference_data, schemas,
                                 source)
        .dump();
  }

  TransferSchemas schemas;
  TransferRecord record;
  RecordsByNaturalKey source;
  // Only the Kit product has a target Id at first, so ParentGroupId (pointing at the Parts group)
  // cannot resolve.
  TargetIds target_ids{{ProductKey{"Kit"}, "01t-new"}};
  TransferReferenceData reference_data;
};

TEST(RecordPayloads, CreatesResolveReferencesAndUpdatesDoNot) {
  PayloadFixture f;
  // On a create, ParentProductId takes the target Id 01t-new and the unresolved ParentGroupId is
  // left out entirely.
  EXPECT_EQ(f.payload(std::nullopt, f.record.fields),
            R"({"attributes":{"type":"ProductComponentGroup"},"ParentProductId":"01t-new",)"
            R"("Sequence":"12.50","TideloomExternalId__c":"AAA100000000000t10"})");
  // With no target Ids, the Kit reference is unresolved and the document's own ParentProductId
  // value goes out unchanged.
  f.target_ids.clear();
  EXPECT_EQ(f.payload(std::nullopt, f.record.fields),
            R"({"attributes":{"type":"ProductComponentGroup"},)"
            R"("ParentProductId":"from the document","Sequence":"12.50",)"
            R"("TideloomExternalId__c":"AAA100000000000t10"})");
  // Both references are now resolvable, yet the update below carries only the given fields plus id
  // and the stamp.
  f.target_ids = {{ProductKey{"Kit"}, "01t-new"}, {GroupKey{"Kit", "Parts"}, "0Zx"}};
  EXPECT_EQ(f.payload("0Zy", {{"Sequence", "3"}}),
            R"({"attributes":{"type":"ProductComponentGroup"},"id":"0Zy","Sequence":"3",)"
            R"("TideloomExternalId__c":"AAA100000000000t10"})");
}

// Each case removes one condition for stamping, and the update payload then holds only its id.
TEST(RecordPayloads, StampingNeedsTheExternalIdFieldAndALongSourceId) {
  struct Case {
    std::string_view name;
    void (*change)(PayloadFixture&);
  };
  const Case cases[] = {
      {"short source id", [](PayloadFixture& f) { f.source[f.record.key][0].id = "01t0001"; }},
      {"no source row", [](PayloadFixture& f) { f.source.clear(); }},
      {"matching field",
       [](PayloadFixture& f) {
         // A matching-field key is never stamped.
         f.schemas.key_fields["ProductComponentGroup"].kind = TransferKeyKind::MatchingField;
       }},
      {"target lacks the field",
       [](PayloadFixture& f) {
         f.schemas.target["ProductComponentGroup"] = describe_of("ProductComponentGroup", {});
       }},
  };
  // A fresh fixture per case keeps each change from leaking into the next case.
  for (const Case& c : cases) {
    PayloadFixture f;
    c.change(f);
    EXPECT_EQ(f.payload("0Zy", {}), R"({"attributes":{"type":"ProductComponentGroup"},"id":"0Zy"})")
        << c.name;
  }
  // A price-book entry whose Pricebook2Id lookup resolves only to the standard price-book Id: the
  // named book's Id 01s-named is ignored, and the field is left out until standard_price_book_id
  // is set.
  PayloadFixture entry;
  entry.record = TransferRecord{};
  entry.record.key = PriceBookEntryKey{"Kit", "Standard", std::nullopt, std::nullopt};
  entry.record.lookups = {{"Pricebook2Id", PriceBookLookup{"Standard", true}}};
  entry.reference_data.price_books = {{"Standard", "01s-named"}};
  EXPECT_EQ(entry.payload(std::nullopt, {}), R"({"attributes":{"type":"PricebookEntry"}})");
  entry.reference_data.standard_price_book_id = "01s-std";
  EXPECT_EQ(entry.payload(std::nullopt, {}),
            R"({"attributes":{"type":"PricebookEntry"},"Pricebook2Id":"01s-std"})");
}

// Every object keeps its key on the external-ID field in the target.
TransferSchemas stamped_schemas() {
  TransferSchemas schemas;
  // Each bundle object gets a target describe and an external-ID key field, so report lines carry
  // no "keys not stamped" note unless a test overrides an object.
  for (const BundleObject object : kBundleObjects) {
    const std::string name(bundle_object_api_name(object));
    schemas.target.emplace(name, describe_of(name, {external_id_field("TideloomExternalId__c")}));
    schemas.key_fields.emplace(name, TransferKeyField{"TideloomExternalId__c"});
  }
  return schemas;
}

// Only the key and the bundles are set; the bundles decide which report rows count the record.
TransferRecord report_record(BundleRecordKey key, std::set<std::string> bundles) {
  TransferRecord record;
  record.key = std::move(key);
  record.bundles = std::move(bundles);
  return record;
}

std::string message_of(const BundleDocuments& documents, const std::vector<TransferRecord>& records,
                       const TransferSchemas& schemas, const TransferBookkeeping& bookkeeping,
                       const std::string& bundle) {
  BundleTransferRows rows;
  // A fresh rows map holds only the rows this summary writes.
  summarize_bundle_transfer(documents, records, schemas, bookkeeping, rows);
  return rows.at(bundle).message;
}

TEST(TransferReport, CountsAndTheRestCallsAlwaysShow) {
  const std::string empty_document =
      revenue_documents::write_product_bundle_document(revenue_documents::ProductBundleDocument{});
  // Both documents are empty, so the message has no document-derived notes.
  const BundleDocuments documents = {{"Kit", empty_document}, {"Other", empty_document}};
  std::vector<TransferRecord> records = {report_record(ProductKey{"A"}, {"Kit"}),
                                         report_record(ProductKey{"B"}, {"Kit"}),
                                         report_record(ProductKey{"Kit"}, {"Kit", "Other"}),
                                         report_record(GroupKey{"Kit", "G"}, {"Kit"})};
  TransferBookkeeping bookkeeping;
  for (const char* name : {"A", "B", "Kit"}) {
    bookkeeping.outcomes[ProductKey{name}] = RecordCreated{};
  }
  bookkeeping.outcomes[GroupKey{"Kit", "G"}] = RecordUnchanged{};
  // The REST-call count appears in the message even though nothing failed.
  bookkeeping.rest_calls = 2;
  BundleTransferRows rows;
  // A row already present for a bundle is left untouched by the summary.
  rows.emplace("Other", BundleTransferRow{"Other", "kept", false});
  summarize_bundle_transfer(documents, records, stamped_schemas(), bookkeeping, rows);
  // Parts of the message are joined with a middle dot, and ok is true because no record failed.
  EXPECT_EQ(rows.at("Kit"), (BundleTransferRow{"Kit",
                                               "Product2: 3 created \u00b7 ProductComponentGroup: "
                                               "1 unchanged \u00b7 REST calls in this transfer: 2",
                                               true}));
  EXPECT_EQ(rows.at("Other").message, "kept");
}

TEST(TransferReport, FailuresNotesAndDocumentParts) {
  revenue_documents::ProductBundleDocument document;
  // The schema object's two field lists both surface as "fields left out: Product2.Colour__c,
  // Product2.Size__c" in the message.
  document.schema_objects.push_back({"Product2", {}, {"Colour__c"}, {"Size__c"}});
  document.child_products.push_back({"Pump", std::nullopt, {}, true});
  document.child_products.push_back({"Seal", std::nullopt, {}, true});
  const BundleDocuments documents = {
      {"Kit", revenue_documents::write_product_bundle_document(document)}};

  std::vector<TransferRecord> records;
  TransferBookkeeping bookkeeping;
  // P00 to P10 fail and P11 gets no outcome, yet the count reads 12, so a record without an
  // outcome is counted as failed; the list names the first ten and folds the rest into "(and 2
  // more)".
  for (int i = 0; i < 12; ++i) {
    records.push_back(report_record(ProductKey{fmt::format("P{:02}", i)}, {"Kit"}));
    if (i != 11) {
      bookkeeping.outcomes[records.back().key] = RecordFailed{"DUPLICATE_VALUE: taken"};
    }
  }
  records.push_back(report_record(RelatedComponentKey{"Kit", "W", std::nullopt}, {"Kit"}));
  records.push_back(report_record(RelatedComponentKey{"Kit", "V", std::nullopt}, {"Kit"}));
  // Both components share the same notes, which the message merges into one entry "on 2 records".
  for (const auto& key : {records[12].key, records[13].key}) {
    bookkeeping.outcomes[key] = RecordUpdated{};
    bookkeeping.link_notes[key] = LinkNotes{{"ChildProductId"}, {"ProductRelationshipTypeId"}};
    bookkeeping.fields_left_out[key] = {"Quantity"};
  }
  bookkeeping.rest_calls = 5;

  TransferSchemas schemas = stamped_schemas();
  // Product2's target lacks the external-ID field, giving the "keys not stamped" note;
  // ProductClassification's matching-field key gives "matched by Legacy__c".
  schemas.target["Product2"] = describe_of("Product2", {});
  schemas.key_fields["ProductClassification"] = {"Legacy__c", TransferKeyKind::MatchingField};
  schemas.target["ProductClassification"] =
      describe_of("ProductClassification", {external_id_field("Legacy__c")});

  EXPECT_EQ(
      message_of(documents, records, schemas, bookkeeping, "Kit"),
      "ProductRelatedComponent: 2 updated \u00b7 failed 12: Product2 P00 (DUPLICATE_VALUE: "
      "taken), Product2 P01 (DUPLICATE_VALUE: taken), Product2 P02 (DUPLICATE_VALUE: taken), "
      "Product2 P03 (DUPLICATE_VALUE: taken), Product2 P04 (DUPLICATE_VALUE: taken), Product2 "
      "P05 (DUPLICATE_VALUE: taken), Product2 P06 (DUPLICATE_VALUE: taken), Product2 P07 "
      "(DUPLICATE_VALUE: taken), Product2 P08 (DUPLICATE_VALUE: taken), Product2 P09 "
      "(DUPLICATE_VALUE: taken) (and 2 more) \u00b7 REST calls in this transfer: 5 \u00b7 keys "
      "not stamped: TideloomExternalId__c is absent on Product2 \u00b7 matched by Legacy__c on "
      "ProductClassification \u00b7 fields left out (not updateable): "
      "ProductRelatedComponent.Quantity \u00b7 links repointed: "
      "ProductRelatedComponent.ChildProductId on 2 records \u00b7 links left out (unresolved): "
      "ProductRelatedComponent.ProductRelationshipTypeId \u00b7 fields left out: "
      "Product2.Colour__c, Product2.Size__c \u00b7 child bundles transferred as plain products: "
      "Pump, Seal");

  BundleTransferRows rows;
  summarize_bundle_transfer(documents, records, schemas, bookkeeping, rows);
  // Any failure makes the bundle's row not ok.
  EXPECT_FALSE(rows.at("Kit").ok);
}

} // namespace
} // namespace quillmark::bundle_transfer
