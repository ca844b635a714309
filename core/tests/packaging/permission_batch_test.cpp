// The permission deployment project: its layout, the recorded chain that notices a swapped
// folder or file, the container name check and the failure sentence.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../domain/temp_dir.h"
#include "package_test_support.h"
#include "packaging/permission_batch.h"

namespace quillmark::packaging {
namespace {

namespace fs = std::filesystem;
using domain::PermissionContainerKind;

// Each test gets its own temporary anchor folder; the workspace is requested as its direct child
// "tideloom".
class PermissionDeployProjectTest : public ::testing::Test {
 protected:
  // The second path must be a direct child of the first; the NotDirectChild case passes
  // anchor/".." instead.
  retrieval::WorkspaceLocation location() const {
    return {anchor_.path(), anchor_.path() / "tideloom"};
  }

  // Invokes the factory built for API version "65.0" and turns an error into an exception, so a
  // failed setup stops the test instead of yielding an empty project.
  PermissionDeployProject prepare() {
    auto project = new_permission_workspace_factory(location(), "65.0")();
    if (!project) {
      throw std::runtime_error(project.error());
    }
    return std::move(*project);
  }

  fs::path tideloom() const { return anchor_.path() / "tideloom"; }

  domain::testing_support::TempDir anchor_;
};

// The temporary stream truncates any existing file and is flushed and closed at the end of the
// statement, so the text is on disk before the next line runs.
void write(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The chain runs from the workspace root down to the two document folders, in that order; indices
// 2, 5 and 6 are the recorded metadata, permission set and profile folders. A second release after
// removal still succeeds.
TEST_F(PermissionDeployProjectTest, AProjectRecordsItsSevenFoldersAndReleasingRemovesIt) {
  PermissionDeployProject project = prepare();

  ASSERT_EQ(project.chain.size(), 7u);
  const fs::path default_folder = project.root / "force-app/main/default";
  const std::vector<fs::path> expected{
      project.root.parent_path(),      project.root,   project.root / "force-app",
      project.root / "force-app/main", default_folder, default_folder / "permissionsets",
      default_folder / "profiles"};
  for (std::size_t index = 0; index < expected.size(); ++index) {
    EXPECT_EQ(project.chain[index].path, expected[index].native()) << index;
  }
  EXPECT_EQ(project.root.filename(), "source-project");
  EXPECT_EQ(project.metadata_folder, project.chain[2]);
  EXPECT_EQ(project.permission_set_folder, project.chain[5]);
  EXPECT_EQ(project.profile_folder, project.chain[6]);
  EXPECT_TRUE(fs::is_regular_file(project.root / "sfdx-project.json"));
  EXPECT_TRUE(verify_directory_chain(project));

  const fs::path workspace_root = project.root.parent_path();
  EXPECT_TRUE(project.workspace_release());
  EXPECT_FALSE(fs::exists(workspace_root));
  EXPECT_TRUE(project.workspace_release());
}

// Leaving the scope without calling workspace_release must still delete the workspace root.
TEST_F(PermissionDeployProjectTest, DroppingAProjectUncalledStillRemovesItsWorkspace) {
  fs::path workspace_root;
  {
    PermissionDeployProject project = prepare();
    workspace_root = project.root.parent_path();
    ASSERT_TRUE(fs::exists(workspace_root));
  }
  EXPECT_FALSE(fs::exists(workspace_root));
}

// Three distinct setup faults, each answered by a bare kind word: an unparsable version, a folder
// that is not a direct child, and a plain file where the workspace folder should go.
TEST_F(PermissionDeployProjectTest, WorkspaceFailuresAnswerTheirKindWord) {
  auto bad_version = prepare_permission_deploy_workspace(location(), "sixty-five");
  ASSERT_FALSE(bad_version);
  EXPECT_EQ(bad_version.error(), "InvalidApiVersion");

  auto outside =
      prepare_permission_deploy_workspace({anchor_.path(), anchor_.path() / ".."}, "65.0");
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error(), "NotDirectChild");

  write(tideloom(), "not a folder");
  auto file_parent = prepare_permission_deploy_workspace(location(), "65.0");
  ASSERT_FALSE(file_parent);
  EXPECT_EQ(file_parent.error(), "InsecureParent");
}

// The kind folders already exist after prepare(), so a second creation fails with IOException; a
// path that was never created is refused as an argument instead.
TEST_F(PermissionDeployProjectTest, DocumentFoldersAreCreatedOnlyOnce) {
  PermissionDeployProject project = prepare();
  EXPECT_EQ(create_permission_kind_directories(project.root).error(), "IOException");

  const fs::path bare = anchor_.path() / "bare";
  EXPECT_EQ(create_permission_kind_directories(bare).error(), "IllegalArgumentException");
}

// The link still resolves to the same content, yet the chain must fail because the recorded folder
// is no longer the one on disk.
TEST_F(PermissionDeployProjectTest, AFolderSwappedForALinkBreaksTheChain) {
  PermissionDeployProject project = prepare();
  const fs::path main = project.root / "force-app/main";
  const fs::path moved = project.root / "moved-main";
  fs::rename(main, moved);
  fs::create_directory_symlink(moved, main);

  EXPECT_EQ(verify_directory_chain(project).error(), "IllegalArgumentException");
}

TEST_F(PermissionDeployProjectTest, AFolderReplacedByAnIdenticalNewOneBreaksTheChain) {
  PermissionDeployProject project = prepare();
  const fs::path profiles = project.root / "force-app/main/default/profiles";
  // The old folder is moved aside rather than removed: while it lives, the new one cannot be
  // given its inode, whatever the file system.
  fs::rename(profiles, project.root / "force-app/main/default/old-profiles");
  fs::create_directory(profiles);

  // Path and folder kind both match, so only the recorded identity can tell the old folder from
  // the new one.
  const auto verified = verify_directory_chain(project);
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error(), "IllegalArgumentException");
}

// Adding a file to a recorded folder leaves every folder's identity intact.
TEST_F(PermissionDeployProjectTest, WritingIntoARecordedFolderKeepsTheChainValid) {
  PermissionDeployProject project = prepare();
  const fs::path document =
      fs::path(project.permission_set_folder.path) / "Sales_Ops.permissionset-meta.xml";
  write(document, "<PermissionSet/>");

  EXPECT_TRUE(verify_directory_chain(project));
  auto recorded = capture_regular_file_identity(document);
  ASSERT_TRUE(recorded);
  EXPECT_TRUE(verify_file_identity_unchanged(*recorded));

  // Rewriting in place keeps the file; renaming another file over it does not.
  write(document, "<PermissionSet><label>x</label></PermissionSet>");
  EXPECT_TRUE(verify_file_identity_unchanged(*recorded));
  const fs::path other = fs::path(project.permission_set_folder.path) / "other";
  write(other, "<PermissionSet/>");
  fs::rename(other, document);
  // The rename leaves the folder chain unchanged, so the folder check still passes on the next
  // line.
  EXPECT_EQ(verify_file_identity_unchanged(*recorded).error(), "IllegalArgumentException");
  EXPECT_TRUE(verify_directory_chain(project));
}

// A symlink to a regular file, a folder taken as a file, a file taken as a folder and a missing
// path are all refused.
TEST_F(PermissionDeployProjectTest, IdentitiesRefuseLinksAndTheWrongKind) {
  PermissionDeployProject project = prepare();
  const fs::path folder(project.profile_folder.path);
  const fs::path file = folder / "Admin.profile-meta.xml";
  write(file, "<Profile/>");
  fs::create_symlink(file, folder / "link.profile-meta.xml");

  EXPECT_EQ(capture_regular_file_identity(folder / "link.profile-meta.xml").error(),
            "IllegalArgumentException");
  EXPECT_EQ(capture_regular_file_identity(folder).error(), "IllegalArgumentException");
  EXPECT_EQ(capture_directory_identity(file).error(), "IllegalArgumentException");
  EXPECT_EQ(capture_directory_identity(folder / "missing").error(), "IllegalArgumentException");
  // A path through ".." and "." is accepted, and the identity records the normalized folder path.
  auto through_dots = capture_directory_identity(folder / ".." / "profiles" / ".");
  ASSERT_TRUE(through_dots);
  EXPECT_EQ(through_dots->path, folder.native());
}

// Ownership of the workspace passes into the call, so the refusal must still remove the workspace
// root.
TEST_F(PermissionDeployProjectTest, ARootNamedByDotsIsRefusedAndItsWorkspaceRemoved) {
  auto workspace = retrieval::prepare_workspace(location(), "65.0");
  ASSERT_TRUE(workspace);
  const fs::path workspace_root = (*workspace)->root();
  const fs::path root = (*workspace)->source_project();
  ASSERT_TRUE(create_permission_kind_directories(root));

  auto refused =
      prepare_permission_deploy_tree(root / ".", WorkspaceRelease(std::move(*workspace)));

  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "IllegalArgumentException");
  EXPECT_FALSE(fs::exists(workspace_root));
}

// Inner spaces pass, but leading or trailing spaces, blank names, dot names, separators, wildcard
// and pipe characters, control characters and a double underscore are all refused.
TEST(PermissionFileNames, OnlyPlainStemsPass) {
  struct Case {
    std::string name;
    bool valid;
  };
  const std::vector<Case> cases{
      {"Admin", true},
      {"Sales_Ops", true},
      {"Custom Sales", true},
      {"Ventes \xc3\xa9t\xc3\xa9", true},
      {"", false},
      {"   ", false},
      {" Admin", false},
      {"Admin ", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"a\\b", false},
      {"a|b", false},
      {"a:b", false},
      {"a*b", false},
      {"a\tb", false},
      {"a\xc2\x85"
       "b",
       false},
      {"ns__Sales", false},
  };
  // Streaming the name labels the failing case when an expectation fails.
  for (const Case& item : cases) {
    const auto checked = validate_permission_file_name(item.name);
    EXPECT_EQ(checked.has_value(), item.valid) << item.name;
    if (!checked) {
      EXPECT_EQ(checked.error(), "IllegalArgumentException");
    }
  }
}

// The kind selects the metadata type name, and the name is kept as given, inner space included.
TEST(PermissionDeployKeys, NameTheMetadataTypeOfTheKind) {
  EXPECT_EQ(permission_container_deploy_key({PermissionContainerKind::Profile, "Custom Sales"}),
            (PermissionDeployKey{"Profile", "Custom Sales"}));
  EXPECT_EQ(permission_container_deploy_key({PermissionContainerKind::PermissionSet, "Ops"}),
            (PermissionDeployKey{"PermissionSet", "Ops"}));
}

// A blank detail becomes "Unexpected failure"; a detail with a leading space keeps that space
// after the joining space, hence two spaces before IOException.
TEST(PermissionDeployFailureText, FillsABlankDetailAndKeepsTwoThousandCharacters) {
  EXPECT_EQ(permission_deploy_failure_text(kPermissionWorkspaceNotCreated, "  "),
            "Temporary permission deployment workspace could not be created. Unexpected failure");
  EXPECT_EQ(permission_deploy_failure_text(kPermissionPackagingFailed, " IOException"),
            "Temporary permission deployment workspace, packaging, or deployment failed.  "
            "IOException");
  const std::string long_detail(3'000, 'x');
  EXPECT_EQ(permission_deploy_failure_text(kPermissionWorkspaceNotCreated, long_detail).size(),
            2'000u);
  // Each repeated unit is two bytes, and the expected size counts whole units: the limit of 2,000
  // is taken in characters, so the detail keeps 2,000 minus the prefix and separator lengths
  // units, at two bytes each, and no unit is split.
  std::string accented;
  for (int i = 0; i < 3'000; ++i) {
    accented += "\xc3\xa9";
  }
  const std::string cut = permission_deploy_failure_text(kPermissionWorkspaceNotCreated, accented);
  EXPECT_EQ(cut.size(), kPermissionWorkspaceNotCreated.size() + 1 +
                            2 * (2'000 - kPermissionWorkspaceNotCreated.size() - 1));
}

} // namespace
} // namespace quillmark::packaging
