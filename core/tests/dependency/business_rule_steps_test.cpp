// The decision table, dataset link and pricing recipe steps: keys, namespaced names skipped,
// invalid names and unreadable documents warned.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dependency/business_rule_steps.h"
#include "test_documents.h"

namespace quillmark::dependency {
namespace {

using testing::document;
using ::testing::ElementsAre;
using testing::key;
using testing::record;
using testing::type_named;
using Keys = std::vector<metadata_types::ComponentKey>;
using Texts = std::vector<std::string>;

// A field on a custom object yields a CustomField key named after the object itself, plus a
// CustomObject key. Account yields only CustomField. An __mdt object adds CustomMetadataType. A
// namespaced object yields only CustomField. An invalid name yields no key and one warning naming
// the table.
TEST(DecisionTablesStep, FollowsObjectsOfFieldsAndParameters) {
  struct Case {
    std::string_view name;
    std::string body;
    Keys expected;
    Texts warnings;
  };
  const Case cases[] = {
      {"source object with a field",
       "<sourceObject>Invoice__c</sourceObject>"
       "<decisionTableParameters><fieldName>Amount__c</fieldName></decisionTableParameters>",
       {key("CustomField", "Invoice__c"), key("CustomObject", "Invoice__c")},
       {}},
      {"standard object",
       "<decisionTableParameters><domainObject>Account</domainObject>"
       "<fieldName>Tier__c</fieldName></decisionTableParameters>",
       {key("CustomField", "Account")},
       {}},
      {"metadata type",
       "<decisionTableParameters><domainObject>Rate__mdt</domainObject>"
       "<fieldName>Tier__c</fieldName></decisionTableParameters>",
       {key("CustomField", "Rate__mdt"), key("CustomMetadataType", "Rate__mdt")},
       {}},
      {"namespaced object",
       "<decisionTableParameters><domainObject>ns__Thing__c</domainObject>"
       "<fieldName>Local__c</fieldName></decisionTableParameters>",
       {key("CustomField", "ns__Thing__c")},
       {}},
      {"invalid object",
       "<decisionTableParameters><domainObject>My Object</domainObject>"
       "<fieldName>Tier__c</fieldName></decisionTableParameters>",
       {},
       {"Object name 'My Object' referenced by Decision Table 'Rates' is not a valid member "
        "name; it was not followed."}},
  };
  // Each case passes an empty selection and a fresh warnings list, so expected keys and warnings
  // come from this one record alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    domain::DependencyWarnings warnings;
    EXPECT_EQ(expand_decision_tables(
                  {record(type_named("DecisionTable"), "Rates", document("DecisionTable", c.body))},
                  {}, warnings),
              c.expected);
    EXPECT_EQ(warnings, c.warnings);
  }
}

// The table name becomes a DecisionTable key, and a standard source object adds nothing. An __e
// source object adds CustomField and PlatformEvent keys, and a namespaced table is skipped without
// a warning. When both names are invalid, the table warning comes before the object warning.
TEST(DatasetLinksStep, FollowsTheTableAndACustomSourceObject) {
  struct Case {
    std::string_view name;
    std::string body;
    Keys expected;
    Texts warnings;
  };
  const Case cases[] = {
      {"table and standard object",
       "<decisionTableName>Rates</decisionTableName><sourceObject>Account</sourceObject>",
       {key("DecisionTable", "Rates")},
       {}},
      {"platform event",
       "<sourceObject>Signal__e</sourceObject>",
       {key("CustomField", "Signal__e"), key("PlatformEvent", "Signal__e")},
       {}},
      {"namespaced table", "<decisionTableName>ns__Rates</decisionTableName>", {}, {}},
      {"invalid names",
       "<decisionTableName>My Rates</decisionTableName><sourceObject>My Object</sourceObject>",
       {},
       {"Decision table name 'My Rates' referenced by 'Link' is not a valid member name; it was "
        "not followed.",
        "Object name 'My Object' referenced by Decision Table Dataset Link 'Link' is not a valid "
        "member name; it was not followed."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    domain::DependencyWarnings warnings;
    EXPECT_EQ(
        expand_decision_table_dataset_links({record(type_named("DecisionTableDatasetLink"), "Link",
                                                    document("DecisionTableDatasetLink", c.body))},
                                            {}, warnings),
        c.expected);
    EXPECT_EQ(warnings, c.warnings);
  }
}

TEST(PricingRecipesStep, FollowsProceduresAndLookupTables) {
  // Builds a recipe with one procedure and one table inside a single pricingRecipeTableMapping
  // block, the only place the scanner reads tables from.
  const auto recipe = [](std::string_view name, std::string_view procedure,
                         std::string_view table) {
    return record(type_named("PricingRecipe"), name,
                  document("PricingRecipe", "<defaultPricingProcedureDeveloperName>" +
                                                std::string(procedure) +
                                                "</defaultPricingProcedureDeveloperName>"
                                                "<pricingRecipeTableMapping>"
                                                "<lookupTableDeveloperName>" +
                                                std::string(table) +
                                                "</lookupTableDeveloperName>"
                                                "</pricingRecipeTableMapping>"));
  };
  // "Held" is already selected as a DecisionTable, so recipe Three's table must not be returned
  // again.
  const SelectionMap selection = {{type_named("DecisionTable"), {"Held"}}};
  domain::DependencyWarnings warnings;
  // Recipe One gives the table Tiers and warns about "Price Proc". Recipe Two's ns__Proc is
  // skipped silently, and its Tiers adds no second key. Recipe Three adds ExpressionSetDefinition
  // Proc, and Four cannot be parsed, so it gives only a warning. ElementsAre also fixes the order
  // of the keys and of the warnings.
  const Keys keys = expand_pricing_recipes(
      {recipe("One", "Price Proc", "Tiers"), recipe("Two", "ns__Proc", "Tiers"),
       recipe("Three", "Proc", "Held"),
       record(type_named("PricingRecipe"), "Four", "<!DOCTYPE x><PricingRecipe/>")},
      selection, warnings);
  EXPECT_THAT(keys,
              ElementsAre(key("DecisionTable", "Tiers"), key("ExpressionSetDefinition", "Proc")));
  EXPECT_THAT(warnings,
              ElementsAre("Procedure name 'Price Proc' referenced by Pricing Recipe 'One' is not "
                          "a valid member name; it was not followed.",
                          "Could not parse Pricing Recipe 'Four'; its dependencies were not "
                          "followed."));
}

// A document with a foreign root is reported as unparseable rather than as a refusal. The step
// returns no keys, and the warnings from both calls build up in one list in call order.
TEST(BusinessRuleSteps, WarnForUnreadableDocumentsAndGoOn) {
  const std::string broken = document("Other", "");
  domain::DependencyWarnings warnings;
  EXPECT_TRUE(
      expand_decision_tables({record(type_named("DecisionTable"), "T", broken)}, {}, warnings)
          .empty());
  EXPECT_TRUE(expand_decision_table_dataset_links(
                  {record(type_named("DecisionTableDatasetLink"), "L", broken)}, {}, warnings)
                  .empty());
  EXPECT_THAT(warnings,
              ElementsAre("Could not parse Decision Table 'T'; its dependencies were not "
                          "followed.",
                          "Could not parse Decision Table Dataset Link 'L'; its dependencies "
                          "were not followed."));
}

} // namespace
} // namespace quillmark::dependency
