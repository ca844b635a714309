// A written manifest imports as the selection it was written from, widened only where a member
// names more than was selected.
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

TEST(WrittenManifest, ImportsAsTheSelectionItWasWrittenFrom) {
  struct Case {
    std::string_view label;
    domain::SelectionMap selection;
    domain::SelectionMap imported;
  };
  const Case cases[] = {
      // The object's name is the only member that retrieves its fields, and it names the
      // object as well.
      {"fields of a custom metadata type and a platform event alone",
       {{MetadataType::CustomField, {"Account", "Alert__e", "Rate__mdt"}}},
       {{MetadataType::CustomField, {"Account", "Alert__e", "Rate__mdt"}},
        {MetadataType::CustomMetadataType, {"Rate__mdt"}},
        {MetadataType::PlatformEvent, {"Alert__e"}}}},
      {"the objects themselves beside their fields",
       {{MetadataType::CustomField, {"Alert__e", "Rate__mdt"}},
        {MetadataType::CustomMetadataType, {"Rate__mdt"}},
        {MetadataType::PlatformEvent, {"Alert__e"}}},
       {{MetadataType::CustomField, {"Alert__e", "Rate__mdt"}},
        {MetadataType::CustomMetadataType, {"Rate__mdt"}},
        {MetadataType::PlatformEvent, {"Alert__e"}}}},
      {"names with markup characters",
       {{MetadataType::ApexClass, {"A&B", "Lead"}},
        {MetadataType::Layout, {"Account-Account <Main> \"x\" 'y'"}}},
       {{MetadataType::ApexClass, {"A&B", "Lead"}},
        {MetadataType::Layout, {"Account-Account <Main> \"x\" 'y'"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string text = write_package_xml(c.selection, "65.0");
    const auto sections = parse_package_xml(text);
    ASSERT_TRUE(sections.has_value()) << sections.error();
    const ManifestSelection imported = resolve_manifest_sections(*sections);
    EXPECT_EQ(imported.selection, c.imported) << text;
    EXPECT_THAT(imported.whole_types, IsEmpty());
    EXPECT_THAT(imported.warnings, IsEmpty());
  }
}

// The CLI retrieves a custom field through its object and knows no field member without a field
// name: every object of the family, whatever its kind and whatever else is selected, lands in the
// one CustomObject section.
TEST(WrittenManifest, NamesLoneFieldSelectionsInTheCustomObjectSection) {
  const domain::SelectionMap selection{
      {MetadataType::CustomField, {"Account", "Alert__e", "Rate__mdt"}},
      {MetadataType::PlatformEvent, {"Alert__e"}},
  };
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
