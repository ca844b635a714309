// Table-driven types listed from a source tree: flat folders, object child folders and container
// documents, what is kept and skipped, the namespaces of the two Revenue Cloud types, and the
// types refused.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "documents/local_component_listing.h"
#include "metadata_types/type_catalogue.h"
#include "source_tree.h"

namespace quillmark::documents {
namespace {

using metadata_types::MetadataType;
using testing_support::metadata_document;
using testing_support::names_of;
using testing_support::SourceTree;

// Looks up a catalogue type by its name and unwraps the optional result without a check.
MetadataType type_named(std::string_view name) {
  return *metadata_types::metadata_type_from_name(name);
}

// Kept files end in the type's suffix, have a non-empty stem and no ns__ prefix, and are real
// files: the empty stem, the managed name, the name without the suffix and the link to another
// tree are all skipped, while ".." leaves the stem ".".
TEST(ListLocalComponents, FlatFolderKeepsUnmanagedDocumentsWithAStem) {
  SourceTree outside;
  const auto secret =
      outside.write("Secret.permissionset-meta.xml", metadata_document("PermissionSet", ""));
  SourceTree tree;
  const std::string admin_text = metadata_document("PermissionSet", "<label>Admin</label>");
  const auto admin = tree.write("permissionsets/Admin.permissionset-meta.xml", admin_text);
  tree.write("permissionsets/ns__Admin.permissionset-meta.xml", admin_text);
  tree.write("permissionsets/.permissionset-meta.xml", admin_text);
  tree.write("permissionsets/Admin.permissionset", admin_text);
  tree.write("permissionsets/..permissionset-meta.xml", admin_text);
  tree.link("permissionsets/Linked.permissionset-meta.xml", secret);

  auto sets = list_local_components(type_named("PermissionSet"), tree.root());
  // On failure the error is printed with invalid_custom_field_error so the message shows in the
  // output.
  ASSERT_TRUE(sets.has_value()) << invalid_custom_field_error(sets.error());
  // Names are in byte order: "." is 0x2E and sorts before "A", which is 0x41.
  EXPECT_EQ(names_of(*sets), (std::vector<std::string>{".", "Admin"}));
  // The snapshot holds the type and stem as its key, the file's path and the file's text
  // unchanged.
  EXPECT_EQ(sets->at(1), (domain::ComponentSnapshot{.key = {type_named("PermissionSet"), "Admin"},
                                                    .path = admin,
                                                    .metadata = admin_text}));
}

// A missing folder and a folder that is a link both give an empty list and not an error.
TEST(ListLocalComponents, MissingOrLinkedFolderIsAnEmptyList) {
  SourceTree elsewhere;
  elsewhere.write("sets/Admin.permissionset-meta.xml", metadata_document("PermissionSet", ""));
  SourceTree without;
  SourceTree linked;
  linked.link("permissionsets", elsewhere / "sets");
  for (const SourceTree* tree : {&without, &linked}) {
    auto sets = list_local_components(type_named("PermissionSet"), tree->root());
    ASSERT_TRUE(sets.has_value());
    EXPECT_TRUE(sets->empty());
  }
}

// ProductBundle keeps an ns__ stem and expects a root in its own namespace; a ConstraintModel
// written in the standard metadata namespace is refused.
TEST(ListLocalComponents, RevenueCloudDocumentsKeepManagedLookingNamesAndTheirOwnNamespace) {
  SourceTree tree;
  tree.write("productBundles/ns__Kit.productBundle-meta.xml",
             "<ProductBundle xmlns=\"urn:tideloom:revenue-cloud:product-bundle\"/>");
  auto bundles = list_local_components(MetadataType::ProductBundle, tree.root());
  ASSERT_TRUE(bundles.has_value()) << invalid_custom_field_error(bundles.error());
  EXPECT_EQ(names_of(*bundles), (std::vector<std::string>{"ns__Kit"}));

  const auto model = tree.write("constraintModels/Cm.constraintModel-meta.xml",
                                metadata_document("ConstraintModel", ""));
  auto models = list_local_components(MetadataType::ConstraintModel, tree.root());
  ASSERT_FALSE(models.has_value());
  // The refusal is an invalid-document error that names the offending file.
  EXPECT_EQ(models.error(),
            MetadataDocumentError::invalid(model, "root element must be ConstraintModel"));
}

// The stem is everything before the suffix, dots included, and sorting is by bytes: "B" (0x42)
// before "a" (0x61) before "b" (0x62).
TEST(ListLocalComponents, DottedRecordNamesAndByteOrder) {
  SourceTree tree;
  for (std::string_view name : {"Rate.b", "Rate.B", "Rate.a"}) {
    tree.write("customMetadata/" + std::string(name) + ".md-meta.xml",
               metadata_document("CustomMetadata", ""));
  }
  auto records = list_local_components(type_named("CustomMetadata"), tree.root());
  ASSERT_TRUE(records.has_value()) << invalid_custom_field_error(records.error());
  EXPECT_EQ(names_of(*records), (std::vector<std::string>{"Rate.B", "Rate.a", "Rate.b"}));
}

// Names join the object folder and the stem with a dot. Skipped are the ns__ stem, the dotted
// stem, the dotted object folder, an object with no recordTypes folder, a linked recordTypes
// folder and a linked object folder.
TEST(ListLocalComponents, ObjectChildFoldersNameComponentsByObjectAndStem) {
  SourceTree outside;
  outside.write("recordTypes/Stolen.recordType-meta.xml", metadata_document("RecordType", ""));
  SourceTree tree;
  const std::string business = metadata_document("RecordType", "<label>Business</label>");
  tree.write("objects/Account/recordTypes/Business.recordType-meta.xml", business);
  tree.write("objects/Account/recordTypes/ns__Partner.recordType-meta.xml", business);
  tree.write("objects/Account/recordTypes/Two.Parts.recordType-meta.xml", business);
  tree.write("objects/My.Folder/recordTypes/Other.recordType-meta.xml", business);
  tree.write("objects/Case/recordTypes/Support.recordType-meta.xml", business);
  tree.folder("objects/Lead");
  tree.folder("objects/Opportunity");
  tree.link("objects/Opportunity/recordTypes", outside / "recordTypes");
  tree.link("objects/Contact", outside.root());

  auto record_types = list_local_components(type_named("RecordType"), tree.root());
  ASSERT_TRUE(record_types.has_value()) << invalid_custom_field_error(record_types.error());
  EXPECT_EQ(names_of(*record_types),
            (std::vector<std::string>{"Account.Business", "Case.Support"}));
  // The path is the file under the source tree, joined from its root.
  EXPECT_EQ(record_types->front().path,
            tree / "objects/Account/recordTypes/Business.recordType-meta.xml");
  EXPECT_EQ(record_types->front().metadata, business);
}

// The tree is empty, yet these types are refused rather than listed as empty, so the refusal
// depends on the type's form alone.
TEST(ListLocalComponents, TypesOfOtherFormsAreRefused) {
  SourceTree tree;
  struct Case {
    MetadataType type;
    std::string message;
  };
  const std::vector<Case> cases = {
      {MetadataType::Layout, "metadata type Layout is not a single-XML-file type"},
      {MetadataType::ApexClass, "metadata type ApexClass is not a single-XML-file type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto listed = list_local_components(c.type, tree.root());
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(invalid_custom_field_error(listed.error()), c.message);
  }
}

// A SharingRules container document around the given body.
std::string sharing_rules(std::string_view body) {
  return metadata_document("SharingRules", body);
}

// {0} is the tag and {1} the name, used for both fullName and label.
std::string local_component_listing_rule(std::string_view tag, std::string_view full_name) {
  return fmt::format("<{0}><fullName>{1}</fullName><label>{1}</label></{0}>", tag, full_name);
}

// A sharingCriteriaRules child with the given name.
std::string criteria(std::string_view full_name) {
  return local_component_listing_rule("sharingCriteriaRules", full_name);
}

// Container children are named by document stem and child fullName joined with a dot; documents
// are sorted by stem while children keep their order inside each document.
TEST(ListLocalComponents, ContainerChildrenOfTheTypesElement) {
  struct File {
    std::string_view path;
    std::string text;
  };
  struct Case {
    std::string_view label;
    std::string_view type;
    std::vector<File> files;
    std::vector<std::string> names;
  };
  // Case holds Z before A and Account holds B, an owner rule, then A, so sorting stems but not
  // children gives Account.B, Account.A, Case.Z, Case.A.
  const std::vector<File> sharing = {
      {"sharingRules/Case.sharingRules-meta.xml", sharing_rules(criteria("Z") + criteria("A"))},
      {"sharingRules/Account.sharingRules-meta.xml",
       sharing_rules(criteria("B") + local_component_listing_rule("sharingOwnerRules", "O") +
                     criteria("A"))},
  };
  // A fixed document such as CustomLabels names its children by fullName alone, and only that
  // document is read.
  const std::vector<Case> cases = {
      {"documents in stem order, children in document order",
       "SharingCriteriaRule",
       sharing,
       {"Account.B", "Account.A", "Case.Z", "Case.A"}},
      {"only the type's own child element", "SharingOwnerRule", sharing, {"Account.O"}},
      {"no child of the type", "SharingGuestRule", sharing, {}},
      {"managed documents and managed children are left out",
       "SharingCriteriaRule",
       {{"sharingRules/ns__Obj__c.sharingRules-meta.xml", sharing_rules(criteria("X"))},
        {"sharingRules/Obj__c.sharingRules-meta.xml", sharing_rules(criteria("X"))},
        {"sharingRules/Account.sharingRules-meta.xml",
         sharing_rules(criteria("ns__R") + criteria("R"))}},
       {"Account.R", "Obj__c.X"}},
      {"a fixed document names children by fullName alone; other documents are ignored",
       "CustomLabel",
       {{"labels/CustomLabels.labels-meta.xml",
         metadata_document("CustomLabels", local_component_listing_rule("labels", "B") +
                                               local_component_listing_rule("labels", "A") +
                                               local_component_listing_rule("labels", "ns__C"))},
        {"labels/Other.labels-meta.xml",
         metadata_document("CustomLabels", local_component_listing_rule("labels", "X"))}},
       {"B", "A"}},
      {"names that are not container documents",
       "SharingCriteriaRule",
       {{"sharingRules/Account.sharingRules", sharing_rules(criteria("A"))},
        {"sharingRules/.sharingRules-meta.xml", sharing_rules(criteria("A"))},
        {"sharingRules/Two.Parts.sharingRules-meta.xml", sharing_rules(criteria("A"))},
        {"sharingRules/Folder.sharingRules-meta.xml/x", sharing_rules(criteria("A"))}},
       {}},
      {"children without a fullName or outside the namespace; a blank document",
       "SharingCriteriaRule",
       {{"sharingRules/Account.sharingRules-meta.xml",
         sharing_rules("<sharingCriteriaRules><label>L</label></sharingCriteriaRules>"
                       "<x:sharingCriteriaRules xmlns:x=\"urn:other\"><x:fullName>Y</x:fullName>"
                       "</x:sharingCriteriaRules>")},
        {"sharingRules/Case.sharingRules-meta.xml", "\n  \n"}},
       {}},
      {"no folder", "SharingCriteriaRule", {{"labels/CustomLabels.labels-meta.xml", ""}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SourceTree tree;
    // Each case writes its own files into a fresh tree, so no case sees another's documents.
    for (const File& file : c.files) {
      tree.write(file.path, file.text);
    }
    auto listed = list_local_components(type_named(c.type), tree.root());
    ASSERT_TRUE(listed.has_value()) << invalid_custom_field_error(listed.error());
    // Names must match in order, so the expected lists check document and child order as well as
    // membership.
    EXPECT_EQ(names_of(*listed), c.names);
  }
}

// The child's metadata is rebuilt as a document of its own: the byte-order mark and the sibling
// owner rule are dropped, the declaration and root lines end in "\n", and the child keeps its
// indentation, its inner "\r\n" and its escaped text as written.
TEST(ListLocalComponents, EachContainerChildStandsAloneUnderTheContainersPath) {
  SourceTree tree;
  const auto path =
      tree.write("sharingRules/Account.sharingRules-meta.xml",
                 "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                 "<SharingRules xmlns=\"http://soap.sforce.com/2006/04/metadata\">\r\n"
                 "    <sharingCriteriaRules>\r\n        <fullName>A</fullName>\r\n"
                 "        <label>A &amp; B</label>\r\n    </sharingCriteriaRules>\r\n"
                 "    <sharingOwnerRules><fullName>O</fullName></sharingOwnerRules>\r\n"
                 "</SharingRules>\r\n");
  auto listed = list_local_components(type_named("SharingCriteriaRule"), tree.root());
  ASSERT_TRUE(listed.has_value()) << invalid_custom_field_error(listed.error());
  ASSERT_EQ(listed->size(), 1u);
  // The path is the container file's path, shared by every child it holds.
  EXPECT_EQ(listed->front(),
            (domain::ComponentSnapshot{
                .key = {type_named("SharingCriteriaRule"), "Account.A"},
                .path = path,
                .metadata = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<SharingRules xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n"
                            "    <sharingCriteriaRules>\r\n        <fullName>A</fullName>\r\n"
                            "        <label>A &amp; B</label>\r\n    </sharingCriteriaRules>\n"
                            "</SharingRules>\n"}));
}

// Only real folders and real files are read: a linked sharingRules folder gives nothing, and
// inside a real folder a linked document and a link to a folder are skipped.
TEST(ListLocalComponents, ContainerDocumentsAreReachedOnlyThroughRealFolders) {
  SourceTree outside;
  const auto stolen =
      outside.write("rules/Stolen.sharingRules-meta.xml", sharing_rules(criteria("Secret")));
  SourceTree linked_folder;
  linked_folder.link("sharingRules", outside / "rules");
  SourceTree linked_document;
  linked_document.write("sharingRules/Account.sharingRules-meta.xml", sharing_rules(criteria("A")));
  linked_document.link("sharingRules/Stolen.sharingRules-meta.xml", stolen);
  linked_document.link("sharingRules/Folder.sharingRules-meta.xml", outside / "rules");

  auto none = list_local_components(type_named("SharingCriteriaRule"), linked_folder.root());
  ASSERT_TRUE(none.has_value()) << invalid_custom_field_error(none.error());
  EXPECT_TRUE(none->empty());
  auto own = list_local_components(type_named("SharingCriteriaRule"), linked_document.root());
  ASSERT_TRUE(own.has_value()) << invalid_custom_field_error(own.error());
  EXPECT_EQ(names_of(*own), (std::vector<std::string>{"Account.A"}));
}

// One broken container fails the whole listing even though Account is valid, and the error names
// the broken file.
TEST(ListLocalComponents, ABrokenContainerDocumentEndsTheListing) {
  struct Case {
    std::string_view label;
    std::string text;
    std::string_view detail;
  };
  const std::string whole = sharing_rules(criteria("A"));
  // The invalid byte 0xFF follows "<!--123456", 10 bytes, so it sits at index 10; an unknown
  // entity is an error here, unlike in layout text.
  const std::vector<Case> cases = {
      {"another root", metadata_document("CustomLabels", ""), "root element must be SharingRules"},
      {"no namespace", "<SharingRules/>", "root element must be SharingRules"},
      {"doctype", "<!DOCTYPE SharingRules>" + sharing_rules(""), "doctype is not allowed"},
      {"not UTF-8", "<!--123456\xFF-->" + sharing_rules(""),
       "metadata is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 10"},
      {"unknown entity in a fullName", sharing_rules(criteria("a&nbsp;b")), "unknown entity: nbsp"},
      {"cut off", whole.substr(0, whole.rfind("</SharingRules>")),
       "document is not properly closed"},
      // Something is written there, but no container: not a document that holds no rules.
      {"declaration only", "<?xml version=\"1.0\"?>\n",
       "document has no SharingRules root element"},
      {"text only", "SharingRules", "document has no SharingRules root element"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SourceTree tree;
    tree.write("sharingRules/Account.sharingRules-meta.xml", whole);
    const auto broken = tree.write("sharingRules/Case.sharingRules-meta.xml", c.text);
    auto listed = list_local_components(type_named("SharingCriteriaRule"), tree.root());
    ASSERT_FALSE(listed.has_value());
    // The broken file is written second, so the error must name it and not the first file read.
    EXPECT_EQ(listed.error(), MetadataDocumentError::invalid(broken, std::string(c.detail)));
  }
}

} // namespace
} // namespace quillmark::documents
