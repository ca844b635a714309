// Permission files, component listing and export of repository sides.
#include <algorithm>

#include <gtest/gtest.h>

#include "git/layout.h"
#include "git_test_support.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::git {
namespace {

using domain::PermissionContainerKind;
using metadata_types::MetadataType;
using testing_support::kMain;
using testing_support::names_of;
using testing_support::TempDir;
using testing_support::TestRepository;

constexpr std::string_view kTwoPackages =
    R"({"packageDirectories":[{"path":"force-app"},{"path":"second"}]})";
const std::string kSecond = "second/main/default/";

MetadataType type_named(std::string_view name) {
  return *metadata_types::metadata_type_from_name(name);
}

constexpr std::string_view kLabels =
    R"(<?xml version="1.0" encoding="UTF-8"?><CustomLabels xmlns="http://soap.sforce.com/2006/04/metadata">)"
    R"(<labels><fullName>Greeting</fullName></labels><labels><fullName>Farewell</fullName></labels></CustomLabels>)";
constexpr std::string_view kAssignmentRules =
    R"(<?xml version="1.0" encoding="UTF-8"?><AssignmentRules xmlns="http://soap.sforce.com/2006/04/metadata">)"
    R"(<assignmentRule><fullName>Standard</fullName></assignmentRule></AssignmentRules>)";

TEST(RepositoryLayout, ListingRuleOfEachPathTemplate) {
  TestRepository repository{{
      {"sfdx-project.json", std::string{kTwoPackages}},
      {kMain + "objects/Account/Account.object-meta.xml", "o"},
      {kMain + "objects/Account/fields/Rating__c.field-meta.xml", "f"},
      {kMain + "objects/Lead/fields/Score__c.field-meta.xml", "f"},
      {kMain + "objects/Setting__mdt/Setting__mdt.object-meta.xml", "m"},
      {kMain + "objects/Account/recordTypes/Business.recordType-meta.xml", "r"},
      {kMain + "objects/Acc.x/recordTypes/B.recordType-meta.xml", "r"},
      {kMain + "classes/Util.cls", "c"},
      {kMain + "classes/Util.cls-meta.xml", "m"},
      {kMain + "classes/Lonely.cls-meta.xml", "m"},
      {kMain + "classes/ns__Managed.cls", "c"},
      {kMain + "lwc/myCard/myCard.js", "j"},
      {kMain + "lwc/myCard/sub/deep.js", "j"},
      {kMain + "lwc/stray.js", "j"},
      {kMain + "labels/CustomLabels.labels-meta.xml", std::string{kLabels}},
      {kMain + "labels/Other.labels-meta.xml", std::string{kLabels}},
      {kMain + "assignmentRules/Case.assignmentRules-meta.xml", std::string{kAssignmentRules}},
      {kMain + "assignmentRules/Lead.assignmentRules-meta.xml", "<not xml"},
      {kMain + "tabs/Own.tab-meta.xml", "t"},
      {kMain + "tabs/ns__Theirs.tab-meta.xml", "t"},
      {kMain + "layouts/Account-Account Layout.layout-meta.xml", "l"},
      {kSecond + "classes/Util.cls", "c2"},
      {kSecond + "flows/Onboard.flow-meta.xml", "f"},
  }};
  const GitClient client = testing_support::test_git_client();
  const RepositoryRef reference = new_repository_ref(client, repository.path().string(), "main");
  const PackageDirectories directories{{"force-app", "second"}, {}};
  struct Case {
    MetadataType type;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {MetadataType::CustomObject, {"Account"}},
      {MetadataType::CustomField, {"Acc.x", "Account", "Lead", "Setting__mdt"}},
      {MetadataType::CustomMetadataType, {"Setting__mdt"}},
      {type_named("RecordType"), {"Account.Business"}},
      {MetadataType::ApexClass, {"Util"}},
      {MetadataType::LightningComponentBundle, {"myCard"}},
      {type_named("CustomLabel"), {"Farewell", "Greeting"}},
      {type_named("AssignmentRule"), {"Case.Standard"}},
      {type_named("CustomTab"), {"Own"}},
      {MetadataType::Layout, {"Account-Account Layout"}},
      {MetadataType::Flow, {"Onboard"}},
      {MetadataType::ProductBundle, {}},
  };
  for (const Case& c : cases) {
    const auto listed = list_repository_components(reference, directories, c.type);
    ASSERT_TRUE(listed.has_value()) << listed.error().message;
    EXPECT_EQ(names_of(*listed), c.expected) << metadata_types::metadata_type_name(c.type);
  }
}

TEST(RepositoryLayout, PermissionNamesAndDocumentsAcrossPackageDirectories) {
  TestRepository repository{{
      {kMain + "profiles/Admin.profile-meta.xml", "admin-1"},
      {kMain + "profiles/old/Legacy.profile-meta.xml", "x"},
      {kMain + "profiles/.profile-meta.xml", "x"},
      {kMain + "permissionsets/Admin.permissionset-meta.xml", "set"},
      {kSecond + "profiles/Admin.profile-meta.xml", "admin-2"},
      {kSecond + "permissionsets/Sales.permissionset-meta.xml", "sales"},
  }};
  const GitClient client = testing_support::test_git_client();
  const RepositoryRef reference =
      new_repository_ref(client, repository.path().string(), std::nullopt);
  const PackageDirectories directories{{"force-app", "second"}, {}};
  const auto names = list_repository_permission_names(reference, directories);
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(*names, (std::vector<PermissionName>{{PermissionContainerKind::PermissionSet, "Admin"},
                                                 {PermissionContainerKind::PermissionSet, "Sales"},
                                                 {PermissionContainerKind::Profile, "Admin"}}));
  const auto documents =
      read_repository_permission_files(reference, directories,
                                       {{PermissionContainerKind::Profile, "Admin"},
                                        {PermissionContainerKind::PermissionSet, "Sales"},
                                        {PermissionContainerKind::PermissionSet, "Missing"},
                                        {PermissionContainerKind::Profile, "a/b"}});
  ASSERT_TRUE(documents.has_value());
  EXPECT_EQ(*documents, (std::map<PermissionName, std::string>{
                            {{PermissionContainerKind::PermissionSet, "Sales"}, "sales"},
                            {{PermissionContainerKind::Profile, "Admin"}, "admin-1"}}));
  struct PathCase {
    PermissionContainerKind kind;
    std::string_view name;
    std::optional<std::string> expected;
  };
  const PathCase paths[] = {
      {PermissionContainerKind::PermissionSet, "Sales",
       "permissionsets/Sales.permissionset-meta.xml"},
      {PermissionContainerKind::Profile, "Custom: Sales",
       "profiles/Custom: Sales.profile-meta.xml"},
      {PermissionContainerKind::Profile, "", std::nullopt},
      {PermissionContainerKind::Profile, "a/b", std::nullopt},
      {PermissionContainerKind::Profile, "bad\nname", std::nullopt},
  };
  for (const PathCase& c : paths) {
    EXPECT_EQ(permission_file_path(c.kind, c.name), c.expected) << c.name;
  }
}

TEST(RepositoryLayout, ExportCopiesEachComponentOnceFromItsFirstPackageDirectory) {
  TestRepository repository{{
      {kMain + "objects/Account/Account.object-meta.xml", "object"},
      {kMain + "objects/Account/fields/Rating__c.field-meta.xml", "field"},
      {kSecond + "objects/Account/fields/Extra__c.field-meta.xml", "second"},
      {kMain + "classes/NoMeta.cls", "class body"},
      {kMain + "lwc/card/card.js", "js"},
      {kMain + "lwc/card/nested/helper.js", "helper"},
  }};
  const GitClient client = testing_support::test_git_client();
  const RepositoryRef reference = new_repository_ref(client, repository.path().string(), "main");
  const PackageDirectories directories{{"force-app", "second"}, {}};
  TempDir target;
  const domain::SelectionMap selection{
      {MetadataType::CustomObject, {"Account"}},
      {MetadataType::CustomField, {"Account"}},
      {MetadataType::ApexClass, {"NoMeta", "Absent"}},
      {MetadataType::LightningComponentBundle, {"card"}},
  };
  ASSERT_TRUE(export_components_from_repository(reference, directories, selection, target.path()));
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(target.path())) {
    if (entry.is_regular_file()) {
      files.push_back(std::filesystem::relative(entry.path(), target.path()).string());
    }
  }
  std::ranges::sort(files);
  EXPECT_EQ(files, (std::vector<std::string>{"classes/NoMeta.cls", "lwc/card/card.js",
                                             "lwc/card/nested/helper.js",
                                             "objects/Account/Account.object-meta.xml",
                                             "objects/Account/fields/Rating__c.field-meta.xml"}));
  EXPECT_EQ(testing_support::read_file(target.path() / "classes/NoMeta.cls"), "class body");

  // A second export into the same folder refuses to overwrite what is there.
  const auto again = export_components_from_repository(
      reference, directories, {{MetadataType::ApexClass, {"NoMeta"}}}, target.path());
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message,
            "The repository contains an unsafe metadata path. Offending path: classes/NoMeta.cls");
}

} // namespace
} // namespace quillmark::git
