// The expression set and context definition steps, and the version element they read.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dependency/expression_set_steps.h"
#include "merging/expression_set_definition_versions.h"
#include "test_documents.h"

namespace quillmark::dependency {
namespace {

using testing::document;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::key;
using testing::record;
using testing::type_named;
using Keys = std::vector<metadata_types::ComponentKey>;
using Texts = std::vector<std::string>;

// Wraps a body in an ExpressionSetDefinitionVersion document and names the record with that type.
ComponentRecord version(std::string_view name, std::string_view body) {
  return record(type_named("ExpressionSetDefinitionVersion"), name,
                document("ExpressionSetDefinitionVersion", body));
}

TEST(ExpressionSetsStep, FollowsDefinitionsTablesAndContexts) {
  struct Case {
    std::string_view name;
    ComponentRecord record;
    Keys expected;
    Texts warnings;
  };
  // Three table names: Rates is followed, ns__Rates is dropped without a warning, and My Rates,
  // which holds a space, is reported.
  const std::string tables =
      "<parameters><name>DTName</name><type>Literal</type><value>Rates</value></parameters>"
      "<parameters><name>DTName</name><type>Literal</type><value>ns__Rates</value></parameters>"
      "<parameters><name>DTName</name><type>Literal</type><value>My Rates</value></parameters>";
  // A namespaced definition is dropped silently, while invalid names each get a warning that names
  // their kind. A root element of the wrong type gives one parse warning and no keys. A definition
  // record follows only its tables.
  const Case cases[] = {
      {"definition, tables and contexts",
       version("Pricing_V1", "<expressionSetDefinition>Pricing</expressionSetDefinition>" + tables +
                                 "<contextDefinitions>Sales</contextDefinitions>"),
       {key("ContextDefinition", "Sales"), key("DecisionTable", "Rates"),
        key("ExpressionSetDefinition", "Pricing")},
       {"Decision table name 'My Rates' referenced by 'Pricing_V1' is not a valid member name; "
        "it was not followed."}},
      {"no definition element",
       version("V", "<contextDefinitions>Sales</contextDefinitions>"),
       {key("ContextDefinition", "Sales")},
       {}},
      {"namespaced definition",
       version("V", "<expressionSetDefinition>ns__Pricing</expressionSetDefinition>"),
       {},
       {}},
      {"invalid names",
       version("V", "<expressionSetDefinition>my-set</expressionSetDefinition>"
                    "<contextDefinitions>my-ctx</contextDefinitions>"),
       {},
       {"Expression Set Definition name 'my-set' referenced by 'V' is not a valid member name; "
        "it was not followed.",
        "Context definition name 'my-ctx' referenced by 'V' is not a valid member name; it was "
        "not followed."}},
      {"unreadable version warns once",
       record(type_named("ExpressionSetDefinitionVersion"), "V", document("Flow", "")),
       {},
       {"Could not parse Expression Set 'V'; its dependencies were not followed."}},
      {"definition record",
       record(type_named("ExpressionSetDefinition"), "Pricing",
              document("ExpressionSetDefinition", tables)),
       {key("DecisionTable", "Rates")},
       {"Decision table name 'My Rates' referenced by 'Pricing' is not a valid member name; it "
        "was not followed."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    domain::DependencyWarnings warnings;
    // With an empty selection, every valid reference that is not dropped becomes a key.
    EXPECT_EQ(expand_expression_sets({c.record}, {}, warnings), c.expected);
    EXPECT_EQ(warnings, c.warnings);
  }
}

TEST(ExpressionSetsStep, LeavesOutWhatIsSelected) {
  const SelectionMap selection = {{type_named("ExpressionSetDefinition"), {"Pricing"}}};
  domain::DependencyWarnings warnings;
  // Pricing is already selected as an ExpressionSetDefinition, so the version proposes no key for
  // it.
  EXPECT_THAT(expand_expression_sets(
                  {version("V", "<expressionSetDefinition>Pricing</expressionSetDefinition>")},
                  selection, warnings),
              IsEmpty());
  // No records give no keys and no warnings.
  EXPECT_THAT(expand_expression_sets({}, {}, warnings), IsEmpty());
  EXPECT_THAT(warnings, IsEmpty());
}

TEST(ContextDefinitionsStep, FollowsObjectsAndOtherDefinitions) {
  const auto definition = [](std::string_view name, std::string_view body) {
    return record(type_named("ContextDefinition"), name, document("ContextDefinition", body));
  };
  domain::DependencyWarnings warnings;
  // For Sales, the mapped object Invoice__c gives CustomField and CustomObject keys, and the
  // hydration detail Account.Region__c gives only CustomField Account. Sales itself is skipped as
  // its own name and Orders is followed. my-ctx and My Object are reported. The Broken definition,
  // which holds only a DOCTYPE, cannot be parsed, so it is reported as well.
  const Keys keys = expand_context_definitions(
      {definition("Sales",
                  "<contextNodeMappings><object>Invoice__c</object>"
                  "<mappedContextDefinition>Sales</mappedContextDefinition>"
                  "<mappedContextDefinition>Orders</mappedContextDefinition>"
                  "<mappedContextDefinition>my-ctx</mappedContextDefinition></contextNodeMappings>"
                  "<contextAttrHydrationDetails><objectName>Account</objectName>"
                  "<queryAttribute>Region__c</queryAttribute></contextAttrHydrationDetails>"
                  "<contextAttrHydrationDetails><objectName>My Object</objectName>"
                  "<queryAttribute>Region__c</queryAttribute></contextAttrHydrationDetails>"),
       definition("Broken", "<!DOCTYPE x>")},
      {}, warnings);
  EXPECT_THAT(keys,
              ElementsAre(key("CustomField", "Account"), key("CustomField", "Invoice__c"),
                          key("CustomObject", "Invoice__c"), key("ContextDefinition", "Orders")));
  EXPECT_THAT(warnings,
              ElementsAre("Object name 'My Object' referenced by Context Definition 'Sales' is "
                          "not a valid member name; it was not followed.",
                          "Context definition name 'my-ctx' referenced by 'Sales' is not a valid "
                          "member name; it was not followed.",
                          "Could not parse Context Definition 'Broken'; its dependencies were "
                          "not followed."));
}

} // namespace
} // namespace quillmark::dependency
