// Key labels, steps, unmet dependencies, select lists and the key index.
#include <gtest/gtest.h>

#include "bundle_transfer/transfer_steps.h"

namespace quillmark::bundle_transfer {
namespace {

TransferRecord step_record(BundleRecordKey key, std::uint64_t depth = 0) {
  TransferRecord record;
  record.key = std::move(key);
  record.depth = depth;
  return record;
}

OrgRecord org_row(std::string id, std::optional<std::string> key_value = std::nullopt) {
  OrgRecord record;
  record.id = std::move(id);
  record.key_value = std::move(key_value);
  return record;
}

TEST(TransferSteps, KeyLabelsAndMissingDependencyTexts) {
  struct Case {
    UnmetDependency dependency;
    std::string_view text;
  };
  const Case cases[] = {
      {BundleRecordKey{ClassificationKey{"Frames"}},
       "ProductClassification Frames was not created"},
      {BundleRecordKey{ProductKey{"Bike"}}, "Product2 Bike was not created"},
      {BundleRecordKey{GroupKey{"Bike", "Parts"}},
       "ProductComponentGroup Parts of Bike was not created"},
      {BundleRecordKey{RelatedComponentKey{"Bike", "Wheel", "Parts"}},
       "ProductRelatedComponent Wheel in group Parts of Bike was not created"},
      {BundleRecordKey{RelatedComponentKey{"Bike", "Wheel", std::nullopt}},
       "ProductRelatedComponent Wheel of Bike was not created"},
      {BundleRecordKey{SellingModelOptionKey{"Bike", "Term"}},
       "ProductSellingModelOption Bike / Term was not created"},
      {BundleRecordKey{PriceBookEntryKey{"Bike", "Retail", "Term", "EUR"}},
       "PricebookEntry Bike in Retail was not created"},
      {LookupTarget{RelationshipTypeLookup{"Bundle"}},
       "no product relationship type named Bundle in the target"},
      {LookupTarget{SellingModelLookup{"Term"}},
       "no product selling model named Term in the target"},
      {LookupTarget{PriceBookLookup{"Standard", true}}, "the target has no standard price book"},
      {LookupTarget{PriceBookLookup{"Retail", false}}, "no price book named Retail in the target"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe_missing_dependency(c.dependency), c.text);
  }
}

TEST(TransferSteps, StepsGoByObjectThenDepthKeepingListOrder) {
  const std::vector<TransferRecord> records = {
      step_record(ProductKey{"P"}, 0), step_record(ClassificationKey{"B"}, 1),
      step_record(GroupKey{"P", "G"}, 0), step_record(ClassificationKey{"A"}, 0),
      step_record(ClassificationKey{"C"}, 0)};
  const std::vector<TransferStep> steps = group_transfer_steps(records);
  std::vector<std::tuple<BundleObject, std::uint64_t, std::vector<const TransferRecord*>>> seen;
  for (const TransferStep& step : steps) {
    std::vector<const TransferRecord*> members;
    for (const TransferRecord& record : step.records) {
      members.push_back(&record);
    }
    seen.emplace_back(step.object, step.depth, members);
  }
  using Step = std::tuple<BundleObject, std::uint64_t, std::vector<const TransferRecord*>>;
  EXPECT_EQ(seen,
            (std::vector<Step>{{BundleObject::ProductClassification, 0, {&records[3], &records[4]}},
                               {BundleObject::ProductClassification, 1, {&records[1]}},
                               {BundleObject::Product2, 0, {&records[0]}},
                               {BundleObject::ProductComponentGroup, 0, {&records[2]}}}));
}

TEST(TransferSteps, UnmetDependenciesReferencesFirstThenLookups) {
  TransferRecord record = step_record(PriceBookEntryKey{"P", "Std", std::nullopt, std::nullopt});
  record.references.push_back({"Product2Id", ProductKey{"P"}});
  record.lookups.push_back({"Pricebook2Id", PriceBookLookup{"Std", true}});

  TransferReferenceData data;
  data.price_books = {{"Std", "01s-named"}};
  TargetIds ids;
  EXPECT_EQ(find_unmet_dependency(record, ids, data),
            (UnmetDependency{BundleRecordKey{ProductKey{"P"}}}));
  ids[ProductKey{"P"}] = "01t-P";
  // The standard price book is meant: a price book of that name does not stand in for it.
  EXPECT_EQ(find_unmet_dependency(record, ids, data),
            (UnmetDependency{LookupTarget{PriceBookLookup{"Std", true}}}));
  data.standard_price_book_id = "01s-standard";
  EXPECT_EQ(find_unmet_dependency(record, ids, data), std::nullopt);
  record.lookups.push_back({"ProductSellingModelId", SellingModelLookup{"term"}});
  data.selling_models = {{"Term", "0jP"}};
  EXPECT_EQ(find_unmet_dependency(record, ids, data),
            (UnmetDependency{LookupTarget{SellingModelLookup{"term"}}}));
}

TEST(TransferSteps, ReadListsFromTheRecords) {
  TransferRecord group = step_record(GroupKey{"Kit", "Parts"});
  group.references = {{"ParentProductId", ProductKey{"Kit"}},
                      {"ParentGroupId", GroupKey{"Kit", "Top"}}};
  TransferRecord component = step_record(RelatedComponentKey{"Bike", "Wheel", std::nullopt});
  component.references = {{"ParentProductId", ProductKey{"Bike"}}};
  component.lookups = {{"ProductRelationshipTypeId", RelationshipTypeLookup{"Bundle"}}};
  const std::vector<TransferRecord> records = {step_record(ProductKey{"Kit"}),
                                               step_record(ProductKey{"Bike"}), group,
                                               step_record(GroupKey{"Bike", "Parts"}), component};

  using Values = std::vector<std::pair<BundleObject, std::vector<std::string>>>;
  EXPECT_EQ(collect_key_values_by_object(records),
            (Values{{BundleObject::Product2, {"Bike", "Kit"}},
                    {BundleObject::ProductComponentGroup, {"Bike", "Kit"}},
                    {BundleObject::ProductRelatedComponent, {"Bike"}}}));
  EXPECT_EQ(reference_fields_of_kind(records, BundleObject::ProductComponentGroup),
            (std::vector<std::string>{"ParentGroupId", "ParentProductId"}));
  EXPECT_EQ(reference_fields_of_kind(records, BundleObject::ProductRelatedComponent),
            (std::vector<std::string>{"ParentProductId", "ProductRelationshipTypeId"}));

  std::vector<std::string> select = {"Id", "ParentProductId"};
  add_reference_select_fields(select, {{"ParentProductId", "ParentProduct"},
                                       {"ParentGroupId", "ParentGroup"},
                                       {"ParentGroupId", "ParentGroup"}});
  EXPECT_EQ(select, (std::vector<std::string>{"Id", "ParentProductId", "ParentProduct.Id",
                                              "ParentGroupId", "ParentGroup.Id"}));
}

TEST(TransferSteps, SourceKeyValuesAndTheTargetIndex) {
  TransferSchemas schemas;
  schemas.key_fields.emplace("Product2", TransferKeyField{"TideloomExternalId__c"});
  RecordsByNaturalKey source;
  source[ProductKey{"Kit"}] = {org_row("01t000000000001AAA", " KEY-1 ")};
  source[ProductKey{"Blank"}] = {org_row("01t000000000002", "  ")};
  source[GroupKey{"Kit", "G"}] = {org_row("0Ab000000000001AAA", "G-1")};
  EXPECT_EQ(collect_source_key_values(schemas, source),
            (KeyValuesByObject{{BundleObject::Product2, {" KEY-1 ", "AAA100000000000t10"}}}));

  RecordsByNaturalKey blank_only;
  blank_only[ProductKey{"Blank"}] = {org_row("01t000000000002", "  ")};
  EXPECT_EQ(collect_source_key_values(schemas, blank_only),
            (KeyValuesByObject{{BundleObject::Product2, {}}}));

  RecordsByNaturalKey target;
  target[ProductKey{"Kit"}] = {org_row("t1", "K"), org_row("t2", "K"), org_row("t3", " ")};
  target[GroupKey{"Kit", "G"}] = {org_row("t4", "K")};
  TargetKeyIndex index = index_target_records_by_key(target, schemas);
  const KeyValueSlot slot{"Product2", "TideloomExternalId__c", "K"};
  ASSERT_EQ(index.size(), 1U);
  ASSERT_EQ(index[slot].size(), 2U);

  RecordsByKeyValue by_key;
  by_key[slot] = {org_row("t2", "K"), org_row("t5", "K")};
  by_key[KeyValueSlot{"Product2", "TideloomExternalId__c", "L"}] = {org_row("t6", "L")};
  merge_target_key_index(index, by_key);
  std::vector<std::string> ids;
  for (const OrgRecord& record : index[slot]) {
    ids.push_back(record.id);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"t1", "t2", "t5"}));
  EXPECT_EQ(index.size(), 2U);
}

TEST(TransferSteps, ExternalKeysComeOnlyFromEighteenCharacterIds) {
  EXPECT_EQ(external_key_from_id("01t000000000001AAA"), "AAA100000000000t10");
  EXPECT_EQ(external_key_from_id("01t000000000001"), std::nullopt);
  EXPECT_EQ(external_key_from_id(""), std::nullopt);
}

} // namespace
} // namespace quillmark::bundle_transfer
