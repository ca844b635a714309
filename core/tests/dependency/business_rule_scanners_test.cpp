// The decision table, dataset link and pricing recipe scanners over small documents.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "dependency/business_rule_scanners.h"
#include "test_documents.h"

namespace quillmark::dependency {
namespace {

using testing::document;
using Names = std::set<std::string>;

// Wraps the body in a DecisionTable root using the shared document() builder.
std::string table(std::string_view body) {
  return document("DecisionTable", body);
}
// Wraps the body in one decisionTableParameters block, which the scanner reads as a single
// parameter.
std::string parameter(std::string_view body) {
  return "<decisionTableParameters>" + std::string(body) + "</decisionTableParameters>";
}

TEST(DecisionTableScanner, PairsParametersWithTheirObjects) {
  struct Case {
    std::string_view name;
    std::string text;
    Names objects;
    Names fields;
  };
  // The cases show these rules. The last non-blank sourceObject wins, so B__c is kept and the
  // blank one is ignored. A parameter with no domainObject takes the source object, even one
  // written later. Standard, namespaced and __mdt domain objects give fields but no object. Name,
  // dotted and namespaced field names are dropped while their object stays. The last fieldName of
  // a block wins. Criteria add nothing without a source object, and loose parameter elements at
  // the root are ignored.
  const Case cases[] = {
      {"empty root", R"(<DecisionTable xmlns="http://soap.sforce.com/2006/04/metadata"/>)", {}, {}},
      {"last non-blank source object",
       table("<sourceObject>A__c</sourceObject><sourceObject>B__c</sourceObject>"
             "<sourceObject> </sourceObject>"),
       {"B__c"},
       {}},
      {"field without domain object uses the source object",
       table("<sourceObject>Invoice__c</sourceObject>" +
             parameter("<fieldName>Amount__c</fieldName>")),
       {"Invoice__c"},
       {"Invoice__c.Amount__c"}},
      {"source object written after the parameters",
       table(parameter("<fieldName>Amount__c</fieldName>") +
             "<sourceObject>Invoice__c</sourceObject>"),
       {"Invoice__c"},
       {"Invoice__c.Amount__c"}},
      {"standard domain object",
       table(parameter("<domainObject>Account</domainObject><fieldName>Tier__c</fieldName>")),
       {},
       {"Account.Tier__c"}},
      {"namespaced domain object",
       table(parameter("<domainObject>ns__Thing__c</domainObject><fieldName>Local__c</fieldName>")),
       {},
       {"ns__Thing__c.Local__c"}},
      {"metadata type domain object",
       table(parameter("<domainObject>Rate__mdt</domainObject><fieldName>Tier__c</fieldName>")),
       {},
       {"Rate__mdt.Tier__c"}},
      {"fields that are no local custom field",
       table(parameter("<domainObject>A__c</domainObject><fieldName>Name</fieldName>") +
             parameter("<domainObject>A__c</domainObject><fieldName>x.Y__c</fieldName>") +
             parameter("<domainObject>A__c</domainObject><fieldName>ns__Score__c</fieldName>")),
       {"A__c"},
       {}},
      {"last field name of a block; repeats collapse",
       table("<sourceObject>S__c</sourceObject>" +
             parameter("<domainObject>A__c</domainObject><fieldName>Tier__c</fieldName>"
                       "<fieldName>Level__c</fieldName>") +
             "<decisionTableSourceCriterias><sourceFieldName>Level__c</sourceFieldName>"
             "</decisionTableSourceCriterias>" +
             parameter("<domainObject>S__c</domainObject><fieldName>Level__c</fieldName>")),
       {"A__c", "S__c"},
       {"A__c.Level__c", "S__c.Level__c"}},
      {"source criteria without source object",
       table("<decisionTableSourceCriterias><sourceFieldName>Level__c</sourceFieldName>"
             "</decisionTableSourceCriterias>"),
       {},
       {}},
      {"parameter elements directly under the root",
       table("<sourceObject>S__c</sourceObject><domainObject>A__c</domainObject>"
             "<fieldName>X__c</fieldName>"),
       {"S__c"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The scanner gets the member name "Rates" and the document text. An error result would carry
    // a message, which the ASSERT prints before stopping this case.
    const auto scanned = scan_decision_table_references("Rates", c.text);
    ASSERT_TRUE(scanned) << scanned.error().message;
    EXPECT_EQ(scanned->custom_objects, c.objects);
    EXPECT_EQ(scanned->custom_fields, c.fields);
  }
}

// decisionTableName appears twice. The second value is kept, with its surrounding spaces trimmed
// to "my table".
TEST(DatasetLinkScanner, KeepsTheLastValueOfEachAsWritten) {
  const auto scanned = scan_decision_table_link(
      "Link", document("DecisionTableDatasetLink",
                       "<decisionTableName>A</decisionTableName><decisionTableName> my table "
                       "</decisionTableName><sourceObject>Account</sourceObject>"));
  ASSERT_TRUE(scanned);
  EXPECT_EQ(scanned->decision_table_name, "my table");
  EXPECT_EQ(scanned->source_object, "Account");
}

// Only T1 is read: it sits inside a pricingRecipeTableMapping block. T2, under the plural tag, and
// T3, at the root, are ignored.
TEST(PricingRecipeScanner, ReadsProceduresAndMappedLookupTablesOnly) {
  const auto scanned = scan_pricing_recipe_references(
      "Recipe",
      document("PricingRecipe",
               "<defaultPricingProcedureDeveloperName>Proc</defaultPricingProcedureDeveloperName>"
               "<pricingRecipeTableMapping><lookupTableDeveloperName>T1</lookupTableDeveloperName>"
               "</pricingRecipeTableMapping>"
               "<pricingRecipeTableMappings><lookupTableDeveloperName>T2</lookupTableDeveloperName>"
               "</pricingRecipeTableMappings>"
               "<lookupTableDeveloperName>T3</lookupTableDeveloperName>"));
  ASSERT_TRUE(scanned);
  EXPECT_EQ(scanned->procedure_names, Names{"Proc"});
  EXPECT_EQ(scanned->lookup_table_names, Names{"T1"});
}

// Each scanner rejects a root it does not own, and its message names the root it expected.
TEST(BusinessRuleScanners, NameTheirOwnRootWhenRefusing) {
  const std::string foreign = document("Other", "");
  EXPECT_EQ(scan_decision_table_references("T", foreign).error().message,
            "root element must be DecisionTable");
  EXPECT_EQ(scan_decision_table_link("T", foreign).error().message,
            "root element must be DecisionTableDatasetLink");
  EXPECT_EQ(scan_pricing_recipe_references("T", foreign).error().message,
            "root element must be PricingRecipe");
}

} // namespace
} // namespace quillmark::dependency
