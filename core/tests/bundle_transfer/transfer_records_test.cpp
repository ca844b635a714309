// Transfer records from bundle documents: keys, references, depths, sharing and order.
#include <gtest/gtest.h>

#include "bundle_transfer/transfer_records.h"
#include "revenue_documents/product_bundle_document.h"

namespace quillmark::bundle_transfer {
namespace {

using revenue_documents::BundleClassification;
using revenue_documents::ProductBundleDocument;

std::string document_text(const ProductBundleDocument& document) {
  return revenue_documents::write_product_bundle_document(document);
}

const TransferRecord* find_record(const TransferRecords& built, const BundleRecordKey& key) {
  for (const TransferRecord& record : built.records) {
    if (record.key == key) {
      return &record;
    }
  }
  return nullptr;
}

TEST(TransferRecords, ClassificationDepthsFollowParentChains) {
  struct Case {
    std::vector<std::pair<std::string, std::optional<std::string>>> classifications;
    std::map<std::string, std::uint64_t> depths;
  };
  const Case cases[] = {
      {{{"C", "B"}, {"A", std::nullopt}, {"B", "A"}}, {{"A", 0}, {"B", 1}, {"C", 2}}},
      {{{"A", "B"}, {"B", "A"}}, {{"A", 2}, {"B", 2}}},
      {{{"A", "A"}}, {{"A", 1}}},
      {{{"A", "Elsewhere"}}, {{"A", 1}}},
  };
  for (const Case& c : cases) {
    ProductBundleDocument document;
    for (const auto& [code, parent] : c.classifications) {
      document.classifications.push_back(BundleClassification{code, parent, {}});
    }
    const TransferRecords built = build_transfer_records({{"Kit", document_text(document)}});
    std::vector<std::string> order;
    for (const TransferRecord& record : built.records) {
      if (const auto* key = std::get_if<ClassificationKey>(&record.key)) {
        order.push_back(key->code);
        EXPECT_EQ(record.depth, c.depths.at(key->code)) << key->code;
      }
    }
    ASSERT_EQ(order.size(), c.depths.size());
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end(), [&](const auto& a, const auto& b) {
      return c.depths.at(a) < c.depths.at(b) || (c.depths.at(a) == c.depths.at(b) && a < b);
    }));
  }
  ProductBundleDocument orphan;
  orphan.classifications.push_back(BundleClassification{"A", "Elsewhere", {}});
  const TransferRecords built = build_transfer_records({{"Kit", document_text(orphan)}});
  const TransferRecord* record = find_record(built, ClassificationKey{"A"});
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->references, (std::vector<RecordReference>{{"ParentProductClassificationId",
                                                               ClassificationKey{"Elsewhere"}}}));
}

TEST(TransferRecords, EveryRowKindGetsItsKeyReferencesAndLookupsInWriteOrder) {
  ProductBundleDocument document;
  document.product = {"Frames", {{"Family", "Bikes"}}};
  document.classifications.push_back({"Frames", std::nullopt, {}});
  document.child_products.push_back({"Wheel", std::nullopt, {{"Family", "Parts"}}, false});
  document.groups.push_back({"Parts", std::nullopt, {}});
  document.groups.push_back({"Spokes", "Parts", {}});
  document.components.push_back({revenue_documents::ChildProduct{"Wheel"},
                                 "Spokes",
                                 "Bundle",
                                 std::nullopt,
                                 "Term",
                                 {{"Quantity", "2"}}});
  document.components.push_back({revenue_documents::ChildClassification{"Frames"},
                                 std::nullopt,
                                 std::nullopt,
                                 std::nullopt,
                                 std::nullopt,
                                 {}});
  document.selling_model_options.push_back({"Kit", "Term", {}});
  document.price_book_entries.push_back({"Kit", "Standard", "Term", "EUR", {}, true});
  document.price_book_entries.push_back({"Wheel", "Retail", std::nullopt, std::nullopt, {}, false});

  const TransferRecords built = build_transfer_records({{"Kit", document_text(document)}});
  EXPECT_TRUE(built.unreadable.empty());
  std::vector<BundleRecordKey> keys;
  for (const TransferRecord& record : built.records) {
    keys.push_back(record.key);
    EXPECT_EQ(record.bundles, std::set<std::string>{"Kit"});
  }
  const std::vector<BundleRecordKey> expected_keys = {
      ClassificationKey{"Frames"},
      ProductKey{"Kit"},
      ProductKey{"Wheel"},
      GroupKey{"Kit", "Parts"},
      GroupKey{"Kit", "Spokes"},
      RelatedComponentKey{"Kit", "Frames", std::nullopt},
      RelatedComponentKey{"Kit", "Wheel", "Spokes"},
      SellingModelOptionKey{"Kit", "Term"},
      PriceBookEntryKey{"Kit", "Standard", "Term", "EUR"},
      PriceBookEntryKey{"Wheel", "Retail", std::nullopt, std::nullopt},
  };
  EXPECT_EQ(keys, expected_keys);

  const TransferRecord* product = find_record(built, ProductKey{"Kit"});
  ASSERT_NE(product, nullptr);
  EXPECT_EQ(product->references,
            (std::vector<RecordReference>{{"BasedOnId", ClassificationKey{"Frames"}}}));
  EXPECT_EQ(product->fields, (revenue_documents::FieldMap{{"Family", "Bikes"}}));

  const TransferRecord* spokes = find_record(built, GroupKey{"Kit", "Spokes"});
  ASSERT_NE(spokes, nullptr);
  EXPECT_EQ(spokes->depth, 1U);
  EXPECT_EQ(spokes->references,
            (std::vector<RecordReference>{{"ParentProductId", ProductKey{"Kit"}},
                                          {"ParentGroupId", GroupKey{"Kit", "Parts"}}}));

  const TransferRecord* wheel = find_record(built, RelatedComponentKey{"Kit", "Wheel", "Spokes"});
  ASSERT_NE(wheel, nullptr);
  EXPECT_EQ(wheel->references,
            (std::vector<RecordReference>{{"ParentProductId", ProductKey{"Kit"}},
                                          {"ChildProductId", ProductKey{"Wheel"}},
                                          {"ProductComponentGroupId", GroupKey{"Kit", "Spokes"}}}));
  EXPECT_EQ(wheel->lookups, (std::vector<ReferenceLookup>{
                                {"ProductRelationshipTypeId", RelationshipTypeLookup{"Bundle"}},
                                {"ChildSellingModelId", SellingModelLookup{"Term"}}}));

  const TransferRecord* frames =
      find_record(built, RelatedComponentKey{"Kit", "Frames", std::nullopt});
  ASSERT_NE(frames, nullptr);
  EXPECT_EQ(frames->references,
            (std::vector<RecordReference>{
                {"ParentProductId", ProductKey{"Kit"}},
                {"ChildProductClassificationId", ClassificationKey{"Frames"}}}));

  const TransferRecord* standard =
      find_record(built, PriceBookEntryKey{"Kit", "Standard", "Term", "EUR"});
  ASSERT_NE(standard, nullptr);
  EXPECT_EQ(standard->lookups,
            (std::vector<ReferenceLookup>{{"Pricebook2Id", PriceBookLookup{"Standard", true}},
                                          {"ProductSellingModelId", SellingModelLookup{"Term"}}}));
}

TEST(TransferRecords, SharedRecordsAreOneRecordDefinedByTheRightElement) {
  ProductBundleDocument alpha;
  alpha.product = {std::nullopt, {{"Family", "A"}}};
  alpha.child_products.push_back({"Pump", "FromAlpha", {{"Family", "child of A"}}, true});
  alpha.child_products.push_back({"Valve", std::nullopt, {{"Family", "valve of A"}}, false});
  // Same key twice: a product child and a classification child of one text, no group.
  alpha.components.push_back({revenue_documents::ChildProduct{"Valve"},
                              std::nullopt,
                              std::nullopt,
                              std::nullopt,
                              std::nullopt,
                              {}});
  alpha.components.push_back({revenue_documents::ChildClassification{"Valve"},
                              std::nullopt,
                              std::nullopt,
                              std::nullopt,
                              std::nullopt,
                              {{"Note", "second"}}});
  ProductBundleDocument beta;
  beta.child_products.push_back({"Valve", std::nullopt, {{"Family", "valve of B"}}, false});
  ProductBundleDocument pump;
  pump.product = {"OwnClass", {{"Family", "Pump itself"}}};

  const TransferRecords built = build_transfer_records({{"Alpha", document_text(alpha)},
                                                        {"Beta", document_text(beta)},
                                                        {"Pump", document_text(pump)}});
  const TransferRecord* pump_record = find_record(built, ProductKey{"Pump"});
  ASSERT_NE(pump_record, nullptr);
  EXPECT_EQ(pump_record->bundles, (std::set<std::string>{"Alpha", "Pump"}));
  EXPECT_EQ(pump_record->fields, (revenue_documents::FieldMap{{"Family", "Pump itself"}}));
  EXPECT_EQ(pump_record->references,
            (std::vector<RecordReference>{{"BasedOnId", ClassificationKey{"OwnClass"}}}));

  const TransferRecord* valve = find_record(built, ProductKey{"Valve"});
  ASSERT_NE(valve, nullptr);
  EXPECT_EQ(valve->bundles, (std::set<std::string>{"Alpha", "Beta"}));
  EXPECT_EQ(valve->fields, (revenue_documents::FieldMap{{"Family", "valve of A"}}));

  const TransferRecord* component =
      find_record(built, RelatedComponentKey{"Alpha", "Valve", std::nullopt});
  ASSERT_NE(component, nullptr);
  EXPECT_TRUE(component->fields.empty());
  EXPECT_EQ(component->references[1].field, "ChildProductId");
}

TEST(TransferRecords, UnreadableDocumentsAreListedAndTheOthersBuilt) {
  EXPECT_TRUE(build_transfer_records({}).records.empty());
  EXPECT_TRUE(build_transfer_records({}).unreadable.empty());

  const ProductBundleDocument empty;
  const TransferRecords built = build_transfer_records(
      {{"A", document_text(empty)}, {"B", "<ProductBundle"}, {"C", document_text(empty)}});
  ASSERT_EQ(built.unreadable.size(), 1U);
  EXPECT_EQ(built.unreadable[0].bundle, "B");
  EXPECT_FALSE(built.unreadable[0].message.empty());
  ASSERT_EQ(built.records.size(), 2U);
  EXPECT_EQ(built.records[0].key, BundleRecordKey{ProductKey{"A"}});
  EXPECT_EQ(built.records[1].key, BundleRecordKey{ProductKey{"C"}});
}

TEST(TransferRecords, KeysOrderByObjectThenFieldsWithAbsentFirst) {
  EXPECT_LT(BundleRecordKey{ClassificationKey{"z"}}, BundleRecordKey{ProductKey{"a"}});
  EXPECT_LT(BundleRecordKey{(RelatedComponentKey{"P", "C", std::nullopt})},
            BundleRecordKey{(RelatedComponentKey{"P", "C", ""})});
  EXPECT_LT(BundleRecordKey{ProductKey{"Z"}}, BundleRecordKey{ProductKey{"a"}});
  EXPECT_EQ(first_key_text(PriceBookEntryKey{"Kit", "Std", std::nullopt, std::nullopt}), "Kit");
  EXPECT_EQ(bundle_object_api_name(key_object(SellingModelOptionKey{"a", "b"})),
            "ProductSellingModelOption");
}

} // namespace
} // namespace quillmark::bundle_transfer
