// An exported manifest imports as the selection it was written from.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "manifests/manifest_reader.h"
#include "manifests/manifest_selection.h"
#include "manifests/manifest_writer.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::manifests {
namespace {

using metadata_types::MetadataType;
using ::testing::IsEmpty;

TEST(ExportedManifest, ImportsAsTheSelectionItWasWrittenFrom) {
  struct Case {
    std::string_view label;
    domain::SelectionMap selection;
  };
  const Case cases[] = {
      {"fields of a custom metadata type and a platform event alone",
       {{MetadataType::CustomField, {"Account", "Alert__e", "Rate__mdt"}}}},
      {"the objects themselves beside their fields",
       {{MetadataType::CustomField, {"Alert__e", "Rate__mdt"}},
        {MetadataType::CustomMetadataType, {"Rate__mdt"}},
        {MetadataType::PlatformEvent, {"Alert__e"}}}},
      {"fields of one custom metadata type, another selected with its fields",
       {{MetadataType::CustomField, {"Other__mdt", "Rate__mdt"}},
        {MetadataType::CustomMetadataType, {"Rate__mdt"}}}},
      {"names with blanks at their ends and markup characters",
       {{MetadataType::ApexClass, {" Lead", "Lead ", "A&B"}},
        {MetadataType::Layout, {"Account-Account <Main> \"x\" 'y'"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string text = write_exported_package_xml(c.selection, "65.0");
    const auto sections = parse_package_xml(text);
    ASSERT_TRUE(sections.has_value()) << sections.error();
    const ManifestSelection imported = resolve_manifest_sections(*sections);
    EXPECT_EQ(imported.selection, c.selection) << text;
    EXPECT_THAT(imported.whole_types, IsEmpty());
    EXPECT_THAT(imported.warnings, IsEmpty());
  }
}

// The retrieval manifest keeps every object in the CustomObject section: the CLI retrieves a
// custom field through its object, and knows no field member without a field name.
TEST(ExportedManifest, NamesLoneFieldSelectionsInACustomFieldSection) {
  const domain::SelectionMap selection{
      {MetadataType::CustomField, {"Account", "Alert__e", "Rate__mdt"}},
      {MetadataType::PlatformEvent, {"Alert__e"}},
  };
  EXPECT_EQ(write_exported_package_xml(selection, "65.0"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<Package xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n"
            "    <types>\n"
            "        <members>Rate__mdt</members>\n"
            "        <name>CustomField</name>\n"
            "    </types>\n"
            "    <types>\n"
            "        <members>Account</members>\n"
            "        <members>Alert__e</members>\n"
            "        <name>CustomObject</name>\n"
            "    </types>\n"
            "    <version>65.0</version>\n"
            "</Package>\n");
  EXPECT_EQ(write_package_xml(selection, "65.0"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<Package xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n"
            "    <types>\n"
            "        <members>Account</members>\n"
            "        <members>Alert__e</members>\n"
            "        <members>Rate__mdt</members>\n"
            "        <name>CustomObject</name>\n"
            "    </types>\n"
            "    <version>65.0</version>\n"
            "</Package>\n");
}

} // namespace
} // namespace quillmark::manifests
