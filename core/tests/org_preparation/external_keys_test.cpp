// Tests of the key rules shared with the record transfer.
#include <gtest/gtest.h>

#include "org_preparation/external_keys.h"
#include "preparation_test_support.h"

namespace quillmark::org_preparation {
namespace {

using testing::describe_of;
using testing::field;
using testing::with_own_field;

// reverse_text reverses by Unicode code point, not by byte. Multi-byte UTF-8 characters such as é
// and € therefore come out whole, in reversed order, and the empty string stays empty.
TEST(ReverseText, ReversesScalarValuesNotBytes) {
  EXPECT_EQ(reverse_text(""), "");
  EXPECT_EQ(reverse_text("001000000000001AAA"), "AAA100000000000100");
  EXPECT_EQ(reverse_text("aé€b"), "b€éa");
}

// choose_transfer_key_field takes the source and target describes. ProductSellingModelOption
// yields nullopt even when both describes carry the own field. The own field in the target gives
// an ExternalId key. A custom external-id field present in both describes gives a MatchingField
// key. Different fields on the two sides give nullopt.
TEST(ChooseTransferKeyField, FollowsTheKeyRules) {
  const auto own_field = TransferKeyField{"TideloomExternalId__c", TransferKeyKind::ExternalId};
  EXPECT_EQ(choose_transfer_key_field(with_own_field("ProductSellingModelOption"),
                                      with_own_field("ProductSellingModelOption")),
            std::nullopt);
  EXPECT_EQ(choose_transfer_key_field(describe_of("Product2", {}), with_own_field("Product2")),
            own_field);
  EXPECT_EQ(choose_transfer_key_field(describe_of("Product2", {field("Sku__c", true)}),
                                      describe_of("Product2", {field("Sku__c", true)})),
            (TransferKeyField{"Sku__c", TransferKeyKind::MatchingField}));
  EXPECT_EQ(choose_transfer_key_field(describe_of("Product2", {field("Sku__c", true)}),
                                      describe_of("Product2", {field("Code__c", true)})),
            std::nullopt);
}

// Every map key becomes a known object, but only non-empty field sets are recorded as external
// keys. bare_objects adds objects that exist without any key fields.
cli::ExternalKeyFieldListing listing(std::map<std::string, std::set<std::string>> keys,
                                     std::set<std::string> bare_objects = {}) {
  cli::ExternalKeyFieldListing result;
  for (const auto& [object, fields] : keys) {
    result.objects.insert(object);
    if (!fields.empty()) {
      result.external_keys[object] = fields;
    }
  }
  result.objects.insert(bare_objects.begin(), bare_objects.end());
  return result;
}

// Objects are compared one by one. An object found in one org only, or one outside the registry
// such as Account, counts as covered. An object in both orgs is covered only if at least one key
// field name appears in both. A single uncovered object makes the whole verdict NotCovered, as in
// the CostBook and Product2 case.
TEST(CheckExternalIdCoverage, GivesTheVerdictOfEachCase) {
  struct Case {
    std::string name;
    cli::ExternalKeyFieldListing source;
    cli::ExternalKeyFieldListing target;
    ExternalKeyVerdict expected;
  };
  const std::vector<Case> cases = {
      {"no registry object", listing({{"Account", {}}}), listing({}), ExternalKeyVerdict::Covered},
      {"our field in both orgs", listing({{"Product2", {"TideloomExternalId__c"}}}),
       listing({{"Product2", {"TideloomExternalId__c"}}}), ExternalKeyVerdict::Covered},
      {"our field in the source, another key in the target",
       listing({{"Product2", {"TideloomExternalId__c"}}}), listing({{"Product2", {"Code__c"}}}),
       ExternalKeyVerdict::NotCovered},
      {"our field in the source only",
       listing({{"Product2", {"TideloomExternalId__c"}}, {"CostBook", {"TideloomExternalId__c"}}}),
       listing({{"Product2", {"Sku__c"}}, {"CostBook", {"TideloomExternalId__c"}}}),
       ExternalKeyVerdict::NotCovered},
      {"key fields named differently", listing({{"Product2", {"Sku__c"}}}),
       listing({{"Product2", {"Code__c"}}}), ExternalKeyVerdict::NotCovered},
      {"one shared key field", listing({{"Product2", {"Sku__c", "A__c"}}}),
       listing({{"Product2", {"Code__c", "Sku__c"}}}), ExternalKeyVerdict::Covered},
      {"object in one org only", listing({{"Product2", {}}}), listing({}),
       ExternalKeyVerdict::Covered},
      {"no key fields at all", listing({}, {"Product2"}), listing({}, {"Product2"}),
       ExternalKeyVerdict::NotCovered},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_external_id_coverage(c.source, c.target), c.expected) << c.name;
  }
}

} // namespace
} // namespace quillmark::org_preparation
