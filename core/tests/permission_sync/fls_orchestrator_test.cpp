// The halving batch deployment: which batches are deployed in which order, and the one outcome
// every component ends with.
#include <gtest/gtest.h>

#include "../packaging/deployment_test_support.h"
#include "permission_sync/fls_orchestrator.h"

namespace quillmark::permission_sync {
namespace {

using packaging::testing::component;
using packaging::testing::permission_set_key;
using packaging::testing::profile_key;
using packaging::testing::ScriptedDeployer;
using Names = std::vector<std::string>;

// Wraps each name as a permission set component, keeping the given order.
std::vector<PermissionMetadataComponent> permission_sets(const Names& names) {
  std::vector<PermissionMetadataComponent> components;
  for (const std::string& name : names) {
    components.push_back(component(permission_set_key(name)));
  }
  return components;
}

// Eight names, so two rounds of halving reach batches of two.
const Names kEight{"A", "B", "C", "D", "E", "F", "G", "H"};

// The components to deploy, the names the scripted deployer refuses, and every batch expected in
// call order.
struct HalvingCase {
  std::string name;
  Names components;
  std::set<std::string> refused;
  std::vector<Names> expected_batches;
};

class HalvingTest : public ::testing::TestWithParam<HalvingCase> {};

// A batch containing a refused name fails, while halves that succeed are not split again. A
// failing batch of one is final. Refused components end FAILED with "bad <name>" and the rest end
// SUCCEEDED, one outcome per component.
TEST_P(HalvingTest, IsolatesEveryRefusedComponentDepthFirst) {
  const HalvingCase& c = GetParam();
  ScriptedDeployer deployer;
  deployer.refused = c.refused;
  cli::testing::FlagProbe probe;

  const PermissionOutcomeMap outcomes =
      deploy_permission_components(deployer, permission_sets(c.components), "tgt", probe);

  EXPECT_EQ(deployer.batches(), c.expected_batches);
  ASSERT_EQ(outcomes.size(), c.components.size());
  for (const std::string& name : c.components) {
    const PermissionComponentOutcome& outcome = outcomes.at(permission_set_key(name));
    if (c.refused.contains(name)) {
      EXPECT_EQ(outcome,
                (PermissionComponentOutcome{PermissionDeployStatus::FAILED, "bad " + name}))
          << name;
    } else {
      EXPECT_EQ(outcome, (PermissionComponentOutcome{PermissionDeployStatus::SUCCEEDED,
                                                     std::string{kPermissionDeployed}}))
          << name;
    }
  }
}

// In OneOfEight, the full batch fails, then [A..D] succeeds and [E..H] fails. Next [E,F] fails, so
// [E] succeeds and [F] fails alone, and finally [G,H] succeeds. The first half is always finished
// before the second. An odd batch of three splits into one and then two.
INSTANTIATE_TEST_SUITE_P(
    Batches, HalvingTest,
    ::testing::Values(
        HalvingCase{"NoneRefused", kEight, {}, {kEight}},
        HalvingCase{"OneOfEight",
                    kEight,
                    {"F"},
                    {kEight,
                     {"A", "B", "C", "D"},
                     {"E", "F", "G", "H"},
                     {"E", "F"},
                     {"E"},
                     {"F"},
                     {"G", "H"}}},
        HalvingCase{"TwoOfEight",
                    kEight,
                    {"B", "G"},
                    {kEight,
                     {"A", "B", "C", "D"},
                     {"A", "B"},
                     {"A"},
                     {"B"},
                     {"C", "D"},
                     {"E", "F", "G", "H"},
                     {"E", "F"},
                     {"G", "H"},
                     {"G"},
                     {"H"}}},
        HalvingCase{"OddBatchPutsTheLargerHalfSecond",
                    {"A", "B", "C"},
                    {"C"},
                    {{"A", "B", "C"}, {"A"}, {"B", "C"}, {"B"}, {"C"}}},
        HalvingCase{"EveryComponentRefused", {"A", "B"}, {"A", "B"}, {{"A", "B"}, {"A"}, {"B"}}}),
    [](const ::testing::TestParamInfo<HalvingCase>& info) { return info.param.name; });

// Permission sets come before profiles, and names within a kind are in byte order, so "Zeta"
// precedes "beta" whatever the input order.
TEST(FlsOrchestratorTest, DeploysInKindThenByteOrderWhateverTheInputOrder) {
  ScriptedDeployer deployer;
  cli::testing::FlagProbe probe;
  const std::vector<PermissionMetadataComponent> components{component(profile_key("Admin")),
                                                            component(permission_set_key("beta")),
                                                            component(permission_set_key("Zeta"))};

  const PermissionOutcomeMap outcomes =
      deploy_permission_components(deployer, components, "tgt", probe);

  EXPECT_EQ(deployer.batches(), (std::vector<Names>{{"Zeta", "beta", "Admin"}}));
  EXPECT_EQ(outcomes.size(), 3U);
}

// An empty input returns an empty map and makes no deploy call.
TEST(FlsOrchestratorTest, EmptyListDeploysNothing) {
  ScriptedDeployer deployer;
  cli::testing::FlagProbe probe;
  EXPECT_TRUE(deploy_permission_components(deployer, {}, "tgt", probe).empty());
  EXPECT_TRUE(deployer.batches().empty());
}

TEST(FlsOrchestratorTest, SingleRefusalMatchesByTypeAndNameElseTakesTheOverallMessage) {
  ScriptedDeployer deployer;
  // The failure names a profile of the same name, not the permission set deployed.
  deployer.answer_for[0] = {PermissionBatchOutcome::ComponentFailures{
      {{"Profile", "A", "profile message"}, {"PermissionSet", "Other", "other message"}},
      "overall message"}};
  cli::testing::FlagProbe probe;

  const PermissionOutcomeMap outcomes =
      deploy_permission_components(deployer, permission_sets({"A"}), "tgt", probe);

  EXPECT_EQ(outcomes.at(permission_set_key("A")),
            (PermissionComponentOutcome{PermissionDeployStatus::FAILED, "overall message"}));
}

// A plain failure on batch 1, the [A,B] half, is fatal. Its components take its message and the
// run stops, so C and D are never sent.
TEST(FlsOrchestratorTest, FatalFailureOfTheFirstHalfLeavesTheRestNotAttempted) {
  ScriptedDeployer deployer;
  deployer.refused = {"D"};
  deployer.answer_for[1] = {PermissionBatchOutcome::Failed{"The deploy timed out."}};
  cli::testing::FlagProbe probe;

  const PermissionOutcomeMap outcomes =
      deploy_permission_components(deployer, permission_sets({"A", "B", "C", "D"}), "tgt", probe);

  EXPECT_EQ(deployer.batches(), (std::vector<Names>{{"A", "B", "C", "D"}, {"A", "B"}}));
  const PermissionComponentOutcome fatal{PermissionDeployStatus::FAILED, "The deploy timed out."};
  const PermissionComponentOutcome stopped{PermissionDeployStatus::NOT_ATTEMPTED,
                                           std::string{kStoppedAfterFatal}};
  EXPECT_EQ(outcomes.at(permission_set_key("A")), fatal);
  EXPECT_EQ(outcomes.at(permission_set_key("B")), fatal);
  EXPECT_EQ(outcomes.at(permission_set_key("C")), stopped);
  EXPECT_EQ(outcomes.at(permission_set_key("D")), stopped);
}

TEST(FlsOrchestratorTest, RejectionOfTheSecondHalfKeepsTheFirstHalfDeployed) {
  ScriptedDeployer deployer;
  deployer.refused = {"C"};
  // Batch 2 is the [C,D] half, rejected as a whole with an empty message. D fails too although it
  // is not refused, while A and B keep their success from batch 1.
  deployer.answer_for[2] = {PermissionBatchOutcome::Rejected{"", {}}};
  cli::testing::FlagProbe probe;

  const PermissionOutcomeMap outcomes =
      deploy_permission_components(deployer, permission_sets({"A", "B", "C", "D"}), "tgt", probe);

  EXPECT_EQ(outcomes.at(permission_set_key("A")).status, PermissionDeployStatus::SUCCEEDED);
  EXPECT_EQ(outcomes.at(permission_set_key("B")).status, PermissionDeployStatus::SUCCEEDED);
  // An empty fatal message stays empty.
  EXPECT_EQ(outcomes.at(permission_set_key("C")),
            (PermissionComponentOutcome{PermissionDeployStatus::FAILED, ""}));
  EXPECT_EQ(outcomes.at(permission_set_key("D")).status, PermissionDeployStatus::FAILED);
}

// Cancellation is checked before each batch. The batch during which it is set still completes, and
// later batches are skipped.
TEST(FlsOrchestratorTest, CancelBetweenBatchesStopsFurtherDeploysAndKeepsWhatWasDeployed) {
  ScriptedDeployer deployer;
  deployer.refused = {"F"};
  cli::testing::FlagProbe probe;
  // Cancelled while the second batch ([A, B, C, D]) deploys.
  deployer.after_batch = [&probe](std::size_t index) {
    if (index == 1) {
      probe.cancelled = true;
    }
  };

  const PermissionOutcomeMap outcomes =
      deploy_permission_components(deployer, permission_sets(kEight), "tgt", probe);

  EXPECT_EQ(deployer.batches(), (std::vector<Names>{kEight, {"A", "B", "C", "D"}}));
  for (const std::string name : {"A", "B", "C", "D"}) {
    EXPECT_EQ(outcomes.at(permission_set_key(name)).status, PermissionDeployStatus::SUCCEEDED);
  }
  for (const std::string name : {"E", "F", "G", "H"}) {
    EXPECT_EQ(outcomes.at(permission_set_key(name)),
              (PermissionComponentOutcome{PermissionDeployStatus::NOT_ATTEMPTED,
                                          std::string{kCancelledBeforeBatch}}));
  }
}

// With the probe already cancelled, no batch is sent and every component is marked cancelled
// before its batch.
TEST(FlsOrchestratorTest, CancelBeforeTheFirstBatchDeploysNothing) {
  ScriptedDeployer deployer;
  cli::testing::FlagProbe probe;
  probe.cancelled = true;

  const PermissionOutcomeMap outcomes =
      deploy_permission_components(deployer, permission_sets({"A", "B"}), "tgt", probe);

  EXPECT_TRUE(deployer.batches().empty());
  EXPECT_EQ(outcomes.at(permission_set_key("B")).message, kCancelledBeforeBatch);
}

// A blank alias or a repeated component key throws std::logic_error before any batch is sent.
TEST(FlsOrchestratorTest, BrokenInvariantsStopBeforeAnyDeploy) {
  ScriptedDeployer deployer;
  cli::testing::FlagProbe probe;
  EXPECT_THROW(deploy_permission_components(deployer, permission_sets({"A"}), "  ", probe),
               std::logic_error);
  EXPECT_THROW(deploy_permission_components(deployer, permission_sets({"A", "A"}), "tgt", probe),
               std::logic_error);
  EXPECT_TRUE(deployer.batches().empty());
}

} // namespace
} // namespace quillmark::permission_sync
