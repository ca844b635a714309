// The package.xml writer: whole manifests byte for byte.
#include <string>

#include <gtest/gtest.h>

#include "domain/api_version.h"
#include "manifests/manifest_writer.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::manifests {
namespace {

using metadata_types::MetadataType;

// CustomField, CustomObject, CustomMetadataType and PlatformEvent members merge into one
// CustomObject section, where Invoice__c appears once. Sections are ordered by type name and
// members by byte value, so "A", "B" then "b". The same name under another type, Invoice__c under
// CustomTab, stays in its own section.
TEST(WritePackageXml, MergesTheObjectFamilyIntoOneSection) {
  const domain::SelectionMap selection{
      {MetadataType::CustomField, {"Account", "Invoice__c"}},
      {MetadataType::CustomObject, {"Invoice__c", "Zeta__c"}},
      {MetadataType::CustomMetadataType, {"Setting__mdt"}},
      {MetadataType::PlatformEvent, {"Alert__e"}},
      {MetadataType::ApexClass, {"b", "B", "A"}},
      {*metadata_types::metadata_type_from_name("CustomTab"), {"Invoice__c"}},
  };
  EXPECT_EQ(write_package_xml(selection, "65.0"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<Package xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n"
            "    <types>\n"
            "        <members>A</members>\n"
            "        <members>B</members>\n"
            "        <members>b</members>\n"
            "        <name>ApexClass</name>\n"
            "    </types>\n"
            "    <types>\n"
            "        <members>Account</members>\n"
            "        <members>Alert__e</members>\n"
            "        <members>Invoice__c</members>\n"
            "        <members>Setting__mdt</members>\n"
            "        <members>Zeta__c</members>\n"
            "        <name>CustomObject</name>\n"
            "    </types>\n"
            "    <types>\n"
            "        <members>Invoice__c</members>\n"
            "        <name>CustomTab</name>\n"
            "    </types>\n"
            "    <version>65.0</version>\n"
            "</Package>\n");
}

// All five markup characters are escaped in members. The version is escaped but not checked, so
// "6&5" is written.
TEST(WritePackageXml, EscapesMembersAndVersion) {
  const domain::SelectionMap selection{{MetadataType::Layout, {"A&B-<Main> \"x\" 'y'"}}};
  EXPECT_EQ(write_package_xml(selection, "6&5"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<Package xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n"
            "    <types>\n"
            "        <members>A&amp;B-&lt;Main&gt; &quot;x&quot; &apos;y&apos;</members>\n"
            "        <name>Layout</name>\n"
            "    </types>\n"
            "    <version>6&amp;5</version>\n"
            "</Package>\n");
}

// With nothing selected no types section is written; only the declaration, root, version and end
// tag remain.
TEST(WritePackageXml, EmptySelectionGivesFourLines) {
  EXPECT_EQ(write_package_xml({}, "65.0"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<Package xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n"
            "    <version>65.0</version>\n"
            "</Package>\n");
}

// FullMatch must cover the whole string, so a leading blank or a trailing line feed fails. "0.10"
// passes because only the shape is checked: digits with at most one dotted part of digits.
TEST(ApiVersionPattern, AcceptsMajorAndMajorMinorOnly) {
  struct Case {
    std::string_view version;
    bool matches;
  };
  const Case cases[] = {
      {"65", true},  {"65.0", true},    {"0.10", true}, {"", false},    {"65.", false},
      {".5", false}, {"65.0.1", false}, {"v65", false}, {" 65", false}, {"65\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(RE2::FullMatch(c.version, domain::api_version_pattern()), c.matches);
  }
}

} // namespace
} // namespace quillmark::manifests
