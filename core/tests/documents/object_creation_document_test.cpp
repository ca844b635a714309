// The creation document of object-like components: which properties it carries, the nameField
// block it copies, and the sentences of the components it cannot create.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents/object_creation_document.h"
#include "fixture_text.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::documents {
namespace {

using domain::AttributeValue;
using domain::MissingAttribute;
using domain::NumberAttribute;
using domain::TextAttribute;
using metadata_types::MetadataType;
using testing::fixture_text;

// Every expected document begins with this declaration and CustomObject start tag, for platform
// events and custom metadata types as well.
constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<CustomObject xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n";

// The nameField block the Invoice fixture is expected to hold, indented four spaces as it must
// appear in the written document.
constexpr std::string_view kInvoiceNameField = "    <nameField>\n"
                                               "        <displayFormat>INV-{0000}</displayFormat>\n"
                                               "        <label>Invoice Number</label>\n"
                                               "        <type>AutoNumber</type>\n"
                                               "    </nameField>\n";

AttributeValue text(std::string_view value) {
  return TextAttribute{std::string(value)};
}

// The values of a custom object in the descriptor's order: label, pluralLabel, description,
// sharingModel, deploymentStatus, then the flags, startsWith, visibility, customSettingsType.
std::vector<AttributeValue> custom_object_values(std::string_view settings_type) {
  // Twenty slots start missing, so indices 5 to 17 (the flags and startsWith) are never written.
  // Slot 4 holds only spaces, so deploymentStatus is dropped as blank.
  std::vector<AttributeValue> values(20, MissingAttribute{});
  values[0] = text("Invoice");
  values[1] = text("Invoices");
  // The outer spaces must survive and the &, < and > must be escaped in the output.
  values[2] = text(" R&D <team> ");
  values[3] = text("ReadWrite");
  values[4] = text("   ");
  values[18] = text("Public");
  values[19] = text(settings_type);
  return values;
}

// Builds a snapshot with an empty path, no body, no bundle files and not required, so only the
// type, name, values and metadata matter to the writer.
domain::ComponentSnapshot snapshot(MetadataType type, std::string_view name,
                                   std::vector<AttributeValue> values, std::string metadata) {
  return domain::ComponentSnapshot{.key = {type, std::string(name)},
                                   .values = std::move(values),
                                   .path = {},
                                   .metadata = std::move(metadata),
                                   .body = std::nullopt,
                                   .bundle_files = {},
                                   .required = false};
}

// Joins the head, the property lines and the closing tag of the named root, followed by a newline.
std::string document(std::string_view head, std::string_view lines, std::string_view root) {
  return std::string(head) + std::string(lines) + "</" + std::string(root) + ">\n";
}

// Expected output: label, pluralLabel, description, sharingModel and visibility. The blank
// deploymentStatus and blank customSettingsType are dropped, and the fixture's top-level nameField
// is copied after the properties.
TEST(ObjectCreationDocument, WritesPresentValuesAndTheTopLevelNameField) {
  const auto& descriptor = metadata_types::type_descriptor(MetadataType::CustomObject);
  // A blank customSettingsType does not make a custom setting.
  const auto component =
      snapshot(MetadataType::CustomObject, "Invoice__c", custom_object_values(" "),
               fixture_text("object_creation_invoice.xml"));
  auto written = write_object_creation_document(descriptor, component);
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(*written, document(kHead,
                               "    <label>Invoice</label>\n"
                               "    <pluralLabel>Invoices</pluralLabel>\n"
                               "    <description> R&amp;D &lt;team&gt; </description>\n"
                               "    <sharingModel>ReadWrite</sharingModel>\n"
                               "    <visibility>Public</visibility>\n" +
                                   std::string(kInvoiceNameField),
                               "CustomObject"));
}

// With List or Hierarchy, only label, description, visibility and customSettingsType are written.
// pluralLabel and sharingModel are dropped, and no nameField is copied even though the fixture
// holds one.
TEST(ObjectCreationDocument, CustomSettingsKeepFourPropertiesAndNoNameField) {
  const auto& descriptor = metadata_types::type_descriptor(MetadataType::CustomObject);
  for (const std::string_view settings_type : {"List", "Hierarchy"}) {
    SCOPED_TRACE(settings_type);
    const auto component =
        snapshot(MetadataType::CustomObject, "Setting__c", custom_object_values(settings_type),
                 fixture_text("object_creation_invoice.xml"));
    EXPECT_EQ(write_object_creation_document(descriptor, component),
              document(kHead,
                       "    <label>Invoice</label>\n"
                       "    <description> R&amp;D &lt;team&gt; </description>\n"
                       "    <visibility>Public</visibility>\n"
                       "    <customSettingsType>" +
                           std::string(settings_type) + "</customSettingsType>\n",
                       "CustomObject"));
  }
}

// For a platform event, the missing third value (description) is skipped, and the remaining five
// present values each give one line.
TEST(ObjectCreationDocument, OtherObjectFormsNeedNoNameField) {
  struct Case {
    MetadataType type;
    std::vector<AttributeValue> values;
    std::string_view lines;
  };
  const Case cases[] = {
      {MetadataType::PlatformEvent,
       {text("Alert"), text("Alerts"), MissingAttribute{}, text("Deployed"), text("HighVolume"),
        text("PublishAfterCommit")},
       "    <label>Alert</label>\n    <pluralLabel>Alerts</pluralLabel>\n"
       "    <deploymentStatus>Deployed</deploymentStatus>\n    <eventType>HighVolume</eventType>\n"
       "    <publishBehavior>PublishAfterCommit</publishBehavior>\n"},
      // A shorter list stops the walk; a longer one is cut to the compared fields.
      {MetadataType::CustomMetadataType, {text("Rate")}, "    <label>Rate</label>\n"},
      {MetadataType::CustomMetadataType,
       {text("Rate"), text("Rates"), text("d"), text("Public"), text("extra"), text("more")},
       "    <label>Rate</label>\n    <pluralLabel>Rates</pluralLabel>\n"
       "    <description>d</description>\n    <visibility>Public</visibility>\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.lines);
    // Empty source metadata is enough here, because these forms never look for a nameField.
    const auto component = snapshot(test.type, "X", test.values, "");
    EXPECT_EQ(write_object_creation_document(metadata_types::type_descriptor(test.type), component),
              document(kHead, test.lines, "CustomObject"));
  }
}

// A self-closing nameField, with the two spaces before "/>" preserved, is copied character for
// character.
TEST(ObjectCreationDocument, CopiesAnEmptyElementNameFieldAsItStands) {
  const auto component = snapshot(
      MetadataType::CustomObject, "A__c", {text("A")},
      R"(<CustomObject xmlns="http://soap.sforce.com/2006/04/metadata"><nameField  /></CustomObject>)");
  EXPECT_EQ(write_object_creation_document(
                metadata_types::type_descriptor(MetadataType::CustomObject), component),
            document(kHead, "    <label>A</label>\n    <nameField  />\n", "CustomObject"));
}

// The bundle fails because its form has no XML document. The CustomObject cases fail whenever no
// nameField is found directly under a root in the metadata namespace: nested under fields, root
// without that namespace, markup broken before it, or empty text.
TEST(ObjectCreationDocument, RefusesWhatItCannotCreate) {
  struct Case {
    MetadataType type;
    std::string metadata;
    std::string_view failure;
  };
  const Case cases[] = {
      {MetadataType::LightningComponentBundle, "",
       "Cannot create LightningComponentBundle 'A__c': its metadata form has no XML document."},
      {MetadataType::CustomObject,
       R"(<CustomObject xmlns="http://soap.sforce.com/2006/04/metadata"><fields>)"
       "<nameField/></fields></CustomObject>",
       "Cannot create CustomObject 'A__c': its source metadata has no nameField element."},
      {MetadataType::CustomObject, "<CustomObject><nameField/></CustomObject>",
       "Cannot create CustomObject 'A__c': its source metadata has no nameField element."},
      {MetadataType::CustomObject,
       R"(<CustomObject xmlns="http://soap.sforce.com/2006/04/metadata"><a></b><nameField/>)",
       "Cannot create CustomObject 'A__c': its source metadata has no nameField element."},
      {MetadataType::CustomObject, "",
       "Cannot create CustomObject 'A__c': its source metadata has no nameField element."},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.metadata);
    // No values are given, so each failure must come from the form or the source metadata, not the
    // properties.
    const auto component = snapshot(test.type, "A__c", {}, test.metadata);
    auto written =
        write_object_creation_document(metadata_types::type_descriptor(test.type), component);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), test.failure);
  }
}

// Missing values and null numbers give nothing. Numbers print in decimal, including 0 and -42.
// Text that is empty or only whitespace gives nothing, counting the no-break space U+00A0 and the
// ideographic space U+3000. Other text is kept with its outer spaces.
TEST(ObjectCreationValue, RendersPresentNonBlankValues) {
  struct Case {
    AttributeValue value;
    std::optional<std::string> rendered;
  };
  const Case cases[] = {
      {MissingAttribute{}, std::nullopt},
      {NumberAttribute{std::nullopt}, std::nullopt},
      {NumberAttribute{-42}, "-42"},
      {NumberAttribute{0}, "0"},
      {text(""), std::nullopt},
      {text(" \t\u00A0\u3000"), std::nullopt},
      {text(" a "), " a "},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(read_object_creation_value(test.value), test.rendered);
  }
}

} // namespace
} // namespace quillmark::documents
