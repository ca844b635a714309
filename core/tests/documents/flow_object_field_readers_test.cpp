// Flows, custom fields and objects read from a source tree: what each listing keeps and in which
// order, the values it takes, its refusals, and that links never lead it out of the tree.
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents/field_reader.h"
#include "documents/flow_reader.h"
#include "documents/object_reader.h"
#include "source_tree.h"

namespace quillmark::documents {
namespace {

using domain::AttributeValue;
using domain::MissingAttribute;
using domain::TextAttribute;
using metadata_types::MetadataType;
using testing_support::metadata_document;
using testing_support::names_of;
using testing_support::SourceTree;

std::string flow_object_field_readers_flow(std::string_view body) {
  return metadata_document("Flow", body);
}

std::string field(std::string_view body) {
  return metadata_document("CustomField", body);
}

TEST(ListLocalFlows, KeepsRealUnmanagedFlowFilesInByteOrder) {
  SourceTree outside;
  outside.write("Secret.flow-meta.xml", flow_object_field_readers_flow("<label>Secret</label>"));
  SourceTree tree;
  const auto a =
      tree.write("flows/A.flow-meta.xml", flow_object_field_readers_flow("<label>A</label>"));
  tree.write("flows/ns__B.flow-meta.xml", flow_object_field_readers_flow(""));
  tree.write("flows/.flow-meta.xml", flow_object_field_readers_flow(""));
  tree.write("flows/C.flow-meta.xml.bak", flow_object_field_readers_flow(""));
  tree.write("flows/b.flow-meta.xml", flow_object_field_readers_flow(""));
  tree.write("flows/B.flow-meta.xml", flow_object_field_readers_flow(""));
  tree.folder("flows/D.flow-meta.xml.d");
  tree.link("flows/E.flow-meta.xml", outside / "Secret.flow-meta.xml");
  tree.link("flows/F.flow-meta.xml", a);

  auto flows = list_local_flows(tree.root());
  ASSERT_TRUE(flows.has_value()) << invalid_custom_field_error(flows.error());
  EXPECT_EQ(names_of(*flows), (std::vector<std::string>{"A", "B", "b"}));
}

TEST(ListLocalFlows, SnapshotCarriesValuesInDescriptorOrderAndTheTextAsRead) {
  SourceTree tree;
  const std::string text =
      flow_object_field_readers_flow("<processType>AutoLaunchedFlow</processType>\r\n"
                                     "<label> Pay &amp; go </label><status>Active</status>");
  const auto path = tree.write("flows/Pay.flow-meta.xml", text);
  auto flows = list_local_flows(tree.root());
  ASSERT_TRUE(flows.has_value());
  ASSERT_EQ(flows->size(), 1u);
  const domain::ComponentSnapshot& pay = flows->front();
  EXPECT_EQ(pay.key, (metadata_types::ComponentKey{MetadataType::Flow, "Pay"}));
  EXPECT_EQ(pay.values,
            (std::vector<AttributeValue>{TextAttribute{"Pay & go"}, TextAttribute{"Active"},
                                         MissingAttribute{}, TextAttribute{"AutoLaunchedFlow"}}));
  EXPECT_EQ(pay.path, path);
  EXPECT_EQ(pay.metadata, text);
  EXPECT_FALSE(pay.body.has_value());
  EXPECT_TRUE(pay.bundle_files.empty());
  EXPECT_FALSE(pay.required);
}

TEST(ListLocalFlows, NoRealFlowsFolderIsAnEmptyList) {
  SourceTree elsewhere;
  elsewhere.write("flows/A.flow-meta.xml", flow_object_field_readers_flow(""));
  SourceTree without;
  SourceTree linked;
  linked.link("flows", elsewhere / "flows");
  SourceTree file;
  file.write("flows", "not a folder");
  for (const SourceTree* tree : {&without, &linked, &file}) {
    auto flows = list_local_flows(tree->root());
    ASSERT_TRUE(flows.has_value());
    EXPECT_TRUE(flows->empty());
  }
}

TEST(ListLocalFlows, OneBadFileFailsTheWholeListing) {
  struct Case {
    std::string name;
    std::string content;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"not UTF-8", std::string("<Flow>\xFF"),
       "metadata is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 6"},
      {"wrong root", metadata_document("CustomObject", ""), "root element must be Flow"},
      {"doctype", "<!DOCTYPE Flow>" + flow_object_field_readers_flow(""), "doctype is not allowed"},
      {"cut off",
       flow_object_field_readers_flow("<label>x</label>")
           .substr(0, flow_object_field_readers_flow("<label>x</label>").size() - 8),
       "document is not properly closed"},
      {"unknown entity", flow_object_field_readers_flow("<label>&nbsp;</label>"),
       "unknown entity: nbsp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceTree tree;
    tree.write("flows/A.flow-meta.xml", flow_object_field_readers_flow("<label>fine</label>"));
    const auto bad = tree.write("flows/B.flow-meta.xml", c.content);
    auto flows = list_local_flows(tree.root());
    ASSERT_FALSE(flows.has_value());
    EXPECT_EQ(invalid_custom_field_error(flows.error()),
              "Invalid custom field metadata in " + bad.string() + ": " + c.detail);
  }
}

TEST(ListLocalFlows, UnreadableFolderAndFileAreIoErrors) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "permission bits do not stop the superuser";
  }
  SourceTree tree;
  const auto file = tree.write("flows/A.flow-meta.xml", flow_object_field_readers_flow(""));
  std::filesystem::permissions(file, std::filesystem::perms::none);
  auto unreadable = list_local_flows(tree.root());
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error(),
            MetadataDocumentError::io("Could not read flow metadata", {EACCES}));
  std::filesystem::permissions(tree / "flows", std::filesystem::perms::owner_write);
  auto unlistable = list_local_flows(tree.root());
  std::filesystem::permissions(tree / "flows", std::filesystem::perms::owner_all);
  ASSERT_FALSE(unlistable.has_value());
  EXPECT_EQ(unlistable.error(),
            MetadataDocumentError::io("Could not list flow directory", {EACCES}));
}

TEST(ListLocalCustomFields, ObjectsAndFieldsInNameOrderWithConvertedValues) {
  SourceTree tree;
  const std::string amount_text =
      field("<type>Currency</type><label>Amount</label><precision>18</precision>"
            "<scale>2</scale><required>true</required><length> 255 </length>");
  const auto amount = tree.write("objects/Invoice__c/fields/Amount__c.field-meta.xml", amount_text);
  tree.write("objects/Invoice__c/fields/Note__c.field-meta.xml",
             field("<formula>A &amp; B</formula><defaultValue>x</defaultValue>"
                   "<referenceTo>Account</referenceTo><length>+7</length>"
                   "<scale>-2147483648</scale><required>false</required>"));
  tree.write("objects/Invoice__c/fields/Note__c.field-meta", field(""));
  tree.write("objects/Account/fields/.field-meta.xml", field(""));
  tree.write("objects/ns__Widget__c/fields/Size__c.field-meta.xml", field(""));
  tree.folder("objects/NoFields__c");
  tree.write("objects/FileFields__c/fields", "a file, not a folder");
  tree.write("objects/Loose.field-meta.xml", field(""));

  auto fields = list_local_custom_fields(tree.root());
  ASSERT_TRUE(fields.has_value()) << invalid_custom_field_error(fields.error());
  std::vector<domain::FieldKey> keys;
  for (const auto& record : *fields) {
    keys.push_back(record.key);
  }
  EXPECT_EQ(keys, (std::vector<domain::FieldKey>{{"Account", ""},
                                                 {"Invoice__c", "Amount__c"},
                                                 {"Invoice__c", "Note__c"},
                                                 {"ns__Widget__c", "Size__c"}}));
  domain::CustomFieldRecord expected_amount;
  expected_amount.key = {"Invoice__c", "Amount__c"};
  expected_amount.path = amount;
  expected_amount.metadata = amount_text;
  expected_amount.field_type = "Currency";
  expected_amount.length = 255;
  expected_amount.precision = 18;
  expected_amount.scale = 2;
  expected_amount.label = "Amount";
  expected_amount.required = true;
  EXPECT_EQ((*fields)[1], expected_amount);
  const domain::CustomFieldRecord& note = (*fields)[2];
  EXPECT_EQ(note.formula, "A & B");
  EXPECT_EQ(note.default_value, "x");
  EXPECT_EQ(note.reference_to, "Account");
  EXPECT_EQ(note.length, 7);
  EXPECT_EQ(note.scale, -2147483648);
  EXPECT_FALSE(note.required);
  EXPECT_FALSE((*fields)[0].required);
  EXPECT_FALSE((*fields)[0].label.has_value());
}

TEST(ListLocalCustomFields, BadNumbersAndFlagsNameTheElement) {
  struct Case {
    std::string body;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"<length>-</length>", "invalid length: invalid digit found in string"},
      {"<length></length>", "invalid length: cannot parse integer from empty string"},
      {"<precision>1x</precision>", "invalid precision: invalid digit found in string"},
      {"<scale>2147483648</scale>", "invalid scale: number too large to fit in target type"},
      {"<scale>-2147483649</scale>", "invalid scale: number too small to fit in target type"},
      {"<length>99999999999999999999999</length>",
       "invalid length: number too large to fit in target type"},
      {"<required>True</required>", "invalid required flag: True"},
      {"<required>1</required>", "invalid required flag: 1"},
      {"<required>yes</required><length>x</length>",
       "invalid length: invalid digit found in string"},
      {"<fields/>", "root element must be CustomField"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    SourceTree tree;
    const std::string text =
        c.body == "<fields/>" ? metadata_document("CustomObject", c.body) : field(c.body);
    const auto path = tree.write("objects/A__c/fields/F__c.field-meta.xml", text);
    auto fields = list_local_custom_fields(tree.root());
    ASSERT_FALSE(fields.has_value());
    EXPECT_EQ(fields.error(), MetadataDocumentError::invalid(path, c.detail));
  }
}

TEST(ListLocalCustomFields, LinkedObjectFoldersAndFieldFoldersAreNotFollowed) {
  SourceTree outside;
  outside.write("Stolen__c/fields/Secret__c.field-meta.xml", field("<label>secret</label>"));
  SourceTree tree;
  tree.link("objects/Stolen__c", outside / "Stolen__c");
  tree.folder("objects/Mine__c");
  tree.link("objects/Mine__c/fields", outside / "Stolen__c/fields");
  tree.write("objects/Real__c/fields/Own__c.field-meta.xml", field(""));
  tree.link("objects/Real__c/fields/Linked__c.field-meta.xml",
            outside / "Stolen__c/fields/Secret__c.field-meta.xml");
  auto fields = list_local_custom_fields(tree.root());
  ASSERT_TRUE(fields.has_value());
  ASSERT_EQ(fields->size(), 1u);
  EXPECT_EQ(fields->front().key, (domain::FieldKey{"Real__c", "Own__c"}));
}

TEST(ReadFieldTrackingFlags, TrueOnlyForTheExactText) {
  struct Case {
    std::string text;
    FieldTrackingFlags flags;
  };
  const std::vector<Case> cases = {
      {field("<trackHistory>true</trackHistory>"), {true, false}},
      {field("<trackHistory>TRUE</trackHistory><trackFeedHistory>true</trackFeedHistory>"),
       {false, true}},
      {metadata_document("CustomObject", "<trackHistory>true</trackHistory>"), {false, false}},
      {field("<trackHistory>true</trackHistory><label>&bad;</label>"), {true, false}},
      {"<CustomField>", {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_field_tracking_flags(c.text, "f.field-meta.xml"), c.flags);
  }
}

TEST(ListLocalCustomObjects, EveryUnmanagedObjectFolderCarriesTheRequestedType) {
  SourceTree tree;
  for (std::string_view name : {"Account", "Invoice__c", "Rate__mdt", "ns__Widget__c"}) {
    const std::string folder = "objects/" + std::string(name) + "/";
    tree.write(folder + std::string(name) + ".object-meta.xml",
               metadata_document("CustomObject", "<label>" + std::string(name) + "</label>"));
  }
  tree.folder("objects/Foo");
  tree.write("objects/Bar/Other.object-meta.xml", metadata_document("CustomObject", ""));

  auto types = list_local_custom_objects(MetadataType::CustomMetadataType, tree.root());
  ASSERT_TRUE(types.has_value()) << invalid_custom_field_error(types.error());
  EXPECT_EQ(names_of(*types), (std::vector<std::string>{"Account", "Invoice__c", "Rate__mdt"}));
  for (const auto& snapshot : *types) {
    EXPECT_EQ(snapshot.key.type, MetadataType::CustomMetadataType);
  }
  // CustomMetadataType compares label, pluralLabel, description, visibility.
  EXPECT_EQ(types->front().values,
            (std::vector<AttributeValue>{TextAttribute{"Account"}, MissingAttribute{},
                                         MissingAttribute{}, MissingAttribute{}}));
  EXPECT_EQ(types->front().path, tree / "objects/Account/Account.object-meta.xml");

  auto objects = list_local_custom_objects(MetadataType::CustomObject, tree.root());
  ASSERT_TRUE(objects.has_value());
  EXPECT_EQ(objects->front().values.size(), 20u);
}

TEST(ListLocalCustomObjects, LinkedDocumentsAndFoldersAreLeftOutAndBadDocumentsFail) {
  SourceTree outside;
  const auto secret =
      outside.write("Secret.object-meta.xml", metadata_document("CustomObject", ""));
  SourceTree tree;
  tree.folder("objects/Linked__c");
  tree.link("objects/Linked__c/Linked__c.object-meta.xml", secret);
  tree.link("objects/Away__c", outside.root());
  auto objects = list_local_custom_objects(MetadataType::CustomObject, tree.root());
  ASSERT_TRUE(objects.has_value());
  EXPECT_TRUE(objects->empty());

  const auto event = tree.write("objects/Alert__e/Alert__e.object-meta.xml",
                                metadata_document("PlatformEvent", ""));
  auto events = list_local_custom_objects(MetadataType::PlatformEvent, tree.root());
  ASSERT_FALSE(events.has_value());
  EXPECT_EQ(events.error(),
            MetadataDocumentError::invalid(event, "root element must be CustomObject"));
}

} // namespace
} // namespace quillmark::documents
