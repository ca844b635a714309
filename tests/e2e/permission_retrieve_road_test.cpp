// The permission retrieve through the real Salesforce CLI (QM_SF_BINARY, from
// tests/sf_cli/install) against the simulated orgs: both sides run at once, each requested
// permission set and profile comes back as one validated file that the permission reader
// accepts, and a side without keys starts no command.
#include <atomic>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "cli/gateway.h"
#include "documents/permission_reader.h"
#include "process/process_runner.h"
#include "retrieval/permission_retrieve.h"
#include "simulated_org.h"
#include "simulator_runner.h"

namespace quillmark::e2e {
namespace {

namespace fs = std::filesystem;
using documents::PermissionComponentKey;
using domain::PermissionContainerKind;

// A cancellation probe that always answers no, so nothing interrupts the retrieve and every
// requested container has to come back.
class PermissionRetrieveRoadNeverCancelled final : public concurrency::CancellationProbe {
 public:
  bool is_cancelled() const override { return false; }
};

// One permission set and one profile, so the expected paths cover both the permissionsets and the
// profiles folder with their different file suffixes.
const PermissionComponentKey kBilling{PermissionContainerKind::PermissionSet, "Billing"};
const PermissionComponentKey kAdmin{PermissionContainerKind::Profile, "Admin"};

TEST(PermissionRetrieveRoad, BothOrgsHandBackValidatedPermissionFiles) {
  const char* sf = std::getenv("QM_SF_BINARY");
  // An unset or empty variable skips the test instead of failing it, since there is no CLI to run.
  if (sf == nullptr || *sf == '\0') {
    GTEST_SKIP()
        << "QM_SF_BINARY does not name the Salesforce CLI (tests/sf_cli/install prints it)";
  }
  const fs::path root = fs::path(std::getenv("HOME")) / "permission-retrieve-road";
  // Clearing the root first keeps files from an earlier run from satisfying the existence and
  // content checks below.
  fs::remove_all(root);
  fs::create_directories(root / "workspace");
  auto org = SimulatedOrg::start(root / "sim", json::Json());
  ASSERT_TRUE(org) << org.error();
  // Every command the gateway starts goes through this runner, whose start counter backs the
  // counts checked after each retrieve.
  auto runner = std::make_shared<SimulatorRunner>((*org)->environment());
  const retrieval::RetrieveSettings settings = retrieval::new_permission_retrieve_settings(
      {root / "workspace", root / "workspace" / "tideloom"},
      std::make_shared<const cli::CliGateway>(sf, runner));
  // The loaded documents are read for grants on exactly these subjects: one field and one Apex
  // class.
  const retrieval::PermissionSubjects subjects{domain::FieldSubject{"Invoice__c", "Amount__c"},
                                               domain::ApexClassSubject{"AccountService"}};
  const PermissionRetrieveRoadNeverCancelled probe;

  // The same two keys on both sides against two aliases means two retrieves; the count of 2
  // checked below shows neither side ran a second command.
  auto both = retrieval::retrieve_permission_metadata(settings, "src", "tgt", {kBilling, kAdmin},
                                                      {kBilling, kAdmin}, subjects, probe);
  ASSERT_TRUE(both) << retrieval::display_metadata_retrieve_error(both.error().error);
  // One retrieve per side, run at once, nothing else.
  EXPECT_EQ(runner->starts.load(), 2);
  // The retrieved files are expected under the default package directory of each side's own
  // project in the workspace.
  const fs::path source_root = both->workspace->source_project() / "force-app/main/default";
  const fs::path target_root = both->workspace->target_project() / "force-app/main/default";
  EXPECT_EQ(both->source_files,
            (retrieval::PermissionFiles{
                {kBilling, source_root / "permissionsets/Billing.permissionset-meta.xml"},
                {kAdmin, source_root / "profiles/Admin.profile-meta.xml"}}));
  EXPECT_EQ(both->target_files,
            (retrieval::PermissionFiles{
                {kBilling, target_root / "permissionsets/Billing.permissionset-meta.xml"},
                {kAdmin, target_root / "profiles/Admin.profile-meta.xml"}}));

  auto source_set = documents::load_permission_document(both->source_files.at(kBilling), kBilling);
  ASSERT_TRUE(source_set) << source_set.error();
  EXPECT_EQ(source_set->grants.at(domain::FieldSubject{"Invoice__c", "Amount__c"}),
            domain::PermissionGrant(domain::FieldAccess{true, true}));
  // The target's Billing set carries a different grant from the source, a disabled Apex class, so
  // the two sides' files are shown to differ.
  auto target_set = documents::load_permission_document(both->target_files.at(kBilling), kBilling);
  ASSERT_TRUE(target_set) << target_set.error();
  EXPECT_EQ(target_set->grants.at(domain::ApexClassSubject{"AccountService"}),
            domain::PermissionGrant(domain::EnabledAccess{false}));
  auto target_profile = documents::load_permission_document(both->target_files.at(kAdmin), kAdmin);
  ASSERT_TRUE(target_profile) << target_profile.error();
  EXPECT_EQ(target_profile->grants.at(domain::TabSubject{"standard-Account"}),
            domain::PermissionGrant(domain::TabAccess{domain::TabVisibility::Available}));

  const fs::path workspace_root = both->workspace->root();
  // Releasing the workspace removes its directory, which the next line checks through the saved
  // root path.
  both->workspace.reset();
  EXPECT_FALSE(fs::exists(workspace_root));

  // The source containers of one org alone: the target side runs nothing.
  auto source_only = retrieval::retrieve_permission_metadata(settings, "src", "src", {kAdmin}, {},
                                                             subjects, probe);
  ASSERT_TRUE(source_only) << retrieval::display_metadata_retrieve_error(source_only.error().error);
  // The counter goes from 2 to 3: the source side started one command and the empty target list
  // started none, though both aliases name the same org.
  EXPECT_EQ(runner->starts.load(), 3);
  EXPECT_EQ(source_only->source_files.size(), 1U);
  EXPECT_TRUE(source_only->target_files.empty());
}

} // namespace
} // namespace quillmark::e2e
