// The expression set and context definition scanners over small documents.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "dependency/expression_set_scanners.h"
#include "test_documents.h"

namespace quillmark::dependency {
namespace {

using testing::document;
using Names = std::set<std::string>;

// Builds a parameters element whose name, type and value children appear in that order.
std::string parameters(std::string_view name, std::string_view type, std::string_view value) {
  return "<parameters><name>" + std::string(name) + "</name><type>" + std::string(type) +
         "</type><value>" + std::string(value) + "</value></parameters>";
}

TEST(ExpressionSetScanner, ReadsDecisionTablesAndContextDefinitions) {
  struct Case {
    std::string_view name;
    std::string text;
    Names tables;
    Names contexts;
  };
  const std::string_view version = "ExpressionSetDefinitionVersion";
  // A decision table name is taken only from a parameters element whose direct name child is
  // exactly DTName or LookUpApiName and whose type is Literal. Such an element is found at any
  // depth. A later empty value element clears the name, while a self-closed value element leaves
  // it unchanged.
  const Case cases[] = {
      {"literal DTName and LookUpApiName at any depth",
       document(version, "<steps><a>" + parameters("DTName", "Literal", "Rates") + "</a></steps>" +
                             parameters("LookUpApiName", "Literal", "Tiers")),
       {"Rates", "Tiers"},
       {}},
      {"other type or other case",
       document(version, parameters("DTName", "Variable", "Rates") +
                             parameters("dtname", "Literal", "Tiers")),
       {},
       {}},
      {"a later empty value empties the parameter",
       document(version, "<parameters><name>DTName</name><type>Literal</type><value>Rates</value>"
                         "<value></value></parameters>"),
       {},
       {}},
      {"a later empty-element value changes nothing",
       document(version, "<parameters><name>DTName</name><type>Literal</type><value>Rates</value>"
                         "<value/></parameters>"),
       {"Rates"},
       {}},
      {"name whose parent is not parameters",
       document(version, "<parameters><x><name>DTName</name></x><type>Literal</type>"
                         "<value>Rates</value></parameters>"),
       {},
       {}},
      {"context definitions directly under the root",
       document("ExpressionSetDefinition", "<contextDefinitions>Sales</contextDefinitions>"
                                           "<contextDefinitions>Std__stdctx</contextDefinitions>"
                                           "<contextDefinitions> </contextDefinitions>"
                                           "<contextDefinitions>ns__Ctx</contextDefinitions>"
                                           "<x><contextDefinitions>Deep</contextDefinitions></x>"),
       {},
       {"Sales"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto scanned = scan_expression_set_context_refs("Pricing", c.text);
    ASSERT_TRUE(scanned) << scanned.error().message;
    EXPECT_EQ(scanned->decision_table_names, c.tables);
    EXPECT_EQ(scanned->context_definition_names, c.contexts);
  }
  // A document whose root is neither of the two expression set elements is reported as an error
  // rather than as an empty result.
  EXPECT_EQ(scan_expression_set_context_refs("P", document("Flow", "")).error().message,
            "root element must be ExpressionSetDefinition or ExpressionSetDefinitionVersion");
}

// From the referenced definitions, Self is dropped because it is the scanned definition's own
// name, and Base__stdctx is dropped. A&amp;B yields A and B as separate names.
TEST(ContextDefinitionScanner, TakesTextPieceByPiece) {
  const std::string text =
      document("ContextDefinition",
               "<contextDefinitionReferences><referenceContextDefinition>Self"
               "</referenceContextDefinition><referenceContextDefinition>Base__stdctx"
               "</referenceContextDefinition><referenceContextDefinition>A&amp;B"
               "</referenceContextDefinition></contextDefinitionReferences>"
               "<contextNodeMappings><mappedContextDefinition>Mapped</mappedContextDefinition>"
               "<object>Account</object><object>ns__Thing__c</object><object>Invoice__c</object>"
               "</contextNodeMappings>"
               "<contextAttrHydrationDetails><objectName>Account</objectName>"
               "<queryAttribute>Region__c</queryAttribute></contextAttrHydrationDetails>"
               "<contextAttrHydrationDetails><objectName>Account</objectName>"
               "<queryAttribute>Name</queryAttribute></contextAttrHydrationDetails>"
               "<contextAttrHydrationDetails><queryAttribute>Tier__c</queryAttribute>"
               "</contextAttrHydrationDetails>"
               "<x><contextNodeMappings><object>Deep__c</object></contextNodeMappings></x>");
  const auto scanned = scan_context_definition_references("Self", text);
  ASSERT_TRUE(scanned) << scanned.error().message;
  EXPECT_EQ(scanned->context_definition_names, (Names{"A", "B", "Mapped"}));
  // Of the mapped objects only Deep__c and Invoice__c are kept, and the nested mapping counts,
  // unlike the expression set context definitions above.
  EXPECT_EQ(scanned->mapped_objects, (Names{"Deep__c", "Invoice__c"}));
  // Only Account.Region__c is kept. Account.Name is dropped, and Tier__c is dropped because it has
  // no objectName.
  EXPECT_EQ(scanned->field_references, Names{"Account.Region__c"});
  EXPECT_EQ(scan_context_definition_references("C", document("Flow", "")).error().message,
            "root element must be ContextDefinition");
}

} // namespace
} // namespace quillmark::dependency
