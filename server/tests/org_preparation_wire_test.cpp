// The org preparation report on the wire: the report's members, each object and its two sides.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "protocol/org_preparation_wire.h"

namespace quillmark::protocol {
namespace {

using org_preparation::KeyState;
using org_preparation::OrgSide;
using org_preparation::PreparationOutcome;
using org_preparation::PreparationStatus;

TEST(OrgPreparationWire, WritesThePlanWithItsOutcomes) {
  auto plan = std::make_shared<org_preparation::PreparationPlan>();
  plan->source_alias = "src";
  plan->target_alias = "tgt";
  // Each row is the source side and target side (key state, records awaiting a key), then API
  // name, display name and load order.
  plan->rows.push_back({{KeyState{KeyState::FieldMissing{}}, 3},
                        {KeyState{KeyState::OwnFieldPresent{}}, 0},
                        "CostBook",
                        "Cost Books",
                        7});
  // A nullopt awaiting count, as on this absent target, is written as null.
  plan->rows.push_back({{KeyState{KeyState::ForeignFieldAccepted{"ErpKey__c"}}, 1},
                        {KeyState{KeyState::ObjectAbsent{}}, std::nullopt},
                        "Pricebook2",
                        "Price Books",
                        9});
  // Before applying, only the one FieldMissing side counts as a field to create, and records to
  // key add up to 3 + 0 + 1 = 4; sides with a field present show its name as keyField.
  const json::Json inspected = serialize_org_preparation(plan);
  EXPECT_EQ(
      inspected.dump(),
      R"({"sourceAlias":"src","targetAlias":"tgt","applied":false,"hasWork":true,)"
      R"("summary":"1 external ID field(s) to create, 4 record(s) to key.","objects":[)"
      R"({"apiName":"CostBook","displayName":"Cost Books","loadOrder":7,)"
      R"("source":{"keyState":"fieldMissing","keyStateLabel":"Tideloom external ID will be created",)"
      R"("keyField":null,"recordsAwaitingKey":3,"outcome":null,"recordsKeyed":null,"message":null},)"
      R"("target":{"keyState":"ownFieldPresent","keyStateLabel":"Tideloom external ID is already in place",)"
      R"("keyField":"TideloomExternalId__c","recordsAwaitingKey":0,"outcome":null,"recordsKeyed":null,"message":null}},)"
      R"({"apiName":"Pricebook2","displayName":"Price Books","loadOrder":9,)"
      R"("source":{"keyState":"foreignFieldAccepted","keyStateLabel":"Existing external ID ErpKey__c will be used",)"
      R"("keyField":"ErpKey__c","recordsAwaitingKey":1,"outcome":null,"recordsKeyed":null,"message":null},)"
      R"("target":{"keyState":"objectAbsent","keyStateLabel":"Not present in this org",)"
      R"("keyField":null,"recordsAwaitingKey":null,"outcome":null,"recordsKeyed":null,"message":null}}]})");

  // Outcomes are keyed by object and side; the summary then counts 1 field created and 3 records
  // keyed, with failures per side: 0 in the source, 1 in the target.
  plan->applied = true;
  plan->outcomes[{"CostBook", OrgSide::Source}] =
      PreparationOutcome{PreparationStatus::Succeeded, 3, {}, true};
  plan->outcomes[{"CostBook", OrgSide::Target}] =
      PreparationOutcome{PreparationStatus::Failed, 0, "Rows failed."};
  const json::Json applied = serialize_org_preparation(plan);
  EXPECT_EQ(applied["summary"], "1 external ID field(s) created, 3 record(s) keyed. 0 object(s) "
                                "could not be prepared in the source org, 1 in the target org.");
  const json::Json& costbook = applied["objects"][0];
  EXPECT_EQ(costbook["source"]["outcome"], "succeeded");
  EXPECT_EQ(costbook["source"]["recordsKeyed"], 3);
  EXPECT_EQ(costbook["source"]["message"], nullptr);
  EXPECT_EQ(costbook["target"]["outcome"], "failed");
  EXPECT_EQ(costbook["target"]["message"], "Rows failed.");
  // A side without an outcome writes a null outcome.
  EXPECT_EQ(applied["objects"][1]["source"]["outcome"], nullptr);
  // A null plan becomes JSON null.
  EXPECT_EQ(serialize_org_preparation(nullptr), nullptr);
}

} // namespace
} // namespace quillmark::protocol
