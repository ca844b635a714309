// Lookups and accessors over the specific, generic and data registry tables.
#include "metadata_types/type_catalogue.h"

#include <stdexcept>
#include <utility>

#include "metadata_types/data_registry.h"
#include "metadata_types/descriptor_tables.h"

namespace quillmark::metadata_types {
namespace {

// The specific types whose Metadata API name is their own; the rest are never named in a
// manifest under their type id.
constexpr std::array kManifestNamedSpecificTypes{
    MetadataType::CustomField,
    MetadataType::CustomObject,
    MetadataType::ApexClass,
    MetadataType::ApexTrigger,
    MetadataType::ApexPage,
    MetadataType::Layout,
    MetadataType::Flow,
    MetadataType::AuraDefinitionBundle,
    MetadataType::LightningComponentBundle,
};

// The thirteen specific types come first, in tag order, so kCatalogue[tag] is that tag's type. The
// pack expansion then appends one generic type for each index from 0 to kGenericTypeCount - 1.
template <std::size_t... GenericIndex>
constexpr std::array<MetadataType, kCatalogueTypeCount>
make_catalogue(std::index_sequence<GenericIndex...>) {
  return {{
      MetadataType::CustomField,
      MetadataType::CustomObject,
      MetadataType::CustomMetadataType,
      MetadataType::PlatformEvent,
      MetadataType::ApexClass,
      MetadataType::ApexTrigger,
      MetadataType::LightningComponentBundle,
      MetadataType::AuraDefinitionBundle,
      MetadataType::ApexPage,
      MetadataType::Layout,
      MetadataType::Flow,
      MetadataType::ProductBundle,
      MetadataType::ConstraintModel,
      MetadataType::generic(GenericIndex)...,
  }};
}

// Built at compile time, so all_metadata_types returns a span over constant storage.
constexpr std::array<MetadataType, kCatalogueTypeCount> kCatalogue =
    make_catalogue(std::make_index_sequence<kGenericTypeCount>{});

// A DataRecord type throws with kDataRecordHasNoDescriptor. A generic type is looked up by its
// index, and every other tag goes to the specific table, which throws for tags it does not hold.
const TypeDescriptor& descriptor_or_throw(MetadataType type) {
  switch (type.tag()) {
  case MetadataTag::Generic:
    return generic_type_descriptor(type.index());
  case MetadataTag::DataRecord:
    throw std::logic_error(kDataRecordHasNoDescriptor);
  default:
    return specific_type_descriptor(type.tag());
  }
}

} // namespace

// The tables are searched as specific, then generic, then data record, so a name found in more
// than one resolves to the earliest table.
std::optional<MetadataType> metadata_type_from_name(std::string_view name) {
  if (const auto tag = find_specific_type(name)) {
    // Valid because make_catalogue places the specific types at their tag positions.
    return kCatalogue[static_cast<std::size_t>(*tag)];
  }
  if (const auto index = find_generic_type(name)) {
    return MetadataType::generic(*index);
  }
  if (const auto index = metadata_types::find_data_record_type(name)) {
    return MetadataType::data_record(*index);
  }
  return std::nullopt;
}

std::optional<MetadataType> parse_metadata_type_id(std::string_view id) {
  return metadata_type_from_name(id);
}

// Only the nine listed specific types are matched, so a "CustomObject" section resolves to
// CustomObject, and ProductBundle and ConstraintModel are never returned.
std::optional<MetadataType> metadata_type_from_manifest_name(std::string_view name) {
  for (const MetadataType type : kManifestNamedSpecificTypes) {
    if (specific_type_name(type.tag()) == name) {
      return type;
    }
  }
  // Every generic row's package.xml name is its type name.
  if (const auto index = find_generic_type(name)) {
    return MetadataType::generic(*index);
  }
  return std::nullopt;
}

// Each tag reads its own table: a DataRecord type gives its registry row's object API name instead
// of throwing.
std::string_view metadata_type_name(MetadataType type) {
  switch (type.tag()) {
  case MetadataTag::Generic:
    return generic_type_name(type.index());
  case MetadataTag::DataRecord:
    return metadata_types::data_registry_entry(type.index()).object_api_name;
  default:
    return specific_type_name(type.tag());
  }
}

const TypeDescriptor& type_descriptor(MetadataType type) {
  return descriptor_or_throw(type);
}

// DataRecord types return true before the descriptor lookup, which would throw for them.
bool is_selectable_type(MetadataType type) {
  return type.is_data_record() || descriptor_or_throw(type).selectable;
}

bool opens_test_screen(MetadataType type) {
  return descriptor_or_throw(type).opens_test_screen;
}

// DataRecord types are answered before the descriptor lookup, which would throw for them.
MetadataCategory metadata_category(MetadataType type) {
  return type.is_data_record() ? MetadataCategory::RevenueCloud
                               : descriptor_or_throw(type).category;
}

// DataRecord types take their registry row's plural label; other types use the group label when it
// is set, which among the specific rows only CustomField sets.
std::string_view metadata_group_label(MetadataType type) {
  if (type.is_data_record()) {
    return metadata_types::data_registry_entry(type.index()).plural_label;
  }
  const TypeDescriptor& descriptor = descriptor_or_throw(type);
  return descriptor.group_label ? *descriptor.group_label : descriptor.plural_label;
}

std::span<const MetadataType, kCatalogueTypeCount> all_metadata_types() {
  return kCatalogue;
}

// Throws std::logic_error for a DataRecord type, like the two checks below.
bool is_object_type(MetadataType type) {
  return std::holds_alternative<ObjectFolder>(descriptor_or_throw(type).path_template);
}

bool is_object_child_type(MetadataType type) {
  const PathTemplate& path_template = descriptor_or_throw(type).path_template;
  return std::holds_alternative<FieldUnderObject>(path_template) ||
         std::holds_alternative<ObjectChild>(path_template);
}

bool is_container_type(MetadataType type) {
  return std::holds_alternative<ContainerChild>(descriptor_or_throw(type).path_template);
}

// The section is keyed by package_xml_name, not by the type id, and starts with no members.
ManifestTypeSection new_manifest_type_section(MetadataType type) {
  return ManifestTypeSection{.name = descriptor_or_throw(type).package_xml_name, .members = {}};
}

} // namespace quillmark::metadata_types
