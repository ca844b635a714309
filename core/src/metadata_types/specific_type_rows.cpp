// The descriptor rows of the thirteen specific metadata types.
#include <array>
#include <stdexcept>

#include "metadata_types/descriptor_tables.h"

namespace quillmark::metadata_types {
namespace {

// One catalogue entry: the tag, the type id matched by find_specific_type, and the static
// descriptor returned for the tag.
struct SpecificRow {
  MetadataTag tag;
  std::string_view name;
  TypeDescriptor descriptor;
};

using C = MetadataCategory;

// Shared by the ApexClass and ApexTrigger rows, so both compare the same two fields.
std::vector<ComparedField> apex_source_fields() {
  return {{"apiVersion", "API Version"}, {"status", "Status"}};
}

// Length, Precision and Scale pass a third value, true; the other entries leave it at its default.
std::vector<ComparedField> custom_field_fields() {
  return {
      {"type", "Type"},
      {"formula", "Formula"},
      {"defaultValue", "Default Value"},
      {"referenceTo", "Reference To"},
      {"length", "Length", true},
      {"precision", "Precision", true},
      {"scale", "Scale", true},
      {"label", "Label"},
  };
}

// Used only by the CustomObject row; CustomMetadataType and PlatformEvent list their own shorter
// field sets inline.
std::vector<ComparedField> custom_object_fields() {
  return {
      {"label", "Label"},
      {"pluralLabel", "Plural Label"},
      {"description", "Description"},
      {"sharingModel", "Sharing Model"},
      {"deploymentStatus", "Deployment Status"},
      {"enableHistory", "Enable History"},
      {"enableActivities", "Enable Activities"},
      {"enableReports", "Enable Reports"},
      {"enableFeeds", "Enable Feeds"},
      {"enableSearch", "Enable Search"},
      {"enableBulkApi", "Enable Bulk API"},
      {"enableSharing", "Enable Sharing"},
      {"enableStreamingApi", "Enable Streaming API"},
      {"enableLicensing", "Enable Licensing"},
      {"allowInChatterGroups", "Allow In Chatter Groups"},
      {"recordTypeTrackFeedHistory", "Record Type Track Feed History"},
      {"recordTypeTrackHistory", "Record Type Track History"},
      {"startsWith", "Starts With"},
      {"visibility", "Visibility"},
      {"customSettingsType", "Custom Settings Type"},
  };
}

// Row n is tag n.
std::array<SpecificRow, kSpecificTypeCount> build_specific_rows() {
  // CustomObject, CustomMetadataType and PlatformEvent all use ObjectFolder{"CustomObject"} and
  // the package.xml name "CustomObject", so they share one folder layout and one manifest section.
  // Their name rules keep them apart: "__mdt" and "__e" are excluded from CustomObject and
  // required by the other two. Descriptor members a row leaves out keep their defaults, so only
  // CustomObject sets selectable false, and only ProductBundle and ConstraintModel set deployable
  // false.
  return {{
      {MetadataTag::CustomField, "CustomField",
       TypeDescriptor{
           .name_rule = Any{},
           .path_template = FieldUnderObject{"CustomField"},
           .listing_kind = ObjectCatalogue{},
           .package_xml_name = "CustomField",
           .compared_fields = custom_field_fields(),
           .plural_label = "Custom Fields",
           .singular_label = "Custom Field",
           .parent_type = "CustomObject",
           .group_label = "Objects & Custom Fields",
           .category = C::Core,
       }},
      {MetadataTag::CustomObject, "CustomObject",
       TypeDescriptor{
           .name_rule = ExcludedSuffixes{{"__mdt", "__e"}},
           .path_template = ObjectFolder{"CustomObject"},
           .listing_kind = ObjectCatalogue{},
           .package_xml_name = "CustomObject",
           .compared_fields = custom_object_fields(),
           .plural_label = "Custom Objects",
           .singular_label = "Custom Object",
           .selectable = false,
           .category = C::Core,
       }},
      {MetadataTag::CustomMetadataType, "CustomMetadataType",
       TypeDescriptor{
           .name_rule = RequiredSuffix{"__mdt"},
           .path_template = ObjectFolder{"CustomObject"},
           .listing_kind = ObjectCatalogue{},
           .package_xml_name = "CustomObject",
           .compared_fields = {{"label", "Label"},
                               {"pluralLabel", "Plural Label"},
                               {"description", "Description"},
                               {"visibility", "Visibility"}},
           .plural_label = "Custom Metadata Types",
           .singular_label = "Custom Metadata Type",
           .category = C::Core,
       }},
      {MetadataTag::PlatformEvent, "PlatformEvent",
       TypeDescriptor{
           .name_rule = RequiredSuffix{"__e"},
           .path_template = ObjectFolder{"CustomObject"},
           .listing_kind = ObjectCatalogue{},
           .package_xml_name = "CustomObject",
           .compared_fields = {{"label", "Label"},
                               {"pluralLabel", "Plural Label"},
                               {"description", "Description"},
                               {"deploymentStatus", "Deployment Status"},
                               {"eventType", "Event Type"},
                               {"publishBehavior", "Publish Behavior"}},
           .plural_label = "Platform Events",
           .singular_label = "Platform Event",
           .category = C::Core,
       }},
      {MetadataTag::ApexClass, "ApexClass",
       TypeDescriptor{
           .name_rule = Any{},
           .path_template = SourceWithMeta{"classes", "cls", "ApexClass"},
           .listing_kind = MetadataList{"ApexClass"},
           .package_xml_name = "ApexClass",
           .compared_fields = apex_source_fields(),
           .plural_label = "Apex Classes",
           .singular_label = "Apex Class",
           .opens_test_screen = true,
           .category = C::Core,
       }},
      {MetadataTag::ApexTrigger, "ApexTrigger",
       TypeDescriptor{
           .name_rule = Any{},
           .path_template = SourceWithMeta{"triggers", "trigger", "ApexTrigger"},
           .listing_kind = MetadataList{"ApexTrigger"},
           .package_xml_name = "ApexTrigger",
           .compared_fields = apex_source_fields(),
           .plural_label = "Apex Triggers",
           .singular_label = "Apex Trigger",
           .opens_test_screen = true,
           .category = C::Core,
       }},
      {MetadataTag::LightningComponentBundle, "LightningComponentBundle",
       TypeDescriptor{
           .name_rule = Any{},
           .path_template = BundleFolder{"lwc"},
           .listing_kind = MetadataList{"LightningComponentBundle"},
           .package_xml_name = "LightningComponentBundle",
           .plural_label = "Lightning Web Components",
           .singular_label = "Lightning Web Component",
           .category = C::Core,
       }},
      {MetadataTag::AuraDefinitionBundle, "AuraDefinitionBundle",
       TypeDescriptor{
           .name_rule = Any{},
           .path_template = BundleFolder{"aura"},
           .listing_kind = MetadataList{"AuraDefinitionBundle"},
           .package_xml_name = "AuraDefinitionBundle",
           .plural_label = "Aura Components",
           .singular_label = "Aura Component",
           .category = C::Core,
       }},
      {MetadataTag::ApexPage, "ApexPage",
       TypeDescriptor{
           .name_rule = Any{},
           .path_template = SourceWithMeta{"pages", "page", "ApexPage"},
           .listing_kind = MetadataList{"ApexPage"},
           .package_xml_name = "ApexPage",
           .compared_fields = {{"apiVersion", "API Version"}, {"label", "Label"}},
           .plural_label = "Visualforce Pages",
           .singular_label = "Visualforce Page",
           .category = C::Core,
       }},
      {MetadataTag::Layout, "Layout",
       TypeDescriptor{
           .name_rule = Any{},
           .path_template = LayoutFile{"Layout"},
           .listing_kind = MetadataList{"Layout"},
           .package_xml_name = "Layout",
           .plural_label = "Page Layouts",
           .singular_label = "Page Layout",
           .compares_whole_document = true,
           .category = C::Core,
       }},
      {MetadataTag::Flow, "Flow",
       TypeDescriptor{
           .name_rule = Any{},
           .path_template = FlowFile{"Flow"},
           .listing_kind = MetadataList{"Flow"},
           .package_xml_name = "Flow",
           .compared_fields = {{"label", "Label"},
                               {"status", "Status"},
                               {"apiVersion", "API Version"},
                               {"processType", "Process Type"}},
           .plural_label = "Flows",
           .singular_label = "Flow",
           .opens_test_screen = true,
           .compares_whole_document = true,
           .category = C::Core,
       }},
      {MetadataTag::ProductBundle, "ProductBundle",
       TypeDescriptor{
           .name_rule = Any{},
           .path_template = Flat{"productBundles", "productBundle", "ProductBundle"},
           .listing_kind = Records{RecordSource::ProductBundles},
           .package_xml_name = "ProductBundle",
           .plural_label = "Product Bundles",
           .singular_label = "Product Bundle",
           .deployable = false,
           .compares_whole_document = true,
           .category = C::RevenueCloud,
       }},
      {MetadataTag::ConstraintModel, "ConstraintModel",
       TypeDescriptor{
           .name_rule = Any{},
           .path_template = Flat{"constraintModels", "constraintModel", "ConstraintModel"},
           .listing_kind = Records{RecordSource::ConstraintModels},
           .package_xml_name = "ConstraintModel",
           .plural_label = "Constraint Models",
           .singular_label = "Constraint Model",
           .deployable = false,
           .compares_whole_document = true,
           .category = C::RevenueCloud,
       }},
  }};
}

// The lambda runs once, under the language's guarded static initialisation, and its result is
// never modified.
const std::array<SpecificRow, kSpecificTypeCount>& specific_rows() {
  // Built once on first use (thread-safe static initialisation) and read-only afterwards.
  static const std::array<SpecificRow, kSpecificTypeCount> rows = [] {
    auto built = build_specific_rows();
    // Confirms that row i holds tag i, which row_of's direct indexing depends on. A misplaced row
    // makes the first call throw std::logic_error; because the initialisation did not complete,
    // the next call tries it again and throws again.
    for (std::size_t i = 0; i < built.size(); ++i) {
      if (static_cast<std::size_t>(built[i].tag) != i) {
        throw std::logic_error("specific type rows must follow tag order");
      }
    }
    return built;
  }();
  return rows;
}

// Any tag whose number is not below kSpecificTypeCount throws instead of indexing past the array;
// the catalogue sends Generic and DataRecord tags to other tables before reaching this.
const SpecificRow& row_of(MetadataTag tag) {
  const auto number = static_cast<std::size_t>(tag);
  if (number >= kSpecificTypeCount) {
    throw std::logic_error("not a specific metadata type tag");
  }
  return specific_rows()[number];
}

} // namespace

// Throws std::logic_error for a tag outside the specific rows, through row_of.
std::string_view specific_type_name(MetadataTag tag) {
  return row_of(tag).name;
}

// The reference stays valid for the program's lifetime, because the rows are a function-local
// static.
const TypeDescriptor& specific_type_descriptor(MetadataTag tag) {
  return row_of(tag).descriptor;
}

// A linear, exact, case-sensitive scan in tag order; the first row whose name matches wins.
std::optional<MetadataTag> find_specific_type(std::string_view name) {
  for (const SpecificRow& row : specific_rows()) {
    if (row.name == name) {
      return row.tag;
    }
  }
  return std::nullopt;
}

} // namespace quillmark::metadata_types
