// The private workspace on real folders: preparation, the temp parent's checks, identity checks
// at clean-up and removal that never follows a link out of the tree.
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../domain/temp_dir.h"
#include "retrieval/workspace.h"
#include "retrieval/workspace_removal.h"
#include "workspace_test_files.h"

namespace quillmark::retrieval {
namespace {

namespace fs = std::filesystem;
using domain::testing_support::TempDir;
using testing_support::entries;
using testing_support::read_text;
using testing_support::write_text;

// lstat reports a link's own mode rather than its target's. Masking with 07777 keeps the
// permission, setuid, setgid and sticky bits, so the result compares directly with values like
// 0700.
mode_t mode_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// Puts the temp parent "tideloom" directly inside the anchor, the only shape prepare_workspace
// accepts.
WorkspaceLocation location_in(const fs::path& anchor) {
  return WorkspaceLocation{anchor, anchor / "tideloom"};
}

// Records a failure and returns nullptr, so callers stop with ASSERT_TRUE on the pointer. The
// workspace is shared, and the root's removal is tied to its last reference.
std::shared_ptr<Workspace> prepared(const fs::path& anchor) {
  auto workspace = prepare_workspace(location_in(anchor), "65.0");
  if (!workspace) {
    ADD_FAILURE() << display_workspace_error(workspace.error());
    return nullptr;
  }
  return *workspace;
}

// Folds a result into one comparable string, "success" or the displayed error, so a mismatch
// prints the error text.
std::string failure_text(const std::expected<void, WorkspaceError>& result) {
  return result ? std::string("success") : display_workspace_error(result.error());
}

// A folder outside every workspace with one file that must survive every clean-up.
struct Bystander {
  explicit Bystander(const fs::path& folder) : folder(folder) {
    write_text(folder / "keep.txt", "precious");
  }
  // True only while keep.txt still reads "precious".
  bool intact() const { return read_text(folder / "keep.txt") == "precious"; }
  fs::path folder;
};

TEST(WorkspacePreparation, LaysOutTheRootProjectsAndEditsInsideAPrivateTempParent) {
  const TempDir anchor;
  const auto workspace = prepared(anchor.path());
  ASSERT_TRUE(workspace);

  // Compared under the canonical anchor because the workspace reports resolved paths.
  const fs::path temp_parent = fs::canonical(anchor.path()) / "tideloom";
  EXPECT_EQ(workspace->plugin_temp_parent(), temp_parent);
  EXPECT_EQ(mode_of(temp_parent), 0700u);
  EXPECT_EQ(workspace->root().parent_path(), temp_parent);
  // The root is "tideloom-" plus six letters or digits, made inside the temp parent, which is
  // narrowed to 0700.
  EXPECT_TRUE(RE2::FullMatch(workspace->root().filename().string(), "tideloom-[A-Za-z0-9]{6}"))
      << workspace->root();
  EXPECT_EQ(entries(workspace->root()),
            (std::vector<std::string>{"edits", "source-project", "target-project"}));
  // Both projects get an empty force-app/main/default and the same project file, whose
  // sourceApiVersion is the version passed in.
  for (const fs::path& project : {workspace->source_project(), workspace->target_project()}) {
    EXPECT_TRUE(fs::is_directory(project / "force-app" / "main" / "default"));
    EXPECT_TRUE(entries(project / "force-app" / "main" / "default").empty());
    EXPECT_EQ(read_text(project / "sfdx-project.json"),
              "{\n"
              "  \"packageDirectories\": [{\"path\": \"force-app\", \"default\": true}],\n"
              "  \"name\": \"tideloom-temp\",\n"
              "  \"namespace\": \"\",\n"
              "  \"sourceApiVersion\": \"65.0\"\n"
              "}\n");
  }
  // A second preparation over the same anchor gets its own root, so roots are made fresh on each
  // call.
  const auto second = prepared(anchor.path());
  ASSERT_TRUE(second);
  EXPECT_NE(second->root(), workspace->root());
}

// The project file is written again into existing projects (a deploy project, a further
// retrieve); a link planted at its name must not carry the write to the file it points at.
TEST(WorkspacePreparation, TheProjectFileIsNeverWrittenThroughALink) {
  const TempDir anchor;
  const TempDir outside;
  const Bystander bystander(outside.path());
  const fs::path project = anchor / "project";
  fs::create_directories(project);
  fs::create_symlink(bystander.folder / "keep.txt", project / "sfdx-project.json");
  // The write fails with "Could not write sfdx-project.json", and the link is left where it was,
  // so keep.txt is untouched.
  const auto written = write_sfdx_project_file(project, "65.0");
  EXPECT_TRUE(failure_text(written).starts_with("Could not write sfdx-project.json"))
      << failure_text(written);
  EXPECT_TRUE(bystander.intact());
  EXPECT_TRUE(fs::is_symlink(project / "sfdx-project.json"));
}

// The accepted cases are digits with at most one dot followed by more digits. A trailing dot, a
// third part, an empty string, a letter prefix and a trailing newline are refused. The check runs
// before anything is made, so a refusal leaves the anchor empty.
TEST(WorkspacePreparation, OnlyNumericApiVersionsAreAcceptedAndNothingIsCreatedBefore) {
  struct Case {
    std::string_view version;
    bool accepted;
  };
  for (const Case& c :
       {Case{"65", true}, Case{"65.0", true}, Case{"65.", false}, Case{"65.0.1", false},
        Case{"", false}, Case{"v65", false}, Case{"65.0\n", false}}) {
    SCOPED_TRACE(c.version);
    const TempDir anchor;
    auto workspace = prepare_workspace(location_in(anchor.path()), c.version);
    EXPECT_EQ(workspace.has_value(), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(display_workspace_error(workspace.error()), "API version must be numeric");
      EXPECT_TRUE(entries(anchor.path()).empty());
    }
  }
}

TEST(WorkspacePreparation, TempParentMustNameAFolderDirectlyInsideTheAnchor) {
  const TempDir outer;
  const fs::path anchor = outer / "anchor";
  fs::create_directory(anchor);
  ::chmod(anchor.c_str(), 0755);
  struct Case {
    fs::path configured;
  };
  // "." would make the anchor itself the temp parent and narrow it to its owner; ".." its
  // parent; "/" and "" name no folder at all.
  for (const Case& c : {Case{anchor / "."}, Case{anchor / ".."}, Case{"/"}, Case{""}}) {
    SCOPED_TRACE(c.configured);
    // The message names the configured path as given and the canonical anchor. After a refusal,
    // the anchor's mode and contents and its parent's contents are all unchanged.
    auto workspace = prepare_workspace(WorkspaceLocation{anchor, c.configured}, "65.0");
    ASSERT_FALSE(workspace);
    EXPECT_EQ(display_workspace_error(workspace.error()),
              fmt::format("Plugin temp parent {} must be a direct child of trust anchor {}",
                          c.configured.string(), fs::canonical(anchor).string()));
    EXPECT_EQ(mode_of(anchor), 0755u);
    EXPECT_TRUE(entries(anchor).empty());
    EXPECT_EQ(entries(outer.path()), std::vector<std::string>{"anchor"});
  }
}

TEST(WorkspacePreparation, TheTempParentIsTakenByItsLastComponentInsideTheCanonicalAnchor) {
  const TempDir outer;
  fs::create_directory(outer / "real");
  fs::create_directory_symlink(outer / "real", outer / "link");
  // Only the last component "tideloom" is used. The leading /elsewhere and the trailing slash are
  // ignored, and the name is joined to the anchor after its link is resolved, so both reported
  // paths lie under "real".
  auto workspace =
      prepare_workspace(WorkspaceLocation{outer / "link", "/elsewhere/tideloom/"}, "65");
  ASSERT_TRUE(workspace) << display_workspace_error(workspace.error());
  EXPECT_EQ((*workspace)->plugin_temp_parent(), fs::canonical(outer / "real") / "tideloom");
  EXPECT_EQ((*workspace)->trust_anchor(), fs::canonical(outer / "real"));
}

// A link at the temp parent's name is refused as not a regular directory rather than followed, and
// the folder it points at gains nothing.
TEST(WorkspacePreparation, TempParentInAnotherShapeIsJudgedAndRefused) {
  const TempDir anchor;
  const Bystander elsewhere(anchor / "elsewhere");
  fs::create_directory_symlink(elsewhere.folder, anchor / "tideloom");
  auto workspace = prepare_workspace(location_in(anchor.path()), "65.0");
  ASSERT_FALSE(workspace);
  EXPECT_EQ(display_workspace_error(workspace.error()),
            fmt::format("Plugin temp parent {} is insecure: plugin temp parent is not a regular "
                        "directory",
                        (fs::canonical(anchor.path()) / "tideloom").string()));
  EXPECT_EQ(entries(elsewhere.folder), std::vector<std::string>{"keep.txt"});
}

// A group-writable temp parent owned by the current user is narrowed to 0700 and used; one owned
// by someone else is refused instead.
TEST(WorkspacePreparation, AnOwnTempParentOpenToOthersIsNarrowedAndAccepted) {
  const TempDir anchor;
  fs::create_directory(anchor / "tideloom");
  ::chmod((anchor / "tideloom").c_str(), 0775);
  EXPECT_TRUE(prepared(anchor.path()));
  EXPECT_EQ(mode_of(anchor / "tideloom"), 0700u);
}

// Root is needed to hand the folder to uid and gid 65534. At 0777 the write-bit reason is reported
// rather than the ownership one, so write bits are judged first. A refused folder keeps its mode
// and stays empty.
TEST(WorkspacePreparation, TempParentOfAnotherUserIsRefusedWriteBitsFirst) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "giving a folder to another user needs root";
  }
  struct Case {
    mode_t mode;
    std::string_view reason;
  };
  for (const Case& c : {Case{0755, "plugin temp parent is not owned by the current user"},
                        Case{0777, "plugin temp parent must be writable only by its owner"}}) {
    const TempDir anchor;
    const fs::path temp_parent = anchor / "tideloom";
    fs::create_directory(temp_parent);
    ASSERT_EQ(::chown(temp_parent.c_str(), 65534, 65534), 0);
    ::chmod(temp_parent.c_str(), c.mode);
    auto workspace = prepare_workspace(location_in(anchor.path()), "65.0");
    ASSERT_FALSE(workspace);
    EXPECT_EQ(display_workspace_error(workspace.error()),
              fmt::format("Plugin temp parent {} is insecure: {}",
                          (fs::canonical(anchor.path()) / "tideloom").string(), c.reason));
    EXPECT_EQ(mode_of(temp_parent), c.mode);
    EXPECT_TRUE(entries(temp_parent).empty());
  }
}

// A folder path of `length` bytes, made one level at a time below `base` so that no single call
// is handed a path longer than the system allows.
fs::path deep_folder(const fs::path& base, std::size_t length) {
  // Builds the path one level per call, so no call is handed a path longer than the system allows.
  // Room subtracts one byte for the separator, and each level is capped at 200 bytes to stay under
  // common name limits. Example: a 20-byte base and a length of 100 give room 79, one level of 79
  // 'd's, and a 100-byte path.
  fs::path folder = base;
  while (folder.native().size() < length) {
    const std::size_t room = length - folder.native().size() - 1;
    folder /= std::string(std::min<std::size_t>(room, 200), 'd');
    fs::create_directory(folder);
  }
  return folder;
}

TEST(WorkspacePreparation, AFailureAfterTheRootExistsLeavesNoRootBehind) {
  const TempDir outer;
  // Long enough that the root can be made and read but a project folder inside it is a path
  // longer than PATH_MAX.
  const fs::path anchor = deep_folder(outer.path(), PATH_MAX - 50);
  // The failure comes after the root was made, yet the temp parent ends up empty, so preparation
  // removes its own partial root.
  auto workspace = prepare_workspace(location_in(anchor), "65.0");
  ASSERT_FALSE(workspace);
  EXPECT_EQ(display_workspace_error(workspace.error()), "Could not create project metadata root");
  EXPECT_TRUE(entries(anchor / "tideloom").empty());
}

// Clean-up removes the root and its contents but leaves the temp parent and the sibling "beside".
// A second call on the removed root still reports success.
TEST(WorkspaceCleanup, RemovesTheRootOnceAndNothingElse) {
  const TempDir anchor;
  const Bystander beside(anchor / "tideloom" / "beside");
  auto workspace = prepared(anchor.path());
  ASSERT_TRUE(workspace);
  write_text(workspace->source_project() / "force-app/main/default/classes/A.cls", "x");
  const fs::path root = workspace->root();

  EXPECT_EQ(failure_text(cleanup_workspace(*workspace)), "success");
  // symlink_status means even a dangling link left at the root's path would count as present.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
  EXPECT_EQ(entries(anchor / "tideloom"), std::vector<std::string>{"beside"});
  EXPECT_TRUE(beside.intact());
  EXPECT_EQ(failure_text(cleanup_workspace(*workspace)), "success");
}

// The copy keeps the root alive. Only releasing the last holder removes it.
TEST(WorkspaceCleanup, ReleasingTheLastReferenceRemovesTheRoot) {
  const TempDir anchor;
  auto workspace = prepared(anchor.path());
  ASSERT_TRUE(workspace);
  const fs::path root = workspace->root();
  auto other_holder = workspace;
  workspace.reset();
  EXPECT_TRUE(fs::exists(root));
  other_holder.reset();
  EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
}

// A root already gone counts as removed, on the first call and on every later one.
TEST(WorkspaceCleanup, ARootDeletedBeforehandIsNothingToRemove) {
  const TempDir anchor;
  auto workspace = prepared(anchor.path());
  ASSERT_TRUE(workspace);
  fs::remove_all(workspace->root());
  EXPECT_EQ(failure_text(cleanup_workspace(*workspace)), "success");
  EXPECT_EQ(failure_text(cleanup_workspace(*workspace)), "success");
}

TEST(WorkspaceCleanup, ARootReplacedByALinkLosesTheLinkNotItsTarget) {
  const TempDir anchor;
  const Bystander target(anchor / "target");
  auto workspace = prepared(anchor.path());
  ASSERT_TRUE(workspace);
  fs::remove_all(workspace->root());
  fs::create_directory_symlink(target.folder, workspace->root());

  EXPECT_EQ(failure_text(cleanup_workspace(*workspace)), "success");
  EXPECT_FALSE(fs::exists(fs::symlink_status(workspace->root())));
  EXPECT_TRUE(target.intact());
}

// A different folder at the root's path is refused as a changed identity, and neither it nor the
// moved original is touched. The refusal does not mark clean-up as done.
TEST(WorkspaceCleanup, ARootReplacedByAnotherFolderIsRefusedUntilTheOriginalIsBack) {
  const TempDir anchor;
  auto workspace = prepared(anchor.path());
  ASSERT_TRUE(workspace);
  const fs::path root = workspace->root();
  const fs::path moved = anchor / "moved";
  fs::rename(root, moved);
  const Bystander impostor(root);

  EXPECT_EQ(failure_text(cleanup_workspace(*workspace)),
            fmt::format("Refusing to use replaced workspace path {}: workspace root identity "
                        "changed",
                        root.string()));
  EXPECT_TRUE(impostor.intact());
  EXPECT_TRUE(fs::exists(moved / "source-project" / "sfdx-project.json"));

  // A failed clean-up is tried again by the next call.
  fs::remove_all(root);
  fs::rename(moved, root);
  EXPECT_EQ(failure_text(cleanup_workspace(*workspace)), "success");
  EXPECT_FALSE(fs::exists(root));
}

// A regular file in the root's place is refused and left as it is.
TEST(WorkspaceCleanup, AFileInTheRootsPlaceIsRefused) {
  const TempDir anchor;
  auto workspace = prepared(anchor.path());
  ASSERT_TRUE(workspace);
  fs::remove_all(workspace->root());
  write_text(workspace->root(), "not a folder");
  EXPECT_EQ(failure_text(cleanup_workspace(*workspace)),
            fmt::format("Refusing to use replaced workspace path {}: workspace root is not a "
                        "directory",
                        workspace->root().string()));
  EXPECT_TRUE(fs::is_regular_file(workspace->root()));
  fs::remove(workspace->root());
}

// The temp parent is judged again at clean-up: opened to 0777 it is refused and the root stays.
TEST(WorkspaceCleanup, AReplacedOrOpenedTempParentStopsTheRemoval) {
  const TempDir anchor;
  auto workspace = prepared(anchor.path());
  ASSERT_TRUE(workspace);
  const fs::path temp_parent = workspace->plugin_temp_parent();
  ::chmod(temp_parent.c_str(), 0777);
  EXPECT_EQ(failure_text(cleanup_workspace(*workspace)),
            fmt::format("Plugin temp parent {} is insecure: plugin temp parent must be writable "
                        "only by its owner",
                        temp_parent.string()));
  EXPECT_TRUE(fs::exists(workspace->root()));

  ::chmod(temp_parent.c_str(), 0700);
  fs::rename(temp_parent, anchor / "old");
  // The second argument copies the old folder's attributes, so the new one passes the mode check
  // and differs only in identity, which is then refused.
  fs::create_directory(temp_parent, anchor / "old");
  EXPECT_EQ(failure_text(cleanup_workspace(*workspace)),
            fmt::format("Refusing to use replaced workspace path {}: plugin temp parent identity "
                        "changed",
                        temp_parent.string()));
  EXPECT_TRUE(fs::exists(anchor / "old" / workspace->root().filename()));
  fs::remove(temp_parent);
  fs::rename(anchor / "old", temp_parent);
}

// Links to folders and to a file inside the tree are unlinked themselves, never descended into or
// followed to their targets.
TEST(WorkspaceCleanup, LinksInsideTheTreeAreRemovedNeverFollowed) {
  const TempDir anchor;
  const Bystander outside(anchor / "outside");
  auto workspace = prepared(anchor.path());
  ASSERT_TRUE(workspace);
  const fs::path metadata = workspace->source_project() / "force-app/main/default";
  fs::create_directory_symlink(outside.folder, metadata / "classes");
  fs::create_symlink(outside.folder / "keep.txt", metadata / "file-link");
  fs::create_directory_symlink(outside.folder, workspace->edits() / "folder-link");

  EXPECT_EQ(failure_text(cleanup_workspace(*workspace)), "success");
  EXPECT_FALSE(fs::exists(workspace->root()));
  EXPECT_TRUE(outside.intact());
}

// Four threads clean up at once. Each reports success and the root is removed, so a thread that
// finds the root already gone gets no error.
TEST(WorkspaceCleanup, SeveralThreadsRemoveTheRootOnce) {
  const TempDir anchor;
  auto workspace = prepared(anchor.path());
  ASSERT_TRUE(workspace);
  std::vector<std::string> results(4);
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
      threads.emplace_back([&, i] { results[i] = failure_text(cleanup_workspace(*workspace)); });
    }
  }
  EXPECT_EQ(results, std::vector<std::string>(4, "success"));
  EXPECT_FALSE(fs::exists(workspace->root()));
}

// The check and the removal are apart in time: a folder swapped for a link in between must not
// lead the removal through the link. The removal holds a descriptor on what was checked.
TEST(WorkspaceTreeRemoval, AFolderSwappedForALinkAfterItWasOpenedIsNotFollowed) {
  const TempDir base;
  const Bystander outside(base / "outside");
  const fs::path tree = base / "tree";
  write_text(tree / "a" / "b" / "file.txt", "x");
  // The descriptor is taken on the real folder before the swap, and the removal works through it
  // alone.
  auto opened = open_directory_at(AT_FDCWD, tree.native());
  ASSERT_TRUE(opened);

  fs::rename(tree, base / "tree-moved");
  fs::create_directory_symlink(outside.folder, tree);
  // Removal follows the descriptor, so the moved folder is emptied and the link's target is
  // untouched.
  ASSERT_TRUE(remove_directory_contents(opened->get()));

  EXPECT_TRUE(outside.intact());
  EXPECT_TRUE(entries(base / "tree-moved").empty());
}

// Every level of the removal opens the next folder this way: a folder swapped for a link
// between looking at it and opening it makes the open fail instead of leaving the tree.
TEST(WorkspaceTreeRemoval, OpeningAFolderThatWasSwappedForALinkFails) {
  const TempDir base;
  const Bystander outside(base / "outside");
  fs::create_directory(base / "tree");
  fs::create_directory_symlink(outside.folder, base / "tree" / "inner");
  auto tree = open_directory_at(AT_FDCWD, (base / "tree").native());
  ASSERT_TRUE(tree);

  // Opening "inner" relative to the tree's descriptor refuses the link instead of following it.
  auto inner = open_directory_at(tree->get(), "inner");
  ASSERT_FALSE(inner);
  // Linux answers ENOTDIR for a link opened as a folder without following it; others ELOOP.
  EXPECT_TRUE(inner.error().number == ENOTDIR || inner.error().number == ELOOP)
      << inner.error().text();
  // The contents removal then unlinks "inner" as a link, leaving the tree empty and the outside
  // folder intact.
  ASSERT_TRUE(remove_directory_contents(tree->get()));
  EXPECT_TRUE(outside.intact());
  EXPECT_TRUE(entries(base / "tree").empty());
}

} // namespace
} // namespace quillmark::retrieval
