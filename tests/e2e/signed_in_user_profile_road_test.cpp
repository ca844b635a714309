// The signed-in user's profile through the real Salesforce CLI (QM_SF_BINARY, from
// tests/sf_cli/install) against the simulated orgs: the org list gives the alias's user, the
// user's ProfileId finds its Profile in the org's Profile listing, and an alias the CLI does not
// know runs nothing after the org list.
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "cli/gateway.h"
#include "pinned_sf.h"
#include "retrieval/signed_in_user_profile.h"
#include "simulated_org.h"
#include "simulator_runner.h"

namespace quillmark::e2e {
namespace {

namespace fs = std::filesystem;

class SignedInUserProfileRoadNeverCancelled final : public concurrency::CancellationProbe {
 public:
  bool is_cancelled() const override { return false; }
};

TEST(SignedInUserProfileRoad, FindsTheProfileOfTheAliasUser) {
  QM_REQUIRE_PINNED_SF();
  const fs::path root = fs::path(std::getenv("HOME")) / "signed-in-user-profile-road";
  fs::remove_all(root);
  auto org = SimulatedOrg::start(root / "sim", json::Json());
  ASSERT_TRUE(org) << org.error();
  auto runner = std::make_shared<SimulatorRunner>((*org)->environment());
  const cli::CatalogContext context{
      std::make_shared<const cli::CliGateway>(std::getenv("QM_SF_BINARY"), runner),
      std::chrono::seconds{120}};
  const SignedInUserProfileRoadNeverCancelled probe;

  auto profile = retrieval::list_org_profiles(context, "src", probe);
  ASSERT_TRUE(profile.has_value()) << cli::cli_command_error_text(profile.error());
  // The metadata name, not the record's label ("System Administrator").
  EXPECT_EQ(*profile, "Admin");
  // The org list, the user query and the Profile listing.
  EXPECT_EQ(runner->starts.load(), 3);

  auto unknown = retrieval::list_org_profiles(context, "SRC", probe);
  ASSERT_TRUE(unknown.has_value()) << cli::cli_command_error_text(unknown.error());
  EXPECT_EQ(*unknown, std::nullopt);
  EXPECT_EQ(runner->starts.load(), 4);
}

} // namespace
} // namespace quillmark::e2e
