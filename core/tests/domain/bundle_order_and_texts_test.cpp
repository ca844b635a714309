// The bundle transfer orders and the texts built from lists of names.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "domain/bundle_transfer_order.h"
#include "domain/name_list_texts.h"

namespace quillmark::domain {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// Kind decides first, so a classification at depth 3 still precedes a product at depth 0. Depth
// then decides before keys: group Z,Z at depth 0 precedes group A,A at depth 1. An absent optional
// text sorts before any present one, even an empty string. The order is strict, so a record is
// never less than itself.
TEST(BundleTransferOrder, KindThenDepthThenKeys) {
  const BundleTransferRecord deep_classification{ProductClassificationKey{"Z"}, 3};
  const BundleTransferRecord product{Product2Key{"A"}, 0};
  const BundleTransferRecord shallow_group{ProductComponentGroupKey{"Z", "Z"}, 0};
  const BundleTransferRecord deep_group{ProductComponentGroupKey{"A", "A"}, 1};
  const BundleTransferRecord entry{PricebookEntryKey{"A", "Standard", {}, {}}, 0};
  const BundleTransferRecord entry_with_model{PricebookEntryKey{"A", "Standard", "Monthly", {}}, 0};
  const BundleTransferRecord component_without_third{ProductRelatedComponentKey{"A", "B", {}}, 0};
  const BundleTransferRecord component_with_third{ProductRelatedComponentKey{"A", "B", ""}, 0};

  EXPECT_TRUE(transfer_record_less(deep_classification, product));
  EXPECT_TRUE(transfer_record_less(product, shallow_group));
  EXPECT_TRUE(transfer_record_less(shallow_group, deep_group));
  EXPECT_FALSE(transfer_record_less(deep_group, shallow_group));
  EXPECT_TRUE(transfer_record_less(entry, entry_with_model));
  EXPECT_TRUE(transfer_record_less(component_without_third, component_with_third));
  EXPECT_TRUE(transfer_record_less(component_with_third, entry));
  EXPECT_FALSE(transfer_record_less(entry, entry));
}

TEST(BundleTransferOrder, PricebookEntryKeysByTheirFourTexts) {
  // The keys are compared by their four texts in field order. An absent text sorts before a
  // present one, so {A, Standard, none, EUR} precedes {A, Standard, Monthly, none}, because the
  // third text decides first.
  std::vector<PricebookEntryKey> keys = {
      {"B", "Standard", {}, {}},        {"A", "Standard", "Monthly", "USD"},
      {"A", "Standard", "Monthly", {}}, {"A", "Standard", {}, "EUR"},
      {"A", "Partner", {}, {}},
  };
  // stable_sort requires a strict weak order. No two keys here compare equal.
  std::ranges::stable_sort(keys, pricebook_entry_key_less);
  EXPECT_THAT(keys, ElementsAre(PricebookEntryKey{"A", "Partner", {}, {}},
                                PricebookEntryKey{"A", "Standard", {}, "EUR"},
                                PricebookEntryKey{"A", "Standard", "Monthly", {}},
                                PricebookEntryKey{"A", "Standard", "Monthly", "USD"},
                                PricebookEntryKey{"B", "Standard", {}, {}}));
}

TEST(NameListTexts, MembersLinksAndMessages) {
  const std::vector<std::string> objects = {"Product2", "Pricebook2"};
  // Each object name gets a CustomField member built from the object name plus a fixed field
  // suffix, in input order.
  EXPECT_THAT(external_id_field_members(objects),
              ElementsAre(Pair("CustomField", "Product2.TideloomExternalId__c"),
                          Pair("CustomField", "Pricebook2.TideloomExternalId__c")));
  // The link texts are sorted by name. "record" is singular only for a count of 1, so 0 and 3 take
  // the plural.
  EXPECT_THAT(repointed_link_texts({{"Beta", 3}, {"Alpha", 1}, {"Gamma", 0}}),
              ElementsAre("Alpha on 1 record", "Beta on 3 records", "Gamma on 0 records"));
  // The messages are sorted by object name, so Account comes before Invoice__c whatever the input
  // order.
  EXPECT_THAT(missing_target_object_messages({"Invoice__c", "Account"}),
              ElementsAre("Missing target object 'Account': select its object row or deselect "
                          "its fields.",
                          "Missing target object 'Invoice__c': select its object row or "
                          "deselect its fields."));
}

} // namespace
} // namespace quillmark::domain
