// Package files of every component kind, byte for byte, and the checks that keep anything but a
// regular metadata file at its prescribed place out of a deployment.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "metadata_types/type_catalogue.h"
#include "package_test_support.h"
#include "packaging/component_batch.h"

namespace quillmark::packaging {
namespace {

namespace fs = std::filesystem;
using domain::ComponentSnapshot;
using metadata_types::MetadataType;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using testing_support::PackageFixture;
using testing_support::type_named;

// Companion metadata document for the Apex class tests. It must be written out beside the class
// body unchanged.
constexpr std::string_view kClassMeta = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ApexClass "
                                        "xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n    "
                                        "<apiVersion>65.0</apiVersion>\n</ApexClass>\n";

TEST(ComponentPackageFiles, EachKindLandsAtItsPrescribedPathWithItsTextUnchanged) {
  struct Case {
    MetadataType type;
    std::string name;
    std::string source_path;
    std::string metadata;
  };
  // Each kind's source path is also its package path. The metadata text, including a leading
  // newline or a missing trailing newline, must come out byte for byte.
  const std::vector<Case> cases{
      {MetadataType::CustomField, "Account.Rating__c",
       "objects/Account/fields/Rating__c.field-meta.xml", "<CustomField>r</CustomField>\n"},
      {MetadataType::CustomObject, "Invoice__c", "objects/Invoice__c/Invoice__c.object-meta.xml",
       "\n  <CustomObject>o</CustomObject>"},
      {MetadataType::Layout, "Account-Account Layout",
       "layouts/Account-Account Layout.layout-meta.xml", "<Layout/>"},
      {MetadataType::Flow, "Route_Case", "flows/Route_Case.flow-meta.xml", "<Flow/>"},
      {type_named("PermissionSet"), "Sales_Ops", "permissionsets/Sales_Ops.permissionset-meta.xml",
       "<PermissionSet/>"},
      {type_named("Profile"), "Custom Sales", "profiles/Custom Sales.profile-meta.xml",
       "<Profile/>"},
      {type_named("ValidationRule"), "Account.Needs_Name",
       "objects/Account/validationRules/Needs_Name.validationRule-meta.xml", "<ValidationRule/>"},
  };
  // One fixture holds all seven snapshots, so they are written as a single batch.
  PackageFixture fixture;
  std::vector<ComponentSnapshot> snapshots;
  std::map<std::string, std::string> expected;
  for (const Case& item : cases) {
    snapshots.push_back(fixture.snapshot(item.type, item.name, item.source_path, item.metadata));
    // The expected map has the same shape as package_files: relative path to text.
    expected.emplace(item.source_path, item.metadata);
  }

  ASSERT_TRUE(write_component_package_files(snapshots, fixture.source_directory()));

  // Comparing the whole map also shows that no extra file was written.
  EXPECT_EQ(fixture.package_files(), expected);
}

TEST(ComponentPackageFiles, AnApexClassCarriesItsCompanionAndItsBody) {
  PackageFixture fixture;
  ComponentSnapshot apex = fixture.snapshot(
      MetadataType::ApexClass, "Invoice", "classes/Invoice.cls-meta.xml", std::string(kClassMeta));
  // The body's relative path must match the path derived for the class, as the mismatched-body
  // test below shows.
  apex.body = domain::SourceBody{"classes/Invoice.cls", "public class Invoice {}\n"};

  ASSERT_TRUE(write_component_package_files({apex}, fixture.source_directory()));

  // ElementsAre follows map order, so the body sorts before its "-meta.xml" companion.
  EXPECT_THAT(fixture.package_files(),
              ElementsAre(Pair("classes/Invoice.cls", "public class Invoice {}\n"),
                          Pair("classes/Invoice.cls-meta.xml", std::string(kClassMeta))));
}

TEST(ComponentPackageFiles, ABundleWritesEveryFileInsideItsFolder) {
  PackageFixture fixture;
  // A bundle snapshot carries no metadata text. Its files map paths inside the bundle folder to
  // their text, including a nested "templates" folder.
  ComponentSnapshot card{.key = {MetadataType::LightningComponentBundle, "myCard"},
                         .path = fixture.source_root() / "lwc/myCard",
                         .bundle_files = {{"myCard.js", "export default 1;\n"},
                                          {"myCard.js-meta.xml", "<LightningComponentBundle/>"},
                                          {"templates/a.html", "<template></template>"}}};

  ASSERT_TRUE(write_component_package_files({card}, fixture.source_directory()));

  // Each file lands under lwc/myCard and keeps its subfolder.
  EXPECT_THAT(fixture.package_files(),
              ElementsAre(Pair("lwc/myCard/myCard.js", "export default 1;\n"),
                          Pair("lwc/myCard/myCard.js-meta.xml", "<LightningComponentBundle/>"),
                          Pair("lwc/myCard/templates/a.html", "<template></template>")));
}

TEST(ComponentPackageFiles, SelectedLabelsBecomeOneDocumentOfJustThoseLabelsInNameOrder) {
  PackageFixture fixture;
  // The source document holds three labels in the order Zeta, Alpha, Unselected.
  const std::string source =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<CustomLabels xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n"
      "    <labels>\n        <fullName>Zeta</fullName>\n        <value>Z</value>\n    </labels>\n"
      "    <labels>\n        <fullName>Alpha</fullName>\n        <value>A &amp; a</value>\n"
      "    </labels>\n"
      "    <labels>\n        <fullName>Unselected</fullName>\n        <value>U</value>\n"
      "    </labels>\n"
      "</CustomLabels>\n";
  const std::string path = "labels/CustomLabels.labels-meta.xml";
  const MetadataType label = type_named("CustomLabel");

  // Both snapshots carry the same whole document and path, and the writer merges them into one
  // output file.
  ASSERT_TRUE(write_component_package_files({fixture.snapshot(label, "Zeta", path, source),
                                             fixture.snapshot(label, "Alpha", path, source)},
                                            fixture.source_directory()));

  // Only the two selected labels remain, sorted Alpha before Zeta even though Zeta came first. The
  // escaped "&amp;" stays as written.
  EXPECT_THAT(fixture.package_files(),
              ElementsAre(Pair(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                     "<CustomLabels "
                                     "xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n"
                                     "    <labels>\n        <fullName>Alpha</fullName>\n"
                                     "        <value>A &amp; a</value>\n    </labels>\n"
                                     "    <labels>\n        <fullName>Zeta</fullName>\n"
                                     "        <value>Z</value>\n    </labels>\n"
                                     "</CustomLabels>\n")));
}

TEST(ComponentPackageFiles, SharingRulesOfOneObjectShareADocumentOrderedByElement) {
  PackageFixture fixture;
  // Two elements share the full name Owners, one of each rule kind.
  const std::string source =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<SharingRules xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n"
      "    <sharingOwnerRules><fullName>Owners</fullName></sharingOwnerRules>\n"
      "    <sharingCriteriaRules><fullName>Owners</fullName></sharingCriteriaRules>\n"
      "    <sharingCriteriaRules><fullName>Big</fullName></sharingCriteriaRules>\n"
      "</SharingRules>\n";
  const std::string path = "sharingRules/Account.sharingRules-meta.xml";

  // Selection matches element kind and name together: the owner rule Owners and the criteria rule
  // Big.
  ASSERT_TRUE(write_component_package_files(
      {fixture.snapshot(type_named("SharingOwnerRule"), "Account.Owners", path, source),
       fixture.snapshot(type_named("SharingCriteriaRule"), "Account.Big", path, source)},
      fixture.source_directory()));

  // The criteria rule named Owners is dropped, and sharingCriteriaRules sorts before
  // sharingOwnerRules.
  EXPECT_THAT(fixture.package_files(),
              ElementsAre(Pair(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                     "<SharingRules "
                                     "xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n"
                                     "    <sharingCriteriaRules><fullName>Big</fullName>"
                                     "</sharingCriteriaRules>\n"
                                     "    <sharingOwnerRules><fullName>Owners</fullName>"
                                     "</sharingOwnerRules>\n"
                                     "</SharingRules>\n")));
}

TEST(ComponentPackageFiles, AnEmptyListWritesNothing) {
  PackageFixture fixture;
  // An empty batch succeeds and writes no file.
  ASSERT_TRUE(write_component_package_files({}, fixture.source_directory()));
  EXPECT_THAT(fixture.package_files(), IsEmpty());
}

// Each case is one snapshot that must be refused with exactly this text.
TEST(ComponentPackageFiles, RefusesSnapshotsThatDoNotProveTheirPlace) {
  // Holds the label Known under labels and the name Other under a fields element, for the two
  // no-match cases.
  const std::string label_document = "<CustomLabels "
                                     "xmlns=\"http://soap.sforce.com/2006/04/metadata\"><labels>"
                                     "<fullName>Known</fullName></labels><fields><fullName>Other"
                                     "</fullName></fields></CustomLabels>";
  struct Case {
    std::string what;
    // The kind decides which check refuses. An empty-segment name fails the API name check as a
    // field, but only the path derivation as a validation rule.
    MetadataType type;
    // "../Invoice__c" is placed into both the folder and the filename of the derived path, as its
    // error text shows.
    std::string name;
    // Where the snapshot says it was read from, below the fixture's source root.
    std::string source_path;
    // The white-space-only case shows that text without a non-space character counts as empty.
    std::string metadata;
    std::string expected;
  };
  // The path checks compare parts of the source path with the name. A field of Account read from
  // Contact's folder fails on the folder; one read from Score__c.field-meta.xml fails on the
  // filename.
  const std::vector<Case> cases{
      {"a field from another object's folder", MetadataType::CustomField, "Account.Rating__c",
       "objects/Contact/fields/Rating__c.field-meta.xml", "<x/>",
       "Component metadata source path does not match the selected component"},
      {"a file named after another component", MetadataType::CustomField, "Account.Rating__c",
       "objects/Account/fields/Score__c.field-meta.xml", "<x/>",
       "Component metadata source filename does not match the selected component"},
      {"a name with an empty segment", MetadataType::CustomField, "Account..Rating__c",
       "objects/Account/fields/.Rating__c.field-meta.xml", "<x/>",
       "Invalid Salesforce component API name"},
      {"a name no path can be derived from", type_named("ValidationRule"), "Account..Rule",
       "objects/Account/validationRules/.Rule.validationRule-meta.xml", "<x/>",
       "Component metadata destination path could not be derived"},
      {"a name the path cannot hold", MetadataType::CustomObject, "../Invoice__c",
       "objects/Invoice__c/Invoice__c.object-meta.xml", "<x/>",
       "Component destination path is not a safe relative path: "
       "objects/../Invoice__c/../Invoice__c.object-meta.xml"},
      {"an invalid API name", MetadataType::ApexClass, "_Invoice", "classes/_Invoice.cls-meta.xml",
       "<x/>", "Invalid Salesforce component API name"},
      {"white space only", MetadataType::Flow, "Route_Case", "flows/Route_Case.flow-meta.xml",
       " \n\t ", "Component metadata snapshot is empty"},
      {"an object name with a hyphen", MetadataType::CustomField, "Acc-ount.Rating__c",
       "objects/Acc-ount/fields/Rating__c.field-meta.xml", "<x/>",
       "Invalid Salesforce component API name"},
      {"an unreadable container", type_named("CustomLabel"), "Known",
       "labels/CustomLabels.labels-meta.xml", "<CustomLabels><labels></fields></CustomLabels>",
       "Component metadata snapshot could not be parsed"},
      {"a label the source lacks", type_named("CustomLabel"), "Missing",
       "labels/CustomLabels.labels-meta.xml", label_document,
       "Component metadata snapshot has no matching element"},
      {"a full name under another element", type_named("CustomLabel"), "Other",
       "labels/CustomLabels.labels-meta.xml", label_document,
       "Component metadata snapshot has no matching element"},
  };
  for (const Case& item : cases) {
    // Each case gets its own fixture, so no earlier write can affect the refusal.
    PackageFixture fixture;
    const ComponentSnapshot snapshot =
        fixture.snapshot(item.type, item.name, item.source_path, item.metadata);
    const auto written = write_component_package_files({snapshot}, fixture.source_directory());
    ASSERT_FALSE(written) << item.what;
    EXPECT_EQ(written.error(), item.expected) << item.what;
  }
}

TEST(ComponentPackageFiles, LinksInThePrescribedPathAreRefusedButNotAboveIt) {
  {
    PackageFixture fixture;
    // The real file lies outside the prescribed path.
    const fs::path real = fixture.write_source("elsewhere/Rating__c.field-meta.xml", "<x/>");
    // The prescribed file itself is a link to that file, which is refused even though its content
    // is valid.
    fixture.link_source("objects/Account/fields/Rating__c.field-meta.xml", real);
    const auto written = write_component_package_files(
        {fixture.snapshot_at(MetadataType::CustomField, "Account.Rating__c",
                             "objects/Account/fields/Rating__c.field-meta.xml", "<x/>")},
        fixture.source_directory());
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Component metadata source is not a regular file");
  }
  {
    PackageFixture fixture;
    // Here the file is real, but the fields folder on the way to it is a link.
    fixture.write_source("real-fields/Rating__c.field-meta.xml", "<x/>");
    fixture.link_source("objects/Account/fields", fixture.source_root() / "real-fields");
    const auto written = write_component_package_files(
        {fixture.snapshot_at(MetadataType::CustomField, "Account.Rating__c",
                             "objects/Account/fields/Rating__c.field-meta.xml", "<x/>")},
        fixture.source_directory());
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Component metadata source ancestry is not a regular metadata path");
  }
  {
    // The project folder above "objects" is a link: the derived path does not name it.
    PackageFixture fixture;
    fixture.write_source("objects/Account/fields/Rating__c.field-meta.xml", "<x/>");
    // A link beside the source root points at the whole project.
    const fs::path linked = fixture.source_root().parent_path() / "linked-project";
    fs::create_directory_symlink(fixture.source_root(), linked);
    // The snapshot's absolute path runs through that link, and the batch is still accepted.
    ComponentSnapshot field{.key = {MetadataType::CustomField, "Account.Rating__c"},
                            .path = linked / "objects/Account/fields/Rating__c.field-meta.xml",
                            .metadata = "<x/>"};
    EXPECT_TRUE(write_component_package_files({field}, fixture.source_directory()));
  }
}

TEST(ComponentPackageFiles, AMismatchedBodyFailsAfterTheCompanionWasWritten) {
  PackageFixture fixture;
  ComponentSnapshot apex = fixture.snapshot(
      MetadataType::ApexClass, "Invoice", "classes/Invoice.cls-meta.xml", std::string(kClassMeta));
  // The body path names a different class from the snapshot.
  apex.body = domain::SourceBody{"classes/Other.cls", "class Other {}"};

  const auto written = write_component_package_files({apex}, fixture.source_directory());

  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(),
            "Component body destination path does not match the selected component");
  // The companion was written before the body check failed, and it stays on disk.
  EXPECT_THAT(fixture.package_files(),
              ElementsAre(Pair("classes/Invoice.cls-meta.xml", std::string(kClassMeta))));
}

TEST(ComponentPackageFiles, BundleNamesAndFileKeysAreChecked) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> files;
    std::string expected;
  };
  // "my-card" has a hyphen and "1card" starts with a digit. An empty file map is refused as empty,
  // an empty file key yields no path, and a key that climbs out of the bundle is refused with the
  // joined path shown.
  const std::vector<Case> cases{
      {"my-card", {{"a.js", "x"}}, "Invalid Salesforce component API name"},
      {"1card", {{"a.js", "x"}}, "Invalid Salesforce component API name"},
      {"card", {}, "Component bundle snapshot is empty"},
      {"card", {{"", "x"}}, "Component bundle destination path could not be derived"},
      {"card",
       {{"../../classes/Evil.cls", "x"}},
       "Component destination path is not a safe relative path: lwc/card/../../classes/Evil.cls"},
  };
  for (const Case& item : cases) {
    PackageFixture fixture;
    const ComponentSnapshot bundle{.key = {MetadataType::LightningComponentBundle, item.name},
                                   .bundle_files = item.files};
    const auto written = write_component_package_files({bundle}, fixture.source_directory());
    ASSERT_FALSE(written) << item.name;
    EXPECT_EQ(written.error(), item.expected) << item.name;
    // Every refusal leaves the package folder empty.
    EXPECT_THAT(fixture.package_files(), IsEmpty()) << item.name;
  }
}

TEST(ComponentPackageFiles, AnExistingDestinationIsNeverOverwritten) {
  PackageFixture fixture;
  const ComponentSnapshot flow =
      fixture.snapshot(MetadataType::Flow, "Route_Case", "flows/Route_Case.flow-meta.xml", "<a/>");

  // The same flow appears twice. The first write succeeds; the second finds its file present and
  // fails with the operating system's file-exists error.
  const auto written = write_component_package_files({flow, flow}, fixture.source_directory());

  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "File exists (os error 17)");
  // The first copy is left in place with its text unchanged.
  EXPECT_THAT(fixture.package_files(), ElementsAre(Pair("flows/Route_Case.flow-meta.xml", "<a/>")));
}

TEST(ComponentPackageFiles, AFailureLeavesNoContainerDocumentBehind) {
  PackageFixture fixture;
  const std::string labels = "<CustomLabels xmlns=\"http://soap.sforce.com/2006/04/metadata\">"
                             "<labels><fullName>Known</fullName></labels></CustomLabels>";

  // The label snapshot is valid, but the flow snapshot's metadata is empty.
  const auto written = write_component_package_files(
      {fixture.snapshot(type_named("CustomLabel"), "Known", "labels/CustomLabels.labels-meta.xml",
                        labels),
       fixture.snapshot(MetadataType::Flow, "Route_Case", "flows/Route_Case.flow-meta.xml", "")},
      fixture.source_directory());

  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Component metadata snapshot is empty");
  // The label document due from the first snapshot is not written when a later snapshot is
  // refused. Contrast the Apex case, where a companion already written stays.
  EXPECT_THAT(fixture.package_files(), IsEmpty());
}

TEST(ComponentApiNames, EachKindHasItsOwnRule) {
  struct Case {
    MetadataType type;
    std::string name;
    bool valid;
  };
  // Layout names need a hyphen between object and layout name. Profile names allow inner spaces
  // but no leading space or slash. Labels take no dot. Assignment rules need an object prefix and
  // a dot. Field names reject empty segments, including a trailing dot. An Apex class may not
  // start with an underscore.
  const std::vector<Case> cases{
      {MetadataType::Layout, "Account-Account Layout", true},
      {MetadataType::Layout, "AccountLayout", false},
      {type_named("Profile"), "Custom Sales", true},
      {type_named("Profile"), " Admin", false},
      {type_named("Profile"), "a/b", false},
      {type_named("CustomLabel"), "Greeting", true},
      {type_named("CustomLabel"), "Account.Greeting", false},
      {type_named("AssignmentRule"), "Case.Standard Rules", true},
      {type_named("AssignmentRule"), "Standard", false},
      {MetadataType::CustomField, "Account.Rating__c", true},
      {MetadataType::CustomField, "Account..Rating__c", false},
      {MetadataType::CustomField, "Account.Rating__c.", false},
      {MetadataType::ApexClass, "_Invoice", false},
  };
  for (const Case& item : cases) {
    // The rule comes from the kind's descriptor, so the same name can be valid for one kind and
    // invalid for another.
    EXPECT_EQ(is_valid_component_api_name(metadata_types::type_descriptor(item.type), item.name),
              item.valid)
        << item.name;
  }
}

} // namespace
} // namespace quillmark::packaging
