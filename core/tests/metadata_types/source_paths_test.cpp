// Source-tree paths of components by path template, and matching deploy-reported paths.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "metadata_types/source_paths.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::metadata_types {
namespace {

using ::testing::Optional;

// Calls value() on the lookup, so an unknown type name throws here rather than reaching the path
// functions.
const PathTemplate& template_of(std::string_view type_name) {
  return type_descriptor(metadata_type_from_name(type_name).value()).path_template;
}

// The metadata file path, or "<not derivable>" / "<no metadata file>".
std::string meta_file(std::string_view type_name, std::string_view name) {
  // The three outcomes become strings so that one comparison covers them. NotDerivable means the
  // name was refused, and NoMetadataFile means the type keeps no -meta.xml file.
  const MetaFilePath result = component_meta_file_path(template_of(type_name), name);
  switch (result.outcome) {
  case MetaFilePath::Outcome::Path:
    return result.path;
  case MetaFilePath::Outcome::NotDerivable:
    return "<not derivable>";
  case MetaFilePath::Outcome::NoMetadataFile:
    return "<no metadata file>";
  }
  // This point is reached only if outcome holds a value outside the three enumerators. The return
  // also keeps the function from ending without a value.
  return "<?>";
}

// A nullopt path means the name is refused for that type.
struct PathCase {
  std::string_view type_name;
  std::string_view name;
  std::optional<std::string> path;
};

// The document path of the object/folder family and the container document of container
// children; `component_meta_file_path` gives the same for these forms.
const PathCase kDocumentPaths[] = {
    {"CustomField", "Account.Amount__c", "objects/Account/fields/Amount__c.field-meta.xml"},
    {"CustomField", "Account.Amount.More", "objects/Account/fields/Amount.More.field-meta.xml"},
    {"CustomField", "Account", std::nullopt},
    {"CustomField", ".Amount__c", std::nullopt},
    {"CustomField", "Account.", std::nullopt},
    {"CustomObject", "Invoice__c", "objects/Invoice__c/Invoice__c.object-meta.xml"},
    {"CustomMetadataType", "Setting__mdt", "objects/Setting__mdt/Setting__mdt.object-meta.xml"},
    {"CustomObject", "", std::nullopt},
    {"Layout", "Account-Account Layout", "layouts/Account-Account Layout.layout-meta.xml"},
    {"Layout", "AccountLayout", std::nullopt},
    {"Layout", "Account-A/B", std::nullopt},
    {"Layout", " Account-Layout", std::nullopt},
    {"Flow", "My_Flow", "flows/My_Flow.flow-meta.xml"},
    {"Flow", "My Flow", std::nullopt},
    {"Flow", "", std::nullopt},
    {"PermissionSet", "Admin", "permissionsets/Admin.permissionset-meta.xml"},
    {"PermissionSet", "../Admin", std::nullopt},
    {"PermissionSet", "..", std::nullopt},
    {"PermissionSet", ".", std::nullopt},
    {"PermissionSet", "", std::nullopt},
    {"PermissionSet", "a\\b", std::nullopt},
    {"PermissionSet", "Tab\tName", std::nullopt},
    {"CustomMetadata", "Type.Record", "customMetadata/Type.Record.md-meta.xml"},
    {"EmailServicesFunction", "Inbound", "emailservices/Inbound.xml-meta.xml"},
    {"KeywordList", "Words", "moderation/Words.keywords-meta.xml"},
    {"ModerationRule", "Block", "moderation/Block.rule-meta.xml"},
    {"ProductBundle", "Kit", "productBundles/Kit.productBundle-meta.xml"},
    {"RecordType", "Account.Business", "objects/Account/recordTypes/Business.recordType-meta.xml"},
    {"Index", "Big__b.ByDate", "objects/Big__b/indexes/ByDate.index-meta.xml"},
    {"RecordType", "Account.Bus.iness", std::nullopt},
    {"RecordType", "Account", std::nullopt},
    {"RecordType", ".Business", std::nullopt},
    {"RecordType", "Account.", std::nullopt},
    {"RecordType", "Acc/ount.Business", std::nullopt},
    {"RecordType", "Account.Bus/iness", std::nullopt},
    {"RecordType", "Account.Bus\\iness", std::nullopt},
    {"CustomLabel", "Greeting", "labels/CustomLabels.labels-meta.xml"},
    {"CustomLabel", "Greet.ing", std::nullopt},
    {"CustomLabel", "", std::nullopt},
    {"CustomLabel", "a/b", std::nullopt},
    {"AssignmentRule", "Case.Standard", "assignmentRules/Case.assignmentRules-meta.xml"},
    {"AssignmentRule", "Case.Standard Rule.v2", "assignmentRules/Case.assignmentRules-meta.xml"},
    {"AssignmentRule", "Case", std::nullopt},
    {"AssignmentRule", ".Standard", std::nullopt},
    {"AssignmentRule", "Case.", std::nullopt},
    {"AssignmentRule", "Case.a/b", std::nullopt},
    {"AssignmentRule", "Case.a\xC2\x9F", std::nullopt},
    {"SharingCriteriaRule", "Account.Share", "sharingRules/Account.sharingRules-meta.xml"},
    {"SharingGuestRule", "Account.Guests", "sharingRules/Account.sharingRules-meta.xml"},
    {"SharingOwnerRule", "Account.Owners", "sharingRules/Account.sharingRules-meta.xml"},
};

// Every listed type has a document location. component_source_path and component_meta_file_path
// must agree, and a refused name shows as "<not derivable>". Field-like children keep the later
// dots in their file name ("Amount.More"), but RecordType refuses them. Container types map each
// member to one shared file, named after the object part or a fixed name, so "Case.Standard" and
// "Case.Standard Rule.v2" share a file.
TEST(ComponentSourcePath, DerivesEachFormOrRefusesTheName) {
  for (const PathCase& c : kDocumentPaths) {
    SCOPED_TRACE(std::string{c.type_name} + " " + std::string{c.name});
    const auto location = document_location(template_of(c.type_name));
    ASSERT_TRUE(location);
    EXPECT_EQ(component_source_path(*location, c.name), c.path);
    EXPECT_EQ(meta_file(c.type_name, c.name), c.path.value_or("<not derivable>"));
  }
}

TEST(ComponentSourcePath, LeavesTheFinishedPathOfUncheckedFormsToCallers) {
  // These forms check only the name's shape; callers check the finished path.
  EXPECT_THAT(component_source_path(FieldUnderObject{"CustomField"}, "Account.../../x"),
              Optional(std::string{"objects/Account/fields/../../x.field-meta.xml"}));
  // The object name ".." is used as both folder and stem, so ".." + ".object-meta.xml" gives
  // "...object-meta.xml".
  EXPECT_THAT(component_source_path(ObjectFolder{"CustomObject"}, ".."),
              Optional(std::string{"objects/../...object-meta.xml"}));
}

// Source-file types put their metadata beside the source as "<name>.<ext>-meta.xml". Bundles
// report NoMetadataFile even for an empty name, so that outcome depends on the type before the
// name is checked.
TEST(ComponentMetaFilePath, CoversSourceFilesAndBundles) {
  EXPECT_EQ(meta_file("ApexClass", "Util"), "classes/Util.cls-meta.xml");
  EXPECT_EQ(meta_file("ApexTrigger", "OnCase"), "triggers/OnCase.trigger-meta.xml");
  EXPECT_EQ(meta_file("ApexPage", "Home"), "pages/Home.page-meta.xml");
  EXPECT_EQ(meta_file("ApexClass", ""), "<not derivable>");
  EXPECT_EQ(meta_file("LightningComponentBundle", "card"), "<no metadata file>");
  EXPECT_EQ(meta_file("AuraDefinitionBundle", ""), "<no metadata file>");
}

// For source-file types the deploy path is the source file itself, without -meta.xml; for document
// types it is the document. Containers such as CustomLabel, and bundles, give nullopt because no
// single file stands for one component.
TEST(ComponentPathForDeploy, GivesTheFileThatRepresentsTheComponent) {
  EXPECT_EQ(component_path_for_deploy(template_of("ApexClass"), "Util"), "classes/Util.cls");
  EXPECT_EQ(component_path_for_deploy(template_of("ApexPage"), "Home"), "pages/Home.page");
  EXPECT_EQ(component_path_for_deploy(template_of("ApexClass"), ""), std::nullopt);
  EXPECT_EQ(component_path_for_deploy(template_of("CustomField"), "Account.Amount__c"),
            "objects/Account/fields/Amount__c.field-meta.xml");
  EXPECT_EQ(component_path_for_deploy(template_of("PermissionSet"), "Admin"),
            "permissionsets/Admin.permissionset-meta.xml");
  EXPECT_EQ(component_path_for_deploy(template_of("PermissionSet"), "../Admin"), std::nullopt);
  EXPECT_EQ(component_path_for_deploy(template_of("CustomLabel"), "Greeting"), std::nullopt);
  EXPECT_EQ(component_path_for_deploy(template_of("LightningComponentBundle"), "card"),
            std::nullopt);
}

TEST(ComponentBundleFilePath, JoinsFolderBundleAndFile) {
  EXPECT_EQ(component_bundle_file_path(template_of("LightningComponentBundle"), "card", "card.js"),
            "lwc/card/card.js");
  EXPECT_EQ(component_bundle_file_path(template_of("AuraDefinitionBundle"), "Tile", "Tile.cmp"),
            "aura/Tile/Tile.cmp");
  EXPECT_EQ(component_bundle_file_path(template_of("LightningComponentBundle"), "", "card.js"),
            std::nullopt);
  EXPECT_EQ(component_bundle_file_path(template_of("LightningComponentBundle"), "card", ""),
            std::nullopt);
  EXPECT_EQ(component_bundle_file_path(template_of("ApexClass"), "Util", "Util.cls"), std::nullopt);
}

// The type is read as a package.xml name. Names that metadata_type_from_manifest_name refuses
// (CustomMetadataType, ProductBundle), and unknown names, give all-empty paths. object_member
// follows the type, not the name: CustomField "Account" sets it while no path can be derived.
// Members left out of a brace list take their defaults.
TEST(PackageMemberFilePath, DerivesTheMemberPathsFromTheManifestName) {
  struct Case {
    std::string_view type_name;
    std::string_view member;
    PackageMemberPaths paths;
  };
  const Case cases[] = {
      {"ApexClass", "Util", {"classes/Util.cls-meta.xml", "classes/Util.cls", std::nullopt, false}},
      {"ApexClass", "", {}},
      {"CustomField",
       "Account.Amount__c",
       {"objects/Account/fields/Amount__c.field-meta.xml", std::nullopt, std::nullopt, true}},
      {"CustomField", "Account", {std::nullopt, std::nullopt, std::nullopt, true}},
      {"CustomObject",
       "Setting__mdt",
       {"objects/Setting__mdt/Setting__mdt.object-meta.xml", std::nullopt, std::nullopt, false}},
      {"LightningComponentBundle", "card", {std::nullopt, std::nullopt, "lwc/card", false}},
      {"AuraDefinitionBundle", "", {}},
      {"CustomLabel", "Greeting", {"labels/CustomLabels.labels-meta.xml"}},
      {"Profile", "Admin", {"profiles/Admin.profile-meta.xml"}},
      {"PermissionSet", "../Admin", {}},
      {"Unknown", "Util", {}},
      {"CustomMetadataType", "Setting__mdt", {}},
      {"ProductBundle", "Kit", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string{c.type_name} + " " + std::string{c.member});
    const PackageMemberPaths paths = package_member_file_path(c.type_name, c.member);
    EXPECT_EQ(paths.document_path, c.paths.document_path);
    EXPECT_EQ(paths.source_path, c.paths.source_path);
    EXPECT_EQ(paths.bundle_folder, c.paths.bundle_folder);
    EXPECT_EQ(paths.object_member, c.paths.object_member);
  }
}

// A reported path matches when it equals the document or source path, or ends with it right after
// a '/'. So "x/classes/..." matches and "myclasses/..." does not. Matching is case-sensitive and
// backslashes are not read as separators. A bundle matches any file under "lwc/card/", but not the
// folder alone and not "cardboard".
TEST(PackagePathMatchesComponent, MatchesFilesAndBundleFolders) {
  struct Case {
    std::string_view type_name;
    std::string_view member;
    std::string_view reported;
    bool matches;
  };
  const Case cases[] = {
      {"ApexClass", "Util", "force-app/main/default/classes/Util.cls", true},
      {"ApexClass", "Util", "classes/Util.cls-meta.xml", true},
      {"ApexClass", "Util", "classes/Util.cls", true},
      {"ApexClass", "Util", "x/classes/Util.cls-meta.xml", true},
      {"ApexClass", "Util", "myclasses/Util.cls", false},
      {"ApexClass", "Util", "classes/MyUtil.cls", false},
      {"ApexClass", "Util", "Classes/Util.cls", false},
      {"ApexClass", "Util", "force-app\\main\\default\\classes\\Util.cls", false},
      {"LightningComponentBundle", "card", "lwc/card/card.js", true},
      {"LightningComponentBundle", "card", "x/lwc/card/y.css", true},
      {"LightningComponentBundle", "card", "lwc/cardboard/a.js", false},
      {"LightningComponentBundle", "card", "lwc/card", false},
      {"LightningComponentBundle", "card", "xlwc/card/a.js", false},
      {"PermissionSet", "Admin", "main/default/permissionsets/Admin.permissionset-meta.xml", true},
      // A document path also matches without its -meta.xml ending.
      {"PermissionSet", "Admin", "permissionsets/Admin.permissionset", true},
      {"PermissionSet", "Admin", "permissionsets/Admin.permissionset-meta", false},
      {"CustomField", "Account.Amount__c", "src/objects/Account/fields/Amount__c.field-meta.xml",
       true},
      {"CustomField", "Account.Amount__c", "objects/Account/fields/Other__c.field-meta.xml", false},
      {"Unknown", "Util", "classes/Util.cls", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string{c.type_name} + " " + std::string{c.member} + " " +
                 std::string{c.reported});
    EXPECT_EQ(
        package_path_matches_component(package_member_file_path(c.type_name, c.member), c.reported),
        c.matches);
  }
}

} // namespace
} // namespace quillmark::metadata_types
