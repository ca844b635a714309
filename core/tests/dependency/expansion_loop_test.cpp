// The expansion iterations over fake ports: the order of port calls, what each call is given,
// the stop rule and the cap, and that every failure and cancellation removes the workspace.
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dependency/expansion_loop.h"
#include "expansion_fakes.h"
#include "test_documents.h"

namespace quillmark::dependency {
namespace {

namespace fs = std::filesystem;
using domain::SelectionMap;
using metadata_types::MetadataType;
using testing::CancelledAtQuestion;
using testing::document;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::ExpansionFakes;
using ::testing::IsEmpty;
using testing::key;
using testing::record;
using testing::type_named;

// This is the same text that close_expansion_iteration appends when an eleventh expansion is
// refused.
constexpr std::string_view kCapWarning =
    "Dependency expansion stopped after 10 iterations; remaining dependencies were not followed.";

// Builds an ApexClass record with a minimal body, so the reading side has a record to return for
// each class name.
domain::ComponentRecord apex_class(std::string_view name) {
  return record(MetadataType::ApexClass, name, "<ApexClass/>");
}

// Builds a CustomField record whose name is "Object.Field". An optional body, such as a
// referenceTo element, gives the steps something to follow.
domain::ComponentRecord custom_field(std::string_view name, std::string_view body = "") {
  return record(MetadataType::CustomField, name, document("CustomField", body));
}

// Builds an Operation-kind workflow error for the fakes to return from a port that is made to
// fail.
app_ports::WorkflowError failure(std::string_view text) {
  return app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation, text);
}

// One run of the iterations with the fakes' ports and the usual org identities.
struct Expansion {
  // Starts as a copy of the request, and run_expansion_iterations grows it in place as keys are
  // followed.
  SelectionMap working;
  domain::DependencyWarnings warnings;
  // Holds either the outcome (discovery and workspace) or the error that ended the iterations.
  std::expected<ExpansionOutcome, app_ports::WorkflowError> result;
};

// Passes the source and target usernames, API version 62.0, the target objects and the request to
// run_expansion_iterations, together with this run's working map and warnings.
Expansion expand(ExpansionFakes& fakes, const SelectionMap& request,
                 const std::set<std::string>& target_objects = {},
                 const concurrency::CancellationProbe& probe = CancelledAtQuestion()) {
  Expansion run{request, {}, {}};
  const app_ports::AppPorts ports = fakes.ports();
  run.result = run_expansion_iterations(
      ports, {"src@example.com", "tgt@example.com", "62.0", target_objects, request}, run.working,
      run.warnings, probe);
  return run;
}

// Billing's resolution names no key that is not already selected, so the loop stops after a single
// retrieve, read and resolve.
TEST(ExpansionLoop, ASelectionThatNamesNothingNewIsRetrievedReadAndQueriedOnce) {
  ExpansionFakes fakes("expansion-nothing-new");
  fakes.org = {apex_class("Billing"), apex_class("Unselected")};
  fakes.resolver_warnings = {"Dependency list for ApexClass Billing may be incomplete."};
  const SelectionMap request = {{MetadataType::ApexClass, {"Billing"}}};
  const Expansion run = expand(fakes, request, {"Account"});

  ASSERT_TRUE(run.result) << app_ports::workflow_error_text(run.result.error());
  EXPECT_THAT(fakes.events, ElementsAre("retrieve 1", "read ApexClass 1", "resolve 1"));
  const testing::RetrievalCall& retrieval = fakes.retrievals.at(0);
  EXPECT_EQ(retrieval.source, "src@example.com");
  EXPECT_EQ(retrieval.target, "tgt@example.com");
  EXPECT_EQ(retrieval.selection, request);
  // Account is a target object, but the selection names no Account component, so no target object
  // is passed on.
  EXPECT_THAT(retrieval.target_objects, IsEmpty());
  // The first retrieval has nothing fetched before it and no workspace yet, and it runs on the
  // source side.
  EXPECT_THAT(retrieval.fetched, IsEmpty());
  EXPECT_FALSE(retrieval.had_workspace);
  EXPECT_FALSE(retrieval.target_side);
  EXPECT_EQ(retrieval.api_version, "62.0");
  // Components are read from the source project's force-app/main/default folder inside the
  // workspace.
  EXPECT_THAT(fakes.read_directories,
              ElementsAre(fakes.workspace_root() / "source-project/force-app/main/default"));
  EXPECT_THAT(fakes.resolved_orgs, ElementsAre("src@example.com"));
  EXPECT_THAT(fakes.resolutions, ElementsAre(ElementsAre(key("ApexClass", "Billing"))));
  EXPECT_EQ(run.working, request);
  // The resolver's warnings go into the run's list; the accumulated discovery keeps an empty
  // warnings list.
  EXPECT_EQ(run.warnings, fakes.resolver_warnings);
  ASSERT_TRUE(run.result->discovery);
  EXPECT_THAT(run.result->discovery->warnings, IsEmpty());
  // On success the workspace is handed back and still exists on disk, unlike on every failure path
  // below.
  ASSERT_TRUE(run.result->workspace);
  EXPECT_TRUE(fs::is_directory(run.result->workspace->root()));
}

// C0 through C12 each point to the next class, and C12 points to C13, which is not in the org.
// Eleven retrievals are the first one plus ten expansions. Each retrieval is followed by one read
// and one resolve, giving 33 events. The eleventh resolution proposes C11, which is refused with
// the cap warning.
TEST(ExpansionLoop, FollowsAChainForTenExpansionsAndWarnsAtTheEleventh) {
  ExpansionFakes fakes("expansion-chain");
  for (int i = 0; i <= 12; ++i) {
    fakes.org.push_back(apex_class("C" + std::to_string(i)));
    fakes.graph[key("ApexClass", "C" + std::to_string(i))] = {
        key("ApexClass", "C" + std::to_string(i + 1))};
  }
  const Expansion run = expand(fakes, {{MetadataType::ApexClass, {"C0"}}});

  ASSERT_TRUE(run.result) << app_ports::workflow_error_text(run.result.error());
  ASSERT_EQ(fakes.retrievals.size(), 11u);
  EXPECT_EQ(fakes.events.size(), 33u);
  for (std::size_t i = 1; i < fakes.retrievals.size(); ++i) {
    SCOPED_TRACE(i);
    // Every later retrieval reuses the workspace and says what the one before it fetched.
    EXPECT_TRUE(fakes.retrievals[i].had_workspace);
    EXPECT_EQ(fakes.retrievals[i].fetched, fakes.retrievals[i - 1].selection);
    // The resolver is asked again about everything read, old keys included.
    EXPECT_EQ(fakes.resolutions[i].size(), i + 1);
  }
  std::set<std::string> expected;
  for (int i = 0; i <= 10; ++i) {
    expected.insert("C" + std::to_string(i));
  }
  // C11 was found but never selected, because the cap stopped it.
  EXPECT_EQ(run.working.at(MetadataType::ApexClass), expected);
  EXPECT_THAT(run.warnings, ElementsAre(kCapWarning));
  ASSERT_TRUE(run.result->discovery);
  // There is one dependency entry for each resolved class C0 through C10, so 11 in total.
  EXPECT_EQ(run.result->discovery->dependencies.size(), 11u);
}

// InvoiceService depends on two fields. These are selected by object name as CustomField Account
// and Invoice__c, plus CustomObject Invoice__c. The second iteration then reads every field under
// those objects, including Invoice__c.Amount__c, which nothing named.
TEST(ExpansionLoop, DiscoveredFieldsAreSelectedByTheirObjectAndReadInTheNextIteration) {
  ExpansionFakes fakes("expansion-fields");
  fakes.org = {
      apex_class("InvoiceService"),
      custom_field("Invoice__c.Customer__c"),
      custom_field("Invoice__c.Amount__c"),
      custom_field("Account.Region__c"),
      record(MetadataType::CustomObject, "Invoice__c", document("CustomObject", "")),
  };
  fakes.graph[key("ApexClass", "InvoiceService")] = {key("CustomField", "Invoice__c.Customer__c"),
                                                     key("CustomField", "Account.Region__c")};
  const Expansion run = expand(fakes, {{MetadataType::ApexClass, {"InvoiceService"}}},
                               {"Account", "Contact", "Invoice__c"});

  ASSERT_TRUE(run.result) << app_ports::workflow_error_text(run.result.error());
  const SelectionMap expanded = {
      {MetadataType::CustomField, {"Account", "Invoice__c"}},
      {MetadataType::CustomObject, {"Invoice__c"}},
      {MetadataType::ApexClass, {"InvoiceService"}},
  };
  EXPECT_EQ(run.working, expanded);
  ASSERT_EQ(fakes.retrievals.size(), 2u);
  EXPECT_EQ(fakes.retrievals[1].selection, expanded);
  // Only target objects the selection names are passed on.
  EXPECT_EQ(fakes.retrievals[1].target_objects, (std::set<std::string>{"Account", "Invoice__c"}));
  // The second iteration reads three types, CustomField, CustomObject and ApexClass in that order,
  // before a single resolve.
  EXPECT_THAT(fakes.events, ElementsAre("retrieve 1", "read ApexClass 1", "resolve 1", "retrieve 2",
                                        "read CustomField 1", "read CustomObject 1",
                                        "read ApexClass 2", "resolve 2"));
  // Reading order follows the selection's type order and keeps what it selects.
  EXPECT_THAT(fakes.resolutions.at(1),
              ElementsAre(key("CustomField", "Invoice__c.Customer__c"),
                          key("CustomField", "Invoice__c.Amount__c"),
                          key("CustomField", "Account.Region__c"),
                          key("CustomObject", "Invoice__c"), key("ApexClass", "InvoiceService")));
  EXPECT_THAT(run.warnings, IsEmpty());
}

// Contact.Invoice__c refers to Invoice__c, so iteration two reads Invoice__c.Line__c. That field
// refers to Line__c, so iteration three reads Line__c.Name__c. Name__c refers to nothing, so the
// loop stops after three retrievals.
TEST(ExpansionLoop, StepsFollowTheDocumentsOfEachIteration) {
  ExpansionFakes fakes("expansion-steps");
  fakes.org = {
      custom_field("Contact.Invoice__c", "<referenceTo>Invoice__c</referenceTo>"),
      custom_field("Invoice__c.Line__c", "<referenceTo>Line__c</referenceTo>"),
      custom_field("Line__c.Name__c"),
  };
  fakes.disabled_reason = "Dependency auto-selection is disabled: no Tooling API.";
  const Expansion run = expand(fakes, {{MetadataType::CustomField, {"Contact"}}});

  ASSERT_TRUE(run.result) << app_ports::workflow_error_text(run.result.error());
  EXPECT_EQ(run.working.at(MetadataType::CustomField),
            (std::set<std::string>{"Contact", "Invoice__c", "Line__c"}));
  EXPECT_EQ(run.working.at(MetadataType::CustomObject),
            (std::set<std::string>{"Invoice__c", "Line__c"}));
  EXPECT_EQ(fakes.retrievals.size(), 3u);
  // Disabled in every iteration, said once, and nothing accumulated.
  EXPECT_THAT(run.warnings, ElementsAre(*fakes.disabled_reason));
  EXPECT_FALSE(run.result->discovery);
}

// The retrieval adds the ExpressionSetDefinition for Pricing_Model only, while the working
// selection stays equal to the request.
TEST(ExpansionLoop, ConstraintModelsAreRetrievedWithTheirDefinitionsOnly) {
  ExpansionFakes fakes("expansion-models");
  const SelectionMap request = {{MetadataType::ConstraintModel, {"Pricing_Model", "my-model"}}};
  const Expansion run = expand(fakes, request);

  ASSERT_TRUE(run.result) << app_ports::workflow_error_text(run.result.error());
  EXPECT_EQ(fakes.retrievals.at(0).selection.at(type_named("ExpressionSetDefinition")),
            std::set<std::string>{"Pricing_Model"});
  EXPECT_EQ(run.working, request);
  // The fake org holds no records, so the single resolve is given an empty key list.
  EXPECT_THAT(fakes.resolutions, ElementsAre(IsEmpty()));
}

TEST(ExpansionLoop, AComponentLostByALaterRetrievalFailsAndRemovesTheWorkspace) {
  ExpansionFakes fakes("expansion-lost");
  fakes.org = {apex_class("A"), apex_class("B")};
  fakes.graph[key("ApexClass", "A")] = {key("ApexClass", "B")};
  // From the second retrieval on, the fake no longer returns A, although A was fetched in the
  // first retrieval.
  fakes.missing_after[key("ApexClass", "A")] = 2;
  const Expansion run = expand(fakes, {{MetadataType::ApexClass, {"A"}}});

  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error(),
            app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation,
                                          "Incremental retrieve lost previously "
                                          "downloaded metadata; re-run the "
                                          "comparison."));
  // The loss is found while reading in the second iteration, so no second resolve is made.
  EXPECT_THAT(fakes.events, ElementsAre("retrieve 1", "read ApexClass 1", "resolve 1", "retrieve 2",
                                        "read ApexClass 2"));
  // The whole workspace root is gone after the failure.
  EXPECT_FALSE(fs::exists(fakes.workspace_root()));
}

// A chain A → B → C: three iterations, each port called in each.
void chain_org(ExpansionFakes& fakes) {
  // A resolves to B and B resolves to C, so there are three iterations before the loop stops.
  fakes.org = {apex_class("A"), apex_class("B"), apex_class("C")};
  fakes.graph[key("ApexClass", "A")] = {key("ApexClass", "B")};
  fakes.graph[key("ApexClass", "B")] = {key("ApexClass", "C")};
}

// Each listed call is made to fail once with a normal clean-up and once with a sabotaged clean-up.
// The sabotage passes true as fail_at's third argument.
TEST(ExpansionLoop, EveryPortFailureIsReturnedAfterTheWorkspaceIsRemoved) {
  const std::string calls[] = {"retrieve 1",       "read ApexClass 1", "resolve 1",
                               "retrieve 2",       "read ApexClass 2", "resolve 2",
                               "read ApexClass 3", "retrieve 3"};
  for (const std::string& call : calls) {
    for (const bool sabotage : {false, true}) {
      SCOPED_TRACE(call + (sabotage ? " with a failing clean-up" : ""));
      ExpansionFakes fakes("expansion-port-failure");
      chain_org(fakes);
      fakes.fail_at(call, with_detail(failure("The port failed."), "src"), sabotage);
      const Expansion run = expand(fakes, {{MetadataType::ApexClass, {"A"}}});

      ASSERT_FALSE(run.result);
      // The failing call is the last event recorded, so no port is called after it.
      EXPECT_EQ(fakes.events.back(), call);
      EXPECT_EQ(run.result.error().kind, app_ports::WorkflowErrorKind::Operation);
      // The detail set with with_detail reaches the returned error unchanged.
      EXPECT_EQ(run.result.error().detail, "src");
      ASSERT_FALSE(run.result.error().messages.empty());
      EXPECT_EQ(run.result.error().messages[0], "The port failed.");
      // At retrieve 1 the sabotage adds no second message.
      if (sabotage && call != "retrieve 1") {
        // The removal's own failure follows the port's, never replaces it.
        ASSERT_EQ(run.result.error().messages.size(), 2u);
        EXPECT_THAT(run.result.error().messages[1],
                    ::testing::StartsWith("Refusing to use replaced workspace path"));
        // Removes whatever the sabotaged clean-up left in place, so the next case starts empty.
        fakes.remove_stranger();
      } else {
        EXPECT_EQ(run.result.error().messages.size(), 1u);
        // The workspace root is empty when no workspace was created, and otherwise it no longer
        // exists.
        EXPECT_TRUE(fakes.workspace_root().empty() || !fs::exists(fakes.workspace_root()));
      }
    }
  }
}

// The probe reports cancellation at the numbered check. Checks 2 and 3 both come after resolve 1
// and before retrieve 2, so they leave the same events. Check 4 comes after the second iteration.
TEST(ExpansionLoop, CancellationAtEachCheckStopsBeforeTheNextPortAndRemovesTheWorkspace) {
  struct Case {
    int question;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {1, {}},
      {2, {"retrieve 1", "read ApexClass 1", "resolve 1"}},
      {3, {"retrieve 1", "read ApexClass 1", "resolve 1"}},
      {4,
       {"retrieve 1", "read ApexClass 1", "resolve 1", "retrieve 2", "read ApexClass 2",
        "resolve 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.question);
    ExpansionFakes fakes("expansion-cancelled");
    chain_org(fakes);
    const CancelledAtQuestion probe(c.question);
    const Expansion run = expand(fakes, {{MetadataType::ApexClass, {"A"}}}, {}, probe);

    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error(), app_ports::cancelled_error());
    EXPECT_THAT(fakes.events, ElementsAreArray(c.events));
    // Cancellation also removes the workspace, just as a port failure does.
    EXPECT_TRUE(fakes.workspace_root().empty() || !fs::exists(fakes.workspace_root()));
  }
}

} // namespace
} // namespace quillmark::dependency
