// Tests of the preparation plan: key states per describe pair, counts, labels and summaries.
#include <gtest/gtest.h>

#include "org_preparation/external_keys.h"
#include "org_preparation/preparation_plan.h"
#include "preparation_test_support.h"

namespace quillmark::org_preparation {
namespace {

using cli::testing::CountdownProbe;
using cli::testing::FlagProbe;
using testing::describe_of;
using testing::field;
using testing::ScriptedPort;
using testing::with_own_field;

// Finds the plan row for an object name and throws logic_error if there is none, so a missing row
// fails the test instead of yielding a wrong row.
const PreparationRow& row_of(const PreparationPlan& plan, std::string_view object) {
  for (const PreparationRow& row : plan.rows) {
    if (row.object == object) {
      return row;
    }
  }
  throw std::logic_error("no such row");
}

// Renders a KeyState as its wire name. For the alternative at variant index 3 it also adds ":" and
// the key field, which the cases below show as foreignFieldAccepted:<field>.
std::string state_text(const KeyState& state) {
  std::string text(key_state_wire_name(state));
  if (auto field_name = state.key_field(); field_name && state.value.index() == 3) {
    text += ":" + *field_name;
  }
  return text;
}

// Dereferences find_data_record_type's result without a check, so only names in the data registry
// may be passed.
const metadata_types::DataRegistryEntry& entry(std::string_view object) {
  return metadata_types::data_registry_entry(*metadata_types::find_data_record_type(object));
}

// A null describe gives objectAbsent, and a describe with the own field gives ownFieldPresent. A
// custom external-id field shared by both describes gives foreignFieldAccepted with that field on
// both sides. Anything else gives fieldMissing. Each side is decided from its own describe, except
// that the shared field needs both describes.
TEST(DecideKeyStates, CoversEveryDescribePair) {
  const cli::SObjectDescribe plain = describe_of("Product2", {});
  const cli::SObjectDescribe own = with_own_field("Product2");
  const cli::SObjectDescribe shared =
      describe_of("Product2", {field("Sku__c", true), field("Code__c", true)});
  const cli::SObjectDescribe namespaced =
      describe_of("Product2", {field("ns__TideloomExternalId__c", true)});
  struct Case {
    const cli::SObjectDescribe* source;
    const cli::SObjectDescribe* target;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {&own, &own, "ownFieldPresent/ownFieldPresent"},
      {&plain, &own, "fieldMissing/ownFieldPresent"},
      {&own, &plain, "ownFieldPresent/fieldMissing"},
      {&plain, &plain, "fieldMissing/fieldMissing"},
      // Two shared fields: the first in byte order wins.
      {&shared, &shared, "foreignFieldAccepted:Code__c/foreignFieldAccepted:Code__c"},
      // A namespaced variant of our field is an ordinary shared key.
      {&namespaced, &namespaced,
       "foreignFieldAccepted:ns__TideloomExternalId__c/"
       "foreignFieldAccepted:ns__TideloomExternalId__c"},
      {&plain, nullptr, "fieldMissing/objectAbsent"},
      {nullptr, &own, "objectAbsent/ownFieldPresent"},
      {nullptr, nullptr, "objectAbsent/objectAbsent"},
  };
  for (const Case& c : cases) {
    const auto [source, target] = decide_key_states(entry("Product2"), c.source, c.target);
    EXPECT_EQ(state_text(source) + "/" + state_text(target), c.expected);
  }
}

// A composite-key entry is NotCustomizable, listing the entry's key fields, even when the describe
// carries the own field. A null target still gives objectAbsent.
TEST(DecideKeyStates, CompositeKeysIgnoreTheFields) {
  const cli::SObjectDescribe own = with_own_field("ProductSellingModelOption");
  const auto [source, target] =
      decide_key_states(entry("ProductSellingModelOption"), &own, nullptr);
  ASSERT_TRUE(std::holds_alternative<KeyState::NotCustomizable>(source.value));
  EXPECT_EQ(std::get<KeyState::NotCustomizable>(source.value).key_fields,
            (std::vector<std::string>{"Product2Id", "ProductSellingModelId"}));
  EXPECT_EQ(state_text(target), "objectAbsent");
}

// The first field that is both custom and external ID in both describes wins. A__c is not external
// ID in the target, and B__c is not custom there (the third argument of field), so C__c is chosen.
// An empty target yields nullopt.
TEST(SharedExternalIdField, NeedsCustomAndExternalIdInBothOrgs) {
  const cli::SObjectDescribe source =
      describe_of("CostBook", {field("A__c", true), field("B__c", true), field("C__c", true)});
  const cli::SObjectDescribe target = describe_of(
      "CostBook", {field("A__c", false), field("B__c", true, false), field("C__c", true)});
  EXPECT_EQ(shared_external_id_field(source, target), "C__c");
  EXPECT_EQ(shared_external_id_field(source, describe_of("CostBook", {})), std::nullopt);
}

// With no describes scripted, each of the 33 registry objects is described in both orgs, no count
// query runs and the summary reports that nothing was found.
TEST(PlanOrgPreparation, TwoEmptyOrgsHaveNothingToPrepare) {
  ScriptedPort port;
  FlagProbe probe;
  const auto plan = plan_org_preparation(port, "src", "tgt", probe);
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->rows.size(), 33U);
  EXPECT_EQ(plan->rows.front().object, "AttributeBasedAdjRule");
  EXPECT_EQ(plan->rows.back().object, "RateCardEntry");
  EXPECT_EQ(port.calls_starting("describe src").size(), 33U);
  EXPECT_EQ(port.calls_starting("describe tgt").size(), 33U);
  EXPECT_TRUE(port.calls_starting("count").empty());
  EXPECT_FALSE(preparation_plan_has_changes(*plan));
  EXPECT_EQ(summarize_preparation_plan(*plan, false),
            "Revenue Cloud objects were not found in these orgs. There is nothing to prepare.");
  // Progress messages read "<step> i/total <org>". All source describes come before the target
  // describes, so the last message is the 33rd target describe.
  EXPECT_EQ(port.progress.front(), "inspectingOrgSchema 1/33 src");
  EXPECT_EQ(port.progress.back(), "inspectingOrgSchema 33/33 tgt");
}

// Counts run only for objects described in both orgs that can take a key. CostBook exists in the
// source only and ProductSpecificationType is not customizable, so neither gets a count.
TEST(PlanOrgPreparation, CountsOnlyObjectsKeyedInBothOrgs) {
  ScriptedPort port;
  port.describes["src"]["Product2"] = describe_of("Product2", {});
  port.describes["tgt"]["Product2"] = with_own_field("Product2");
  port.describes["src"]["CostBook"] = describe_of("CostBook", {});
  port.describes["src"]["ProductSpecificationType"] = describe_of("ProductSpecificationType", {});
  port.describes["tgt"]["ProductSpecificationType"] = describe_of("ProductSpecificationType", {});
  port.counts[{"src", "Product2"}] = 7;
  port.counts[{"tgt", "Product2"}] = 2;
  FlagProbe probe;
  const auto plan = plan_org_preparation(port, "src", "tgt", probe);
  ASSERT_TRUE(plan);
  // The field still to be created counts every record; the present one only empty keys.
  EXPECT_EQ(port.calls_starting("count"),
            (std::vector<std::string>{"count src Product2 <all>",
                                      "count tgt Product2 TideloomExternalId__c"}));
  EXPECT_EQ(row_of(*plan, "Product2").source.records_awaiting_key, 7U);
  EXPECT_EQ(row_of(*plan, "Product2").target.records_awaiting_key, 2U);
  EXPECT_EQ(state_text(row_of(*plan, "CostBook").source.key_state), "fieldMissing");
  EXPECT_EQ(row_of(*plan, "CostBook").source.records_awaiting_key, std::nullopt);
  // A non-customizable object's label names the fields it is matched by, here DeveloperName.
  EXPECT_EQ(preparation_row_label(row_of(*plan, "ProductSpecificationType").source),
            "Not customizable — matched by DeveloperName");
  // CostBook is fieldMissing in the source but is not listed, because it is absent from the
  // target. Only Product2 qualifies.
  EXPECT_EQ(objects_needing_field(*plan, OrgSide::Source), std::vector<std::string>{"Product2"});
  EXPECT_TRUE(objects_needing_field(*plan, OrgSide::Target).empty());
  // One field to create (Product2 in the source) and 7 + 2 = 9 records to key.
  EXPECT_EQ(summarize_preparation_plan(*plan, false),
            "1 external ID field(s) to create, 9 record(s) to key.");
  // The count phase has its own progress step, numbered over the two count queries.
  EXPECT_EQ(port.progress.back(), "countingUnkeyedRecords 2/2 tgt");
}

TEST(PlanOrgPreparation, FailuresAndCancellationEndThePlan) {
  {
    ScriptedPort port;
    // 33 source describes and 5 target describes are asked before the probe answers cancelled.
    CountdownProbe probe(38);
    // Cancellation returns an error instead of a partial plan, stops the target describes after
    // the fifth one and starts no count.
    const auto plan = plan_org_preparation(port, "src", "tgt", probe);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error(), "Preparing the orgs was cancelled.");
    EXPECT_EQ(port.calls_starting("describe tgt").size(), 5U);
    EXPECT_TRUE(port.calls_starting("count").empty());
  }
}

// NotCustomizable joins its key fields with " + ", and ForeignFieldAccepted names the field it
// will use.
TEST(PreparationRowLabel, NamesEveryState) {
  struct Case {
    KeyState state;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{KeyState::ObjectAbsent{}}, "Not present in this org"},
      {{KeyState::NotCustomizable{{"Product2Id", "ProductSellingModelId"}}},
       "Not customizable — matched by Product2Id + ProductSellingModelId"},
      {{KeyState::OwnFieldPresent{}}, "Tideloom external ID is already in place"},
      {{KeyState::ForeignFieldAccepted{"Sku__c"}}, "Existing external ID Sku__c will be used"},
      {{KeyState::FieldMissing{}}, "Tideloom external ID will be created"},
  };
  for (const Case& c : cases) {
    // The count is nullopt here, so each label depends on the state alone.
    EXPECT_EQ(preparation_row_label(PreparationSide{c.state, std::nullopt}), c.expected);
  }
}

// Builds a plan that has not been applied and has no outcomes.
PreparationPlan plan_of(std::vector<PreparationRow> rows) {
  PreparationPlan plan;
  plan.rows = std::move(rows);
  return plan;
}

// Builds a row from each side's key state and count. The group name "Objects" and the value 1 are
// fixed filler for fields these tests do not examine.
PreparationRow keyed_row(std::string object, KeyState source, std::optional<std::uint32_t> count_s,
                         KeyState target, std::optional<std::uint32_t> count_t) {
  return PreparationRow{
      {std::move(source), count_s}, {std::move(target), count_t}, std::move(object), "Objects", 1};
}

// Before the apply, each fieldMissing side is one field to create: A's source plus both sides of B
// make 3. Records to key add up every side's count: 1000 + 0 + 250 + 0 + 0 + 0 = 1250. No field
// and no record gives the "already prepared" sentence.
TEST(SummarizePreparationPlan, ReportsThePlansNumbers) {
  const KeyState own{KeyState::OwnFieldPresent{}};
  const KeyState missing{KeyState::FieldMissing{}};
  const KeyState absent{KeyState::ObjectAbsent{}};
  struct Case {
    PreparationPlan plan;
    bool applied;
    std::string expected;
  };
  std::vector<Case> cases;
  cases.push_back(
      {plan_of({keyed_row("A", missing, 1000, own, 0), keyed_row("B", missing, 250, missing, 0),
                keyed_row("C", own, 0, own, 0)}),
       false, "3 external ID field(s) to create, 1250 record(s) to key."});
  cases.push_back({plan_of({keyed_row("A", own, 0, own, 0), keyed_row("B", own, 0, absent, {})}),
                   false, "Both orgs are already prepared. Nothing to change."});
  // Two counts near the 32-bit limit must not wrap into a small number of records.
  cases.push_back({plan_of({keyed_row("A", own, 4'294'967'295U, own, 4'294'967'295U)}), false,
                   "0 external ID field(s) to create, 8589934590 record(s) to key."});
  // The third case totals 2 × 4294967295 = 8589934590, which needs a sum wider than 32 bits.
  for (const Case& c : cases) {
    EXPECT_EQ(summarize_preparation_plan(c.plan, c.applied), c.expected);
  }
}

// Marks the plan applied and stores each outcome under its object and side, replacing any outcome
// already stored under the same key.
PreparationPlan applied_with(PreparationPlan plan,
                             std::vector<std::pair<OutcomeKey, PreparationOutcome>> outcomes) {
  plan.applied = true;
  for (auto& [key, outcome] : outcomes) {
    plan.outcomes.insert_or_assign(key, std::move(outcome));
  }
  return plan;
}

// After the apply the summary says what the outcomes say was done, never what was planned.
TEST(SummarizePreparationPlan, CountsWhatTheOutcomesSayAfterTheApply) {
  const KeyState own{KeyState::OwnFieldPresent{}};
  const KeyState missing{KeyState::FieldMissing{}};
  const PreparationOutcome skipped{PreparationStatus::Skipped, 0, "Every record already carries."};
  const PreparationOutcome refused{PreparationStatus::Failed, 0, "The field was refused."};
  // A Succeeded outcome carrying the number of keyed records and whether the field was created on
  // that side.
  const auto keyed = [](std::uint32_t count, bool created) {
    return PreparationOutcome{PreparationStatus::Succeeded, count, std::nullopt, created};
  };
  const PreparationPlan three_fields =
      plan_of({keyed_row("A", missing, 1000, own, 0), keyed_row("B", missing, 250, missing, 0),
               keyed_row("C", own, 0, own, 0)});
  const PreparationPlan product_both_missing =
      plan_of({keyed_row("Product2", missing, 1250, missing, 1250)});
  const PreparationPlan prepared = plan_of({keyed_row("A", own, 0, own, 0)});
  struct Case {
    const char* label;
    PreparationPlan plan;
    std::string expected;
  };
  // After the apply, created fields count outcomes whose created flag is set, including B's
  // Skipped target. Keyed records add up the outcome counts. Failed outcomes are counted per side
  // and reported in a second sentence. The "already prepared" sentence appears only when nothing
  // was created, nothing was keyed and nothing failed.
  const std::vector<Case> cases = {
      {"everything done",
       applied_with(three_fields,
                    {{{"A", OrgSide::Source}, keyed(1000, true)},
                     {{"A", OrgSide::Target}, skipped},
                     {{"B", OrgSide::Source}, keyed(250, true)},
                     {{"B", OrgSide::Target}, {PreparationStatus::Skipped, 0, {}, true}},
                     {{"C", OrgSide::Source}, skipped},
                     {{"C", OrgSide::Target}, skipped}}),
       "3 external ID field(s) created, 1250 record(s) keyed."},
      {"field creation refused in both orgs",
       applied_with(product_both_missing, {{{"Product2", OrgSide::Source}, refused},
                                           {{"Product2", OrgSide::Target}, refused}}),
       "0 external ID field(s) created, 0 record(s) keyed. 1 object(s) could not be prepared in "
       "the source org, 1 in the target org."},
      // The field stands even though the records could not be keyed afterwards.
      {"fill failed after the field was created",
       applied_with(product_both_missing, {{{"Product2", OrgSide::Source}, keyed(1250, true)},
                                           {{"Product2", OrgSide::Target},
                                            {PreparationStatus::Failed, 0, "Rows failed.", true}}}),
       "2 external ID field(s) created, 1250 record(s) keyed. 0 object(s) could not be prepared "
       "in the source org, 1 in the target org."},
      {"nothing to change, and nothing failed",
       applied_with(prepared,
                    {{{"A", OrgSide::Source}, skipped}, {{"A", OrgSide::Target}, skipped}}),
       "Both orgs are already prepared. Nothing to change."},
      {"nothing to change, but a listing failed",
       applied_with(prepared,
                    {{{"A", OrgSide::Source}, skipped}, {{"A", OrgSide::Target}, refused}}),
       "0 external ID field(s) created, 0 record(s) keyed. 0 object(s) could not be prepared in "
       "the source org, 1 in the target org."},
  };
  // applied is passed as true to match the flag that applied_with sets on each plan.
  for (const Case& c : cases) {
    EXPECT_EQ(summarize_preparation_plan(c.plan, true), c.expected) << c.label;
  }
}

} // namespace
} // namespace quillmark::org_preparation
