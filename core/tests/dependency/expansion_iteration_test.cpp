// One expansion iteration: the steps' keys merged in order, the auto-selection's outcome, the
// stop rule and the cap of ten expansions.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dependency/expansion_iteration.h"
#include "test_documents.h"

namespace quillmark::dependency {
namespace {

using testing::document;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::key;
using testing::record;
using testing::type_named;

// The Contact field's referenceTo names Invoice__c, which comes out as two keys: a CustomField key
// under the bare object name and a CustomObject key. The ApexClass record whose text is not a
// document adds neither a key nor a warning.
TEST(ExpansionSteps, RunInOrderAndKeepTheFirstProposerOfAKey) {
  const std::vector<ComponentRecord> records = {
      // The custom field steps come after the group step, and the lookup step proposes the
      // object children step's keys before it does.
      record(MetadataType::CustomField, "Contact.Invoice__c",
             document("CustomField", "<referenceTo>Invoice__c</referenceTo>")),
      record(type_named("PermissionSetGroup"), "Sales",
             document("PermissionSetGroup", "<permissionSets>Billing</permissionSets>")),
      record(MetadataType::ApexClass, "Unbucketed", "not a document"),
  };
  // The same map is passed as both selection arguments of run_expansion_steps, and the only target
  // object is Invoice__c.
  const SelectionMap request = {{type_named("RecordType"), {"Invoice__c.Business"}}};
  domain::DependencyWarnings warnings;
  // Each key appears once, in the order its first proposing step produced it: the group step's
  // permission set comes before the field step's pair.
  EXPECT_THAT(run_expansion_steps(records, request, request, {"Invoice__c"}, warnings),
              ElementsAre(key("PermissionSet", "Billing"), key("CustomField", "Invoice__c"),
                          key("CustomObject", "Invoice__c")));
  EXPECT_THAT(warnings, IsEmpty());
}

// The outcome adds these keys to new_keys: the field Invoice__c.Customer__c as CustomField
// Invoice__c plus CustomObject Invoice__c, and ApexClass Helper. Account.Region__c adds nothing
// because new_keys already holds CustomField Account, and NoDot, which has no dot, adds nothing.
TEST(DiscoveryOutcome, AddsKeysAndWarningsOrTheDisabledReason) {
  domain::DependencyDiscovery::Found found;
  found.warnings = {"Dependency list for X may be incomplete: the API returned the 2000-row cap."};
  found.dependencies[key("ApexClass", "InvoiceService")] = {
      key("CustomField", "Invoice__c.Customer__c"), key("CustomField", "Account.Region__c"),
      key("CustomField", "NoDot"), key("ApexClass", "Helper")};
  const SelectionMap working = {{MetadataType::ApexClass, {"InvoiceService"}}};
  std::vector<metadata_types::ComponentKey> new_keys = {key("CustomField", "Account")};
  std::optional<domain::DependencyDiscovery::Found> accumulated;
  domain::DependencyWarnings warnings;
  // The call is given a Found outcome, so the found warnings are appended to the run's list and
  // the dependencies are stored in accumulated.
  take_discovery_outcome({found}, working, new_keys, accumulated, warnings);
  EXPECT_THAT(new_keys, ElementsAre(key("CustomField", "Account"), key("CustomField", "Invoice__c"),
                                    key("CustomObject", "Invoice__c"), key("ApexClass", "Helper")));
  EXPECT_EQ(warnings, found.warnings);
  ASSERT_TRUE(accumulated);
  // Warnings move to the run's list only; the accumulated copy keeps the dependency map with an
  // empty warnings list.
  EXPECT_THAT(accumulated->warnings, IsEmpty());
  EXPECT_EQ(accumulated->dependencies, found.dependencies);

  const domain::DependencyDiscovery disabled{
      domain::DependencyDiscovery::Disabled{"Dependency auto-selection is disabled: x"}};
  // Two Disabled outcomes in a row leave one copy of the reason, so the list holds the earlier
  // found warning plus the reason, which makes two entries. The accumulated dependencies are left
  // as they were.
  take_discovery_outcome(disabled, working, new_keys, accumulated, warnings);
  take_discovery_outcome(disabled, working, new_keys, accumulated, warnings);
  EXPECT_EQ(warnings.back(), "Dependency auto-selection is disabled: x");
  EXPECT_EQ(warnings.size(), 2u);
  EXPECT_EQ(accumulated->dependencies, found.dependencies);
}

// Merging unites the two dependency sets for A into {B, C}. It appends to A's unresolved list only
// the entries that are not already there, so the repeated My-Flow entry stays single and
// Other-Flow follows it.
TEST(DiscoveryMerge, UnitesSetsAndAppendsNewUnresolvedEntries) {
  domain::DependencyDiscovery::Found first;
  first.dependencies[key("ApexClass", "A")] = {key("ApexClass", "B")};
  first.unresolved[key("ApexClass", "A")] = {{"Flow My-Flow", "m"}};
  domain::DependencyDiscovery::Found second;
  second.dependencies[key("ApexClass", "A")] = {key("ApexClass", "C")};
  second.unresolved[key("ApexClass", "A")] = {{"Flow My-Flow", "m"}, {"Flow Other-Flow", "n"}};
  const auto merged = domain::merge_dependency_discovery(first, second);
  EXPECT_EQ(merged.dependencies.at(key("ApexClass", "A")),
            (std::set<metadata_types::ComponentKey>{key("ApexClass", "B"), key("ApexClass", "C")}));
  EXPECT_THAT(merged.unresolved.at(key("ApexClass", "A")),
              ElementsAre(domain::UnresolvedDependency{"Flow My-Flow", "m"},
                          domain::UnresolvedDependency{"Flow Other-Flow", "n"}));
}

// Ten calls that each bring one new class return true and count 1 through 10. The eleventh call,
// with C11, returns false, leaves C11 unselected and appends the cap warning.
TEST(ExpansionCap, AddsTenExpansionsAndWarnsAtTheEleventh) {
  SelectionMap working;
  domain::DependencyWarnings warnings;
  std::uint32_t count = 0;
  for (int i = 1; i <= 10; ++i) {
    const std::vector<metadata_types::ComponentKey> found = {
        key("ApexClass", "C" + std::to_string(i))};
    ASSERT_TRUE(close_expansion_iteration(found, count, working, warnings));
  }
  EXPECT_EQ(count, 10u);
  EXPECT_EQ(working[MetadataType::ApexClass].size(), 10u);
  EXPECT_THAT(warnings, IsEmpty());
  EXPECT_FALSE(close_expansion_iteration({key("ApexClass", "C11")}, count, working, warnings));
  EXPECT_FALSE(working[MetadataType::ApexClass].contains("C11"));
  EXPECT_THAT(warnings, ElementsAre("Dependency expansion stopped after 10 iterations; remaining "
                                    "dependencies were not followed."));
  std::uint32_t fresh = 0;
  // An empty key list ends the loop without counting, so a fresh counter stays at 0 and no further
  // warning is added.
  EXPECT_FALSE(close_expansion_iteration({}, fresh, working, warnings));
  EXPECT_EQ(fresh, 0u);
}

// Only Pricing_Model gains an ExpressionSetDefinition entry; the hyphenated my-model gains none.
// The ConstraintModel entry is carried over unchanged.
TEST(ConstraintModelDefinitions, SelectsThePlainNamedDefinitions) {
  const SelectionMap selection = {{MetadataType::ConstraintModel, {"Pricing_Model", "my-model"}}};
  const SelectionMap retrieval = add_constraint_model_definitions(selection);
  EXPECT_EQ(retrieval.at(type_named("ExpressionSetDefinition")),
            std::set<std::string>{"Pricing_Model"});
  EXPECT_EQ(retrieval.at(MetadataType::ConstraintModel),
            selection.at(MetadataType::ConstraintModel));
  // An empty selection yields an empty map, not a map holding an empty ExpressionSetDefinition
  // entry.
  EXPECT_EQ(add_constraint_model_definitions({}), SelectionMap{});
}

} // namespace
} // namespace quillmark::dependency
