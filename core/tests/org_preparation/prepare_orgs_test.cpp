// Tests of the apply run: field creation per org, fills, recorded outcomes, the summary of what
// was done, and cancellation.
#include <gtest/gtest.h>

#include "org_preparation/prepare_orgs.h"
#include "preparation_test_support.h"

namespace quillmark::org_preparation {
namespace {

using cli::testing::FlagProbe;
using testing::describe_of;
using testing::ScriptedPort;
using testing::with_own_field;

std::string outcome_text(const PreparationPlan& plan, const std::string& object, OrgSide side) {
  const PreparationOutcome* outcome = plan.outcome(object, side);
  if (outcome == nullptr) {
    return "<none>";
  }
  return std::string(preparation_status_wire_name(outcome->status)) + " " +
         std::to_string(outcome->records_keyed) + " " + outcome->message.value_or("<no message>");
}

// Product2 lacks the field in the source only, CostBook in both; Pricebook2 is keyed in both;
// LegalEntity lacks the field in the source and is absent from the target.
ScriptedPort mixed_orgs() {
  ScriptedPort port;
  port.describes["src"]["Product2"] = describe_of("Product2", {});
  port.describes["tgt"]["Product2"] = with_own_field("Product2");
  port.describes["src"]["CostBook"] = describe_of("CostBook", {});
  port.describes["tgt"]["CostBook"] = describe_of("CostBook", {});
  port.describes["src"]["Pricebook2"] = with_own_field("Pricebook2");
  port.describes["tgt"]["Pricebook2"] = with_own_field("Pricebook2");
  port.describes["src"]["LegalEntity"] = describe_of("LegalEntity", {});
  // Only source Product2 (two ids) and target CostBook (one id) list unkeyed records. Every other
  // ids query answers an empty list.
  port.ids[{"src", "Product2"}] = {"01t000000000001AAA", "01t000000000002AAA"};
  port.ids[{"tgt", "CostBook"}] = {"0hc000000000001AAA"};
  // Every fill answers Keyed{2} whatever the number of ids passed, so each succeeding object
  // counts two keyed records in the summaries below.
  port.fill = [](const std::string&, const std::string&) {
    return FillOutcome{FillOutcome::Keyed{2}};
  };
  return port;
}

TEST(PrepareOrgs, CreatesThenFillsEachOrgInTurn) {
  ScriptedPort port = mixed_orgs();
  FlagProbe probe;
  const auto plan = prepare_orgs(port, "src", "tgt", probe);
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->applied);
  std::vector<std::string> changes;
  // Keeps only the profile, create, ids and fill calls, dropping the describe and count lookups
  // that precede them.
  for (const std::string& call : port.calls) {
    if (!call.starts_with("describe") && !call.starts_with("count")) {
      changes.push_back(call);
    }
  }
  // Rows in load order: CostBook (7), LegalEntity (8), Pricebook2 (9), Product2 (14).
  EXPECT_EQ(changes, (std::vector<std::string>{
                         "profile src",
                         "create src Admin CostBook Product2",
                         "ids src CostBook TideloomExternalId__c",
                         "fill src CostBook TideloomExternalId__c 0",
                         "ids src Pricebook2 TideloomExternalId__c",
                         "fill src Pricebook2 TideloomExternalId__c 0",
                         "ids src Product2 TideloomExternalId__c",
                         "fill src Product2 TideloomExternalId__c 2",
                         "profile tgt",
                         "create tgt Admin CostBook",
                         "ids tgt CostBook TideloomExternalId__c",
                         "fill tgt CostBook TideloomExternalId__c 1",
                         "ids tgt Pricebook2 TideloomExternalId__c",
                         "fill tgt Pricebook2 TideloomExternalId__c 0",
                         "ids tgt Product2 TideloomExternalId__c",
                         "fill tgt Product2 TideloomExternalId__c 0",
                     }));
  // Source Product2 keys the two records of the scripted fill. LegalEntity gets no outcome and is
  // absent from the source create line, although it lacks the field there.
  EXPECT_EQ(outcome_text(*plan, "Product2", OrgSide::Source), "succeeded 2 <no message>");
  EXPECT_EQ(outcome_text(*plan, "LegalEntity", OrgSide::Source), "<none>");
  // Three objects per org reach the fill, including those with zero unkeyed ids, which gives six
  // fill calls.
  EXPECT_EQ(port.calls_starting("fill").size(), 6U);
  // The creation stage is reported once for the source org, with no counts and the alias as
  // detail.
  EXPECT_EQ(std::ranges::count(port.progress, std::string("creatingExternalIdField -/- src")), 1);
  // Product2 is the third of three fills in each org, so "3/3 Product2" appears once per org.
  EXPECT_EQ(std::ranges::count(port.progress, std::string("fillingExternalId 3/3 Product2")), 2);
}

TEST(PrepareOrgs, RecordsEveryKindOfOutcome) {
  struct Case {
    std::string name;
    std::function<void(ScriptedPort&)> script;
    std::string costbook_source;
    std::string costbook_target;
    std::string summary;
  };
  // Keyed totals follow from two records per succeeding fill. With the source profile failing,
  // only source Pricebook2 and the three target objects succeed, 4 × 2 = 8, and only target
  // CostBook's field is created.
  const std::vector<Case> cases = {
      {"nothing to fill",
       [](ScriptedPort& port) {
         // Every object is skipped here, yet the summary still counts three created fields:
         // CostBook and Product2 in the source, and CostBook in the target.
         port.fill = [](const std::string&, const std::string&) {
           return FillOutcome{FillOutcome::NothingToFill{}};
         };
       },
       "skipped 0 Every record already carries the external ID.",
       "skipped 0 Every record already carries the external ID.",
       "3 external ID field(s) created, 0 record(s) keyed."},
      // The source Profile cannot be read: its objects fail, the target is still prepared.
      {"profile lookup fails",
       [](ScriptedPort& port) { port.failing_profile_lookups.insert("src"); },
       "failed 0 The profile listing failed.", "succeeded 2 <no message>",
       "1 external ID field(s) created, 8 record(s) keyed. 2 object(s) could not be prepared in "
       "the source org, 0 in the target org."},
      {"deployment rejected",
       [](ScriptedPort& port) {
         // Rejecting the target deployment fails target CostBook. The other five fills still
         // succeed, 5 × 2 = 10, and the two created fields are both in the source.
         port.failing_deployments["tgt"] =
             "The external ID field could not be created in this org. Bad field.";
       },
       "succeeded 2 <no message>",
       "failed 0 The external ID field could not be created in this org. Bad field.",
       "2 external ID field(s) created, 10 record(s) keyed. 0 object(s) could not be prepared in "
       "the source org, 1 in the target org."},
      // The field is in the org now even though its records could not be read: it counts.
      {"record query fails after the field was created",
       [](ScriptedPort& port) {
         // The query failure stops only source CostBook. Its field still counts among the three
         // created, and the other five fills give 10 records.
         port.failing_id_queries.insert({"src", "CostBook"});
       },
       "failed 0 The record query failed.", "succeeded 2 <no message>",
       "3 external ID field(s) created, 10 record(s) keyed. 1 object(s) could not be prepared in "
       "the source org, 0 in the target org."},
      {"bulk job fails",
       [](ScriptedPort& port) {
         // All three source fills fail. The three target fills key one record each, 3 in total.
         port.fill = [](const std::string& alias, const std::string&) {
           return alias == "src" ? FillOutcome{FillOutcome::Failed{"Rows failed."}}
                                 : FillOutcome{FillOutcome::Keyed{1}};
         };
       },
       "failed 0 Rows failed.", "succeeded 1 <no message>",
       "3 external ID field(s) created, 3 record(s) keyed. 3 object(s) could not be prepared in "
       "the source org, 0 in the target org."},
  };
  // Each case starts from a fresh mixed_orgs port and probe, so one case's script never leaks into
  // the next.
  for (const Case& c : cases) {
    ScriptedPort port = mixed_orgs();
    c.script(port);
    FlagProbe probe;
    const auto plan = prepare_orgs(port, "src", "tgt", probe);
    ASSERT_TRUE(plan) << c.name;
    EXPECT_EQ(outcome_text(*plan, "CostBook", OrgSide::Source), c.costbook_source) << c.name;
    EXPECT_EQ(outcome_text(*plan, "CostBook", OrgSide::Target), c.costbook_target) << c.name;
    EXPECT_EQ(summarize_preparation_plan(*plan, plan->applied), c.summary) << c.name;
  }
}

TEST(PrepareOrgs, FailedCreationKeepsTheObjectsOutOfTheFill) {
  ScriptedPort port = mixed_orgs();
  port.failing_profile_lookups.insert("src");
  FlagProbe probe;
  ASSERT_TRUE(prepare_orgs(port, "src", "tgt", probe));
  // Without a profile the source creation is skipped entirely; it is not attempted without one.
  EXPECT_TRUE(port.calls_starting("create src").empty());
  // CostBook and Product2, whose field was never created in the source, get no record query. Only
  // the already keyed Pricebook2 does.
  EXPECT_EQ(port.calls_starting("ids src"),
            std::vector<std::string>{"ids src Pricebook2 TideloomExternalId__c"});
}

TEST(PrepareOrgs, AnUnresolvedProfileStillAsksTheDeployment) {
  ScriptedPort port = mixed_orgs();
  port.profiles["tgt"] = std::nullopt;
  FlagProbe probe;
  ASSERT_TRUE(prepare_orgs(port, "src", "tgt", probe));
  EXPECT_EQ(port.calls_starting("create tgt"),
            std::vector<std::string>{"create tgt <none> CostBook"});
}

TEST(PrepareOrgs, CancellingDuringTheTargetFillKeepsWhatWasDone) {
  ScriptedPort port = mixed_orgs();
  FlagProbe probe;
  // The flag is raised right after the target Pricebook2 ids query is recorded, partway through
  // the target fill.
  port.on_call = [&] {
    if (port.calls.back() == "ids tgt Pricebook2 TideloomExternalId__c") {
      probe.cancelled = true;
    }
  };
  const auto plan = prepare_orgs(port, "src", "tgt", probe);
  // The run answers an error rather than a partial plan.
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error(), "Preparing the orgs was cancelled.");
  // Work done before the flag was seen is not undone: all three source fills and the target
  // creation happened.
  EXPECT_EQ(port.calls_starting("fill src").size(), 3U);
  EXPECT_EQ(port.calls_starting("create tgt").size(), 1U);
  // No target object after Pricebook2 is started once the flag is up.
  EXPECT_TRUE(port.calls_starting("ids tgt Product2").empty());
}

TEST(PrepareOrgs, ACancelledFillEndsTheRun) {
  ScriptedPort port = mixed_orgs();
  // A fill that answers Cancelled ends the run at once, so the first fill, source CostBook, is the
  // only one made.
  port.fill = [](const std::string&, const std::string&) {
    return FillOutcome{FillOutcome::Cancelled{"stopped"}};
  };
  FlagProbe probe;
  const auto plan = prepare_orgs(port, "src", "tgt", probe);
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error(), "Preparing the orgs was cancelled.");
  EXPECT_EQ(port.calls_starting("fill").size(), 1U);
}

} // namespace
} // namespace quillmark::org_preparation
