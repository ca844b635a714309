// One permission batch: the checks before anything is created, the files written into the
// project, the deploy request, and the answer after the project's clean-up.
#include <fstream>

#include <gtest/gtest.h>

#include "../packaging/deployment_test_support.h"
#include "domain/file_identity.h"
#include "permission_sync/permission_batch_deployer.h"

namespace quillmark::permission_sync {
namespace {

namespace fs = std::filesystem;
using packaging::testing::permission_set_key;
using packaging::testing::profile_key;

// Records what the deploy would have sent and which files the project held at that moment.
class RecordingGateway final : public PermissionDeployGateway {
 public:
  // Returned unchanged by every deploy call; Succeeded{"done", true} unless a test replaces it.
  PermissionBatchOutcome answer{PermissionBatchOutcome::Succeeded{"done", true}};
  // One requested key set per deploy call. The file map is a snapshot of every file's content,
  // keyed by its path relative to force-app, taken during the call, because the project is removed
  // once the batch ends.
  mutable std::vector<std::set<packaging::PermissionDeployKey>> requests;
  mutable std::map<std::string, std::string> files;

  // Checks that the deployer deploys the force-app folder of the project it was given. It then
  // records the requested keys and reads every regular file under that folder. The members are
  // mutable because the override is const.
  PermissionBatchOutcome deploy_with_cli(const fs::path& source_folder, const fs::path& project,
                                         std::string_view,
                                         const std::set<packaging::PermissionDeployKey>& requested,
                                         const concurrency::CancellationProbe&) const override {
    EXPECT_EQ(source_folder, project / "force-app");
    requests.push_back(requested);
    for (const auto& entry : fs::recursive_directory_iterator(source_folder)) {
      if (entry.is_regular_file()) {
        std::ifstream in{entry.path(), std::ios::binary};
        files[fs::relative(entry.path(), source_folder).string()] =
            std::string{std::istreambuf_iterator<char>{in}, {}};
      }
    }
    return answer;
  }
};

// A project folder under a private temporary folder, its folders checked by identity.
class ProjectFactory {
 public:
  // The process id and a counter shared by all instances name the base folder, so separate
  // fixtures and concurrent test processes do not share it. The destructor removes it with
  // everything left inside.
  ProjectFactory() {
    base_ = fs::temp_directory_path() /
            ("psync-batch-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::create_directories(base_);
  }
  ~ProjectFactory() { fs::remove_all(base_); }

  // Counts the workspaces the factory created; the refusal tests require 0 to prove that
  // validation comes before any project.
  int made = 0;
  // When set, cleanup still removes the project folder but reports "IOException", so the failure
  // text can be tested while no project is left behind.
  bool cleanup_fails = false;
  // Runs after the folder identities are recorded and before the workspace is returned, so a test
  // can tamper with the project between preparation and the deployer's writes.
  std::function<void(const fs::path&)> after_prepare;

  // Each call makes project-N with the permissionsets and profiles folders under
  // force-app/main/default and records the identity of all six folders on that chain.
  // verify_directory_chain fails with "IllegalArgumentException" if any of them is no longer a
  // real directory (symlink_status does not follow links) or has a different identity.
  PermissionBatchWorkspaceFactory factory() {
    return [this]() -> std::expected<PermissionDeployWorkspace, std::optional<std::string>> {
      const fs::path root = base_ / ("project-" + std::to_string(made++));
      const fs::path defaults = root / "force-app" / "main" / "default";
      fs::create_directories(defaults / "permissionsets");
      fs::create_directories(defaults / "profiles");
      std::vector<std::pair<fs::path, domain::FileIdentity>> chain;
      for (const fs::path& folder :
           {root, root / "force-app", root / "force-app" / "main", defaults,
            defaults / "permissionsets", defaults / "profiles"}) {
        chain.emplace_back(folder, *domain::file_identity(folder));
      }
      if (after_prepare) {
        after_prepare(root);
      }
      PermissionDeployWorkspace workspace;
      workspace.project_root = root;
      workspace.recorded_project_root = root;
      workspace.permission_set_folder = defaults / "permissionsets";
      workspace.profile_folder = defaults / "profiles";
      workspace.verify_directory_chain = [chain]() -> std::expected<void, std::string> {
        for (const auto& [folder, identity] : chain) {
          if (!fs::is_directory(fs::symlink_status(folder)) ||
              domain::file_identity(folder) != identity) {
            return std::unexpected(std::string{"IllegalArgumentException"});
          }
        }
        return {};
      };
      workspace.cleanup = [this, root]() -> std::expected<void, std::string> {
        fs::remove_all(root);
        if (cleanup_fails) {
          return std::unexpected(std::string{"IOException"});
        }
        return {};
      };
      return workspace;
    };
  }

  // True if any project folder, or any other entry, remains under the base folder.
  bool any_project_left() const { return !fs::is_empty(base_); }

 private:
  static inline int counter_ = 0;
  fs::path base_;
};

// Document text defaults to "<x/>", which the file map then shows for documents given no text.
PermissionMetadataComponent doc(documents::PermissionComponentKey key, std::string text = "<x/>") {
  return {std::move(key), std::move(text)};
}

// Returns "<not failed>" for any other outcome, so an unexpected success shows up as a readable
// string mismatch.
std::string failed_text(const PermissionBatchOutcome& answer) {
  const auto* failed = std::get_if<PermissionBatchOutcome::Failed>(&answer.value);
  return failed == nullptr ? std::string{"<not failed>"} : failed->message;
}

// Validation and tampering failures share this prefix, with the check's detail appended after a
// space.
const std::string kIllegal =
    "Temporary permission deployment workspace, packaging, or deployment failed. "
    "IllegalArgumentException";

class BatchDeployerTest : public ::testing::Test {
 protected:
  std::shared_ptr<RecordingGateway> gateway = std::make_shared<RecordingGateway>();
  ProjectFactory projects;
  cli::testing::FlagProbe probe;

  // Builds a new deployer for every call but keeps the same gateway and project factory, so
  // requests, files and made accumulate across calls in one test.
  PermissionBatchOutcome deploy(const std::vector<PermissionMetadataComponent>& batch,
                                std::string_view alias = "tgt") {
    return make_permission_batch_deployer(gateway, projects.factory())
        ->deploy_permission_batch(batch, alias, probe);
  }
};

// Each document lands in its kind's folder as "<name>.permissionset-meta.xml" or
// "<name>.profile-meta.xml". The request is a set ordered by (type, name) whatever the input
// order, and the profile "A" and permission set "A" do not clash. The project is removed after a
// success.
TEST_F(BatchDeployerTest, WritesEachDocumentIntoItsKindFolderAndRequestsThemInOrder) {
  const PermissionBatchOutcome answer =
      deploy({doc(profile_key("B"), "<profile/>"), doc(permission_set_key("Z")),
              doc(permission_set_key("A"), "<a/>"), doc(profile_key("A"), "<admin/>")});

  EXPECT_TRUE(std::holds_alternative<PermissionBatchOutcome::Succeeded>(answer.value));
  ASSERT_EQ(gateway->requests.size(), 1U);
  EXPECT_EQ(
      gateway->requests[0],
      (std::set<packaging::PermissionDeployKey>{
          {"PermissionSet", "A"}, {"PermissionSet", "Z"}, {"Profile", "A"}, {"Profile", "B"}}));
  EXPECT_EQ(gateway->files, (std::map<std::string, std::string>{
                                {"main/default/permissionsets/A.permissionset-meta.xml", "<a/>"},
                                {"main/default/permissionsets/Z.permissionset-meta.xml", "<x/>"},
                                {"main/default/profiles/A.profile-meta.xml", "<admin/>"},
                                {"main/default/profiles/B.profile-meta.xml", "<profile/>"}}));
  EXPECT_FALSE(projects.any_project_left());
}

struct RefusedBatchCase {
  std::string name;
  std::vector<PermissionMetadataComponent> batch;
};

class RefusedBatchTest : public BatchDeployerTest,
                         public ::testing::WithParamInterface<RefusedBatchCase> {};

// Each bad batch fails with kIllegal before the factory runs and without a gateway call.
TEST_P(RefusedBatchTest, IsRefusedBeforeAnyProjectExists) {
  EXPECT_EQ(failed_text(deploy(GetParam().batch)), kIllegal);
  EXPECT_EQ(projects.made, 0);
  EXPECT_TRUE(gateway->requests.empty());
}

// Refused: a path separator, a "__" namespace, "..", a leading space, a document that is only
// whitespace, and the same key twice in one batch.
INSTANTIATE_TEST_SUITE_P(
    Batches, RefusedBatchTest,
    ::testing::Values(RefusedBatchCase{"SlashInName", {doc(permission_set_key("a/b"))}},
                      RefusedBatchCase{"NamespacedName", {doc(permission_set_key("acme__Ops"))}},
                      RefusedBatchCase{"DotDot", {doc(permission_set_key(".."))}},
                      RefusedBatchCase{"PaddedName", {doc(permission_set_key(" Ops"))}},
                      RefusedBatchCase{"BlankDocument", {doc(permission_set_key("Ops"), " \n\t")}},
                      RefusedBatchCase{
                          "DuplicateKey",
                          {doc(permission_set_key("Ops")), doc(permission_set_key("Ops"))}}),
    [](const ::testing::TestParamInfo<RefusedBatchCase>& info) { return info.param.name; });

// A blank alias fails even for an empty batch. With a valid alias, an empty batch succeeds even
// when cancelled, so the alias check comes first, then the empty-batch answer, then the
// cancellation check. No project is made in either case.
TEST_F(BatchDeployerTest, BlankAliasComesBeforeTheEmptyBatch) {
  EXPECT_EQ(failed_text(deploy({}, " ")), "Target Salesforce alias is blank.");
  probe.cancelled = true;
  EXPECT_TRUE(std::holds_alternative<PermissionBatchOutcome::Succeeded>(deploy({}).value));
  EXPECT_EQ(projects.made, 0);
}

TEST_F(BatchDeployerTest, CancelledBeforeTheBatchCreatesNothing) {
  probe.cancelled = true;
  EXPECT_EQ(failed_text(deploy({doc(permission_set_key("Ops"))})),
            "Salesforce permission metadata deployment was cancelled.");
  EXPECT_EQ(projects.made, 0);
}

// A symlink planted at the exact path the document will be written to makes the deploy fail with
// kIllegal before the gateway is called. The project is still removed.
TEST_F(BatchDeployerTest, AFilePlantedAtADocumentPathStopsTheDeploy) {
  projects.after_prepare = [](const fs::path& root) {
    fs::create_symlink("/etc/passwd",
                       root / "force-app/main/default/permissionsets/Ops.permissionset-meta.xml");
  };
  EXPECT_EQ(failed_text(deploy({doc(permission_set_key("Ops"))})), kIllegal);
  EXPECT_TRUE(gateway->requests.empty());
  EXPECT_FALSE(projects.any_project_left());
}

// The profiles folder is swapped for a new directory at the same path, so only the recorded
// identity reveals the change.
TEST_F(BatchDeployerTest, AReplacedKindFolderStopsTheDeploy) {
  projects.after_prepare = [](const fs::path& root) {
    const fs::path folder = root / "force-app/main/default/profiles";
    // Made before the old one goes, so it cannot reuse the old folder's inode.
    fs::create_directory(folder.string() + ".new");
    fs::remove(folder);
    fs::rename(folder.string() + ".new", folder);
  };
  EXPECT_EQ(failed_text(deploy({doc(profile_key("Admin"))})), kIllegal);
  EXPECT_TRUE(gateway->requests.empty());
}

// The factory's own detail follows a fixed sentence; the failure comes back as a Failed outcome,
// not an exception.
TEST_F(BatchDeployerTest, FactoryFailuresAreReportedWithTheirText) {
  const auto deployer = make_permission_batch_deployer(
      gateway, []() -> std::expected<PermissionDeployWorkspace, std::optional<std::string>> {
        return std::unexpected(std::optional<std::string>{"InvalidApiVersion"});
      });
  EXPECT_EQ(failed_text(
                deployer->deploy_permission_batch({doc(permission_set_key("Ops"))}, "tgt", probe)),
            "Temporary permission deployment workspace could not be created. InvalidApiVersion");
}

// A successful deploy whose cleanup fails is reported as a failure with the cleanup text alone.
TEST_F(BatchDeployerTest, CleanupFailureAfterSuccessIsAFailure) {
  projects.cleanup_fails = true;
  EXPECT_EQ(failed_text(deploy({doc(permission_set_key("Ops"))})),
            "Temporary permission deployment workspace cleanup failed.");
}

// The gateway's message is flattened to one line, with runs of whitespace and line breaks becoming
// one space and the trailing newline dropped. The cleanup sentence follows after a space. The
// per-component failures are lost because the answer becomes Failed.
TEST_F(BatchDeployerTest, CleanupFailureIsAppendedToAGatewayFailureOnOneLine) {
  projects.cleanup_fails = true;
  gateway->answer = {PermissionBatchOutcome::ComponentFailures{{{"PermissionSet", "Ops", "bad"}},
                                                               "Deploy failed:\r\n\tline two\n"}};
  EXPECT_EQ(failed_text(deploy({doc(permission_set_key("Ops"))})),
            "Deploy failed: line two Temporary permission deployment workspace cleanup failed.");
}

// With cleanup succeeding, component failures come back as ComponentFailures with each component's
// message intact.
TEST_F(BatchDeployerTest, GatewayAnswersArePassedOnUnchanged) {
  gateway->answer = {PermissionBatchOutcome::ComponentFailures{
      {{"PermissionSet", "Ops", "bad field"}}, "Deploy failed."}};
  const auto answer = deploy({doc(permission_set_key("Ops"))});
  const auto* refused = std::get_if<PermissionBatchOutcome::ComponentFailures>(&answer.value);
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->failures.front().message, "bad field");
}

// Accepted: letters, underscores, an inner space and a non-ASCII letter. Refused with
// "IllegalArgumentException": empty or blank names, a trailing space, "." and "..", the characters
// | : *, a control byte, a "__" namespace, and U+0085.
TEST(PermissionFileNameTest, AcceptsPlainNamesOnly) {
  for (const std::string& name :
       std::vector<std::string>{"Admin", "Sales_Ops", "Custom Support", "Über"}) {
    EXPECT_TRUE(packaging::validate_permission_file_name(name).has_value()) << name;
  }
  for (const std::string& name :
       std::vector<std::string>{"", "  ", "Admin ", ".", "..", "a|b", "a:b", "a*b",
                                std::string{"a\x01"
                                            "b"},
                                "acme__Ops", "x\u0085y"}) {
    EXPECT_EQ(packaging::validate_permission_file_name(name),
              std::unexpected(std::string{"IllegalArgumentException"}))
        << name;
  }
}

// A blank detail becomes "Unexpected failure" after the prefix. A 3000-character detail is cut so
// that the whole text is 2000 characters.
TEST(PermissionFileNameTest, FailureTextKeepsTheDetailOrSaysUnexpected) {
  EXPECT_EQ(packaging::permission_deploy_failure_text("Could not.", "  "),
            "Could not. Unexpected failure");
  EXPECT_EQ(packaging::permission_deploy_failure_text("Could not.", std::string(3000, 'x')).size(),
            2000U);
}

} // namespace
} // namespace quillmark::permission_sync
