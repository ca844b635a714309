// The component count a validation records for a later quick deploy: the element rows of one
// page layout deploy as that one layout, so they count once.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package_test_support.h"
#include "packaging/single_package.h"

namespace quillmark::packaging {
namespace {

using domain::ChangeKind;
using domain::ComparisonRow;
using metadata_types::MetadataType;

// The probe never reports cancellation, so the validation completes.
struct NeverCancelledCount final : concurrency::CancellationProbe {
  bool is_cancelled() const override { return false; }
};

TEST(ValidatedDeploymentCount, ElementRowsOfOneLayoutCountOnce) {
  testing_support::PackageFixture files;
  const std::string layout = "<Layout xmlns=\"http://soap.sforce.com/2006/04/metadata\"/>\n";
  const auto layout_row = [&](std::string name) {
    return ComparisonRow{
        .snapshot = files.snapshot(MetadataType::Layout, name,
                                   "layouts/" + name + ".layout-meta.xml", layout),
        .deployable = true,
        .change = ChangeKind::UPDATE,
    };
  };
  const auto apex_row = [&](std::string name) {
    return ComparisonRow{
        .snapshot = files.snapshot(MetadataType::ApexClass, name,
                                   "classes/" + name + ".cls-meta.xml", "<x/>\n"),
        .deployable = true,
        .change = ChangeKind::UPDATE,
    };
  };
  // Three element rows of layout Account-One, distinguished after "::", sit between two Apex
  // classes.
  const std::vector<ComparisonRow> rows{layout_row("Account-One::field:Fa"), apex_row("First"),
                                        layout_row("Account-One::field:Fb"), apex_row("Second"),
                                        layout_row("Account-One::field:Fc")};
  const std::vector<PlannedPermissionContainer> no_containers;
  // The reply says tests ran under job "0Af1", so a validated deployment is recorded.
  testing_support::FakeDeployGateway gateway(DeployReply{"0Af1", true});
  const auto result =
      deploy_single_package(gateway,
                            SinglePackageRequest{
                                .rows = rows,
                                .planned_containers = no_containers,
                                .source_directory = files.folder() / "package" / "force-app",
                                .project_directory = files.folder() / "package",
                                .target_org = "tgt",
                                .mode = domain::DeployMode::VALIDATE_ONLY,
                                .api_version = "65.0",
                            },
                            NeverCancelledCount{});
  ASSERT_TRUE(result) << result.error();
  ASSERT_TRUE(result->validated_deployment);
  // Five rows count as three components: the one layout and the two classes.
  EXPECT_EQ(result->validated_deployment->component_count, 3U);
}

} // namespace
} // namespace quillmark::packaging
