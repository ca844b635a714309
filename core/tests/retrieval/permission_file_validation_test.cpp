// Retrieved permission file validation: the exact-case file of each requested component is
// accepted; links, case mismatches, case-folded twins, missing files and folders and a swapped
// project root are refused with their reasons, naming the right component.
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "retrieval/permission_file_validation.h"
#include "workspace_test_files.h"

namespace quillmark::retrieval {
namespace {

namespace fs = std::filesystem;
using domain::PermissionContainerKind;
using testing_support::write_text;

// Two permission-set keys and one profile key. The fixture writes a file for each of them, so a
// test only has to break what it is about.
const documents::PermissionComponentKey kPermissionFileValidationSales{
    PermissionContainerKind::PermissionSet, "Sales"};
const documents::PermissionComponentKey kSupport{PermissionContainerKind::PermissionSet, "Support"};
const documents::PermissionComponentKey kPermissionFileValidationAdmin{
    PermissionContainerKind::Profile, "Admin"};

// The fixture builds a new project tree under the system temp folder. It holds the Sales, Support
// and Other permission sets, a stray Sales.txt beside them, and the Admin profile.
class PermissionFileValidation : public ::testing::Test {
 public:
  void SetUp() override {
    // The folder name joins the process id and the test name, so separate test processes and
    // separate tests get separate trees. remove_all then clears anything left by an earlier run of
    // the same test.
    base_ = fs::temp_directory_path() /
            ("qm-permission-files-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    root_ = base_ / "project";
    sets_ = root_ / "force-app/main/default/permissionsets";
    profiles_ = root_ / "force-app/main/default/profiles";
    write_text(sets_ / "Sales.permissionset-meta.xml", "<PermissionSet/>");
    write_text(sets_ / "Support.permissionset-meta.xml", "<PermissionSet/>");
    write_text(sets_ / "Other.permissionset-meta.xml", "<PermissionSet/>");
    write_text(sets_ / "Sales.txt", "x");
    write_text(profiles_ / "Admin.profile-meta.xml", "<Profile/>");
  }
  void TearDown() override { fs::remove_all(base_); }

  // The root identity is captured first and change_ runs before validation. Each case can
  // therefore alter the tree after the capture, and validation has to notice what changed since
  // then.
  std::expected<PermissionFiles, MetadataRetrieveError> validate(const PermissionKeys& keys) {
    auto identity = capture_project_root_identity("src", root_, keys);
    if (!identity) {
      // A capture failure is passed on unchanged, and in that case change_ and validation never
      // run.
      return std::unexpected(identity.error());
    }
    change_();
    return validate_retrieved_permission_files("src", root_, keys, *identity,
                                               *new_directory_lister());
  }

  fs::path base_, root_, sets_, profiles_;
  // This does nothing by default, so tests that leave it alone validate the tree exactly as SetUp
  // wrote it.
  std::function<void()> change_ = [] {};
};

TEST_F(PermissionFileValidation, AcceptsTheExactFileOfEveryKey) {
  auto files = validate({kPermissionFileValidationSales, kSupport, kPermissionFileValidationAdmin});
  ASSERT_TRUE(files.has_value());
  // Each key maps to its own file in its kind's folder. Other.permissionset-meta.xml and Sales.txt
  // are in the folder too, but the equality shows the result holds only the requested keys.
  const PermissionFiles expected{
      {kPermissionFileValidationSales, sets_ / "Sales.permissionset-meta.xml"},
      {kSupport, sets_ / "Support.permissionset-meta.xml"},
      {kPermissionFileValidationAdmin, profiles_ / "Admin.profile-meta.xml"}};
  EXPECT_EQ(*files, expected);
}

TEST_F(PermissionFileValidation, RefusesUntrustworthyFilesWithTheirReasons) {
  struct Case {
    std::string_view what;
    std::function<void(PermissionFileValidation&)> change;
    PermissionKeys keys;
    documents::PermissionComponentKey named;
    std::string_view reason;
  };
  // Each case names the key that must appear in the error, which is not always the only key
  // requested. With Sales and Support both requested, the failure has to point at Support.
  const Case cases[] = {
      {"lower-case file",
       [](auto& t) {
         // After the rename only a lower-case file exists, so there is no file under the exact
         // requested name for Admin.
         fs::rename(t.profiles_ / "Admin.profile-meta.xml", t.profiles_ / "admin.profile-meta.xml");
       },
       {kPermissionFileValidationAdmin},
       kPermissionFileValidationAdmin,
       "retrieved metadata filename does not use the exact requested case"},
      {"case-folded twin",
       [](auto& t) { write_text(t.profiles_ / "ADMIN.profile-meta.xml", "x"); },
       {kPermissionFileValidationAdmin},
       kPermissionFileValidationAdmin,
       "duplicate case-folded metadata file identities were retrieved"},
      {"one file not written",
       [](auto& t) { fs::remove(t.sets_ / "Support.permissionset-meta.xml"); },
       {kPermissionFileValidationSales, kSupport},
       kSupport,
       "expected metadata file is missing"},
      {"no profiles folder",
       [](auto& t) { fs::remove_all(t.profiles_); },
       {kPermissionFileValidationAdmin},
       kPermissionFileValidationAdmin,
       "expected metadata directory is missing"},
      {"force-app a link to a folder",
       [](auto& t) {
         // force-app is moved out and a directory link put in its place. The path still resolves,
         // but through a link, which must be refused.
         fs::rename(t.root_ / "force-app", t.base_ / "elsewhere");
         fs::create_directory_symlink(t.base_ / "elsewhere", t.root_ / "force-app");
       },
       {kPermissionFileValidationSales},
       kPermissionFileValidationSales,
       "expected metadata directory is not a regular directory"},
      {"file a link to a regular file",
       [](auto& t) {
         // The link points at a real, non-empty regular file, so the refusal comes from the link
         // itself and not from what it points to.
         fs::rename(t.sets_ / "Sales.permissionset-meta.xml", t.base_ / "real.xml");
         fs::create_symlink(t.base_ / "real.xml", t.sets_ / "Sales.permissionset-meta.xml");
       },
       {kPermissionFileValidationSales},
       kPermissionFileValidationSales,
       "expected metadata file is a symbolic link"},
      // An empty file would read as a container that grants nothing, and a merge built on it
      // would take the target's access away.
      {"empty file",
       [](auto& t) { fs::resize_file(t.sets_ / "Support.permissionset-meta.xml", 0); },
       {kPermissionFileValidationSales, kSupport},
       kSupport,
       "expected metadata file is empty"},
      {"expected name a folder",
       [](auto& t) {
         // A folder takes the exact expected name, so the name exists but is not a regular file.
         fs::remove(t.sets_ / "Sales.permissionset-meta.xml");
         fs::create_directory(t.sets_ / "Sales.permissionset-meta.xml");
       },
       {kPermissionFileValidationSales},
       kPermissionFileValidationSales,
       "expected metadata path is not a regular file"},
      {"root recreated with another inode",
       [](auto& t) {
         // The root is rebuilt at the same path and force-app is moved into it, so every expected
         // file is still in place. Only the root's identity differs from the one captured.
         fs::rename(t.root_, t.base_ / "old");
         fs::create_directory(t.root_);
         fs::rename(t.base_ / "old" / "force-app", t.root_ / "force-app");
       },
       {kPermissionFileValidationSales},
       kPermissionFileValidationSales,
       "project root identity changed"},
      {"root replaced by a link",
       [](auto& t) {
         // The old root is kept intact behind a directory link, so its contents still resolve
         // through the path.
         fs::rename(t.root_, t.base_ / "old");
         fs::create_directory_symlink(t.base_ / "old", t.root_);
       },
       {kPermissionFileValidationSales},
       kPermissionFileValidationSales,
       "project root was replaced by a non-directory or symbolic link"},
      {"root gone",
       [](auto& t) { fs::remove_all(t.root_); },
       {kPermissionFileValidationSales},
       kPermissionFileValidationSales,
       "project root disappeared"},
      {"permission sets checked before profiles",
       [](auto& t) {
         // Both failures are set up, and the keys list Admin before Support. Support's missing
         // file is still the one reported, so permission sets are checked before profiles whatever
         // the key order.
         fs::remove(t.sets_ / "Support.permissionset-meta.xml");
         fs::remove_all(t.profiles_);
       },
       {kPermissionFileValidationAdmin, kSupport},
       kSupport,
       "expected metadata file is missing"},
  };
  // Each case changes the tree in a way that cannot be undone, so TearDown and SetUp rebuild it
  // first. change_ is installed afterwards, so it only runs inside validate, after the identity is
  // captured.
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    change_ = [&] { c.change(*this); };
    auto files = validate(c.keys);
    ASSERT_FALSE(files.has_value()) << c.what;
    // get_if gives null when the error holds a different alternative, and the next assertion
    // reports that case by its label.
    const auto* error =
        std::get_if<MetadataRetrieveError::InvalidPermissionMetadata>(&files.error().value);
    ASSERT_NE(error, nullptr) << c.what;
    EXPECT_EQ(error->reason, c.reason) << c.what;
    EXPECT_EQ(error->component, c.named.full_name) << c.what;
    EXPECT_EQ(error->kind, c.named.kind) << c.what;
    // The alias given to both capture and validation is carried into every error.
    EXPECT_EQ(error->alias, "src") << c.what;
  }
}

TEST_F(PermissionFileValidation, CaptureRefusesAMissingOrLinkedRoot) {
  // Capture itself refuses a root that does not exist and a root reached through a directory link,
  // each with its own reason.
  auto missing =
      capture_project_root_identity("src", base_ / "none", {kPermissionFileValidationSales});
  fs::create_directory_symlink(root_, base_ / "link");
  auto linked =
      capture_project_root_identity("src", base_ / "link", {kPermissionFileValidationSales});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(
      std::get<MetadataRetrieveError::InvalidPermissionMetadata>(missing.error().value).reason,
      "project root is missing");
  ASSERT_FALSE(linked.has_value());
  EXPECT_EQ(std::get<MetadataRetrieveError::InvalidPermissionMetadata>(linked.error().value).reason,
            "project root is not a regular directory");
}

TEST_F(PermissionFileValidation, AFolderThatCannotBeListedIsRefused) {
  auto identity = capture_project_root_identity("src", root_, {kPermissionFileValidationSales});
  ASSERT_TRUE(identity.has_value());
  // A lister that always fails with EACCES reaches the enumeration failure without changing any
  // real file permissions.
  const DirectoryLister failing = [](const fs::path&) {
    return std::expected<std::vector<fs::path>, platform::OsError>(
        std::unexpected(platform::OsError{EACCES}));
  };
  // Capture succeeded beforehand, so the only failure left is listing the expected folder.
  auto files = validate_retrieved_permission_files("src", root_, {kPermissionFileValidationSales},
                                                   *identity, failing);
  ASSERT_FALSE(files.has_value());
  EXPECT_EQ(std::get<MetadataRetrieveError::InvalidPermissionMetadata>(files.error().value).reason,
            "could not enumerate the expected metadata directory");
}

} // namespace
} // namespace quillmark::retrieval
