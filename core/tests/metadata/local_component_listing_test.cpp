// Table-driven types listed from a source tree: flat folders and object child folders, what is
// kept and skipped, the namespaces of the two Revenue Cloud types, and the types refused.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "metadata/local_component_listing.h"
#include "metadata_types/type_catalogue.h"
#include "source_tree.h"

namespace quillmark::metadata {
namespace {

using metadata_types::MetadataType;
using testing_support::metadata_document;
using testing_support::names_of;
using testing_support::SourceTree;

// The name must be known to the catalogue; the lookup result is dereferenced without a check.
MetadataType type_named(std::string_view name) {
  return *metadata_types::metadata_type_from_name(name);
}

// Only Admin and "." are kept. The ns__ file, the empty stem, the file without the "-meta.xml"
// ending and the link to a file outside the tree are all skipped. The stem of
// "..permissionset-meta.xml" is ".", which sorts before "Admin" in byte order.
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
  // The error is turned into text only for the failure message.
  ASSERT_TRUE(sets.has_value()) << invalid_custom_field_error(sets.error());
  EXPECT_EQ(names_of(*sets), (std::vector<std::string>{".", "Admin"}));
  // A snapshot carries the key of type and stem, the file's path and its exact text.
  EXPECT_EQ(sets->at(1), (domain::ComponentSnapshot{.key = {type_named("PermissionSet"), "Admin"},
                                                    .path = admin,
                                                    .metadata = admin_text}));
}

// A missing type folder and a type folder that is a link both give an empty list, not an error.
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

// ProductBundle keeps the ns__ name and accepts a root in its own namespace. ConstraintModel must
// not be in the Metadata API namespace: such a document is refused with the path and a
// root-element message.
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
  EXPECT_EQ(models.error(),
            MetadataDocumentError::invalid(model, "root element must be ConstraintModel"));
}

// Dots inside a record name are kept; the stem is everything before ".md-meta.xml". In byte order
// 'B' (0x42) sorts before 'a' (0x61), so "Rate.B" comes before "Rate.a".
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

// A component is named object folder, dot, stem. The ns__ stem, the dotted stem, the dotted object
// folder, an object without recordTypes, a linked recordTypes folder and a linked object folder
// give nothing. Only Account.Business and Case.Support remain.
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
  EXPECT_EQ(record_types->front().path,
            tree / "objects/Account/recordTypes/Business.recordType-meta.xml");
  EXPECT_EQ(record_types->front().metadata, business);
}

// The tree is empty, so each refusal comes from the type alone and not from any file. CustomLabel
// gets its own message rather than the single-XML-file one.
TEST(ListLocalComponents, TypesOfOtherFormsAreRefused) {
  SourceTree tree;
  struct Case {
    MetadataType type;
    std::string message;
  };
  const std::vector<Case> cases = {
      {MetadataType::Layout, "metadata type Layout is not a single-XML-file type"},
      {MetadataType::ApexClass, "metadata type ApexClass is not a single-XML-file type"},
      {type_named("CustomLabel"),
       "Listing CustomLabel components from a source folder is not available in this "
       "configuration."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto listed = list_local_components(c.type, tree.root());
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(invalid_custom_field_error(listed.error()), c.message);
  }
}

} // namespace
} // namespace quillmark::metadata
