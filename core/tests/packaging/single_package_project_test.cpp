// The folder of one package deployment: private, made new under a name no one can guess, and
// gone once removed or dropped.
#include <filesystem>
#include <variant>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../domain/temp_dir.h"
#include "packaging/single_package_project.h"

namespace quillmark::packaging {
namespace {

namespace fs = std::filesystem;

// Both calls use the same location, API version and number, so any difference between the two
// folders has to come from the workspace each call creates.
TEST(SinglePackageProject, IsAPrivateNewFolderInsideAFreshWorkspaceAndIsRemoved) {
  domain::testing_support::TempDir anchor;
  const retrieval::WorkspaceLocation location{anchor.path(), anchor.path() / "tideloom"};

  auto first = create_single_package_project(location, "65.0", 7);
  auto second = create_single_package_project(location, "65.0", 7);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);

  // The folder name is "single-package-" followed by the process ID and the number passed in, 7
  // here.
  EXPECT_EQ(first->root().filename(), fmt::format("single-package-{}-7", ::getpid()));
  // The same process and number still give two folders: the workspace roots differ.
  EXPECT_NE(first->root(), second->root());
  // The root sits two levels below the canonical form of the tideloom folder, one level for the
  // per-call workspace, so the root is reported as a resolved path.
  EXPECT_EQ(first->root().parent_path().parent_path(), fs::canonical(anchor.path() / "tideloom"));
  EXPECT_EQ(first->source_directory(), first->root() / "force-app");
  struct stat status {};
  ASSERT_EQ(::lstat(first->root().c_str(), &status), 0);
  // Only the owner bits may be set on the project folder; 0777 masks away the file-type bits.
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  struct stat parent {};
  ASSERT_EQ(::lstat((anchor.path() / "tideloom").c_str(), &parent), 0);
  // The tideloom parent may have no group or other permission bits at all.
  EXPECT_EQ(parent.st_mode & 0077, 0u);

  const fs::path first_workspace = first->root().parent_path();
  // remove deletes the whole workspace above the root, and a second call on the same project still
  // reports success.
  EXPECT_TRUE(first->remove());
  EXPECT_FALSE(fs::exists(first_workspace));
  EXPECT_TRUE(first->remove());

  const fs::path second_workspace = second->root().parent_path();
  // Replacing the held project with an error destroys it, and that alone must delete its
  // workspace.
  second =
      std::unexpected(retrieval::WorkspaceError{retrieval::WorkspaceError::ApiVersionNotNumeric{}});
  EXPECT_FALSE(fs::exists(second_workspace));
}

// Making tideloom a symlink back to the anchor must be refused as an insecure parent before any
// folder is made.
TEST(SinglePackageProject, AnUnsafeTempParentIsRefused) {
  domain::testing_support::TempDir anchor;
  fs::create_directory_symlink(anchor.path(), anchor.path() / "tideloom");
  auto refused =
      create_single_package_project({anchor.path(), anchor.path() / "tideloom"}, "65.0", 0);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(
      std::holds_alternative<retrieval::WorkspaceError::InsecureTempParent>(refused.error().value));
}

} // namespace
} // namespace quillmark::packaging
