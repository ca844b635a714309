// The catalogue of metadata types: lookups by type id and by package.xml name, the catalogue
// order, and the accessors of a type's descriptor or data registry row.
//
// Everything here reads static tables: no I/O, no locks, safe from every thread. A `DataRecord`
// type has no descriptor; the accessors that need one treat it as a programming fault
// (std::logic_error), so callers test for `DataRecord` first.
#pragma once

#include <array>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "metadata_types/metadata_category.h"
#include "metadata_types/metadata_type.h"
#include "metadata_types/type_descriptor.h"

namespace quillmark::metadata_types {

inline constexpr const char* kDataRecordHasNoDescriptor =
    "MetadataType::DataRecord has no TypeDescriptor; see metadata_types::data_registry";

// By type id: a specific name, a generic type name or a Revenue Cloud object API name; exact
// and case-sensitive.
std::optional<MetadataType> metadata_type_from_name(std::string_view name);

// The same lookup, for request decoding.
std::optional<MetadataType> parse_metadata_type_id(std::string_view id);

// By the <name> of a package.xml types section. Never gives `CustomMetadataType` or
// `PlatformEvent` (their members sit in the "CustomObject" section), nor the record-built
// types.
std::optional<MetadataType> metadata_type_from_manifest_name(std::string_view name);

// The type id; defined for every type.
std::string_view metadata_type_name(MetadataType type);

// The static descriptor of a specific or generic type.
const TypeDescriptor& type_descriptor(MetadataType type);

// True for every DataRecord type.
bool is_selectable_type(MetadataType type);

// True for ApexClass, ApexTrigger and Flow. Needs a descriptor.
bool opens_test_screen(MetadataType type);

// RevenueCloud for every DataRecord type.
MetadataCategory metadata_category(MetadataType type);

// The group label when the descriptor has one, else its plural label; the registry row's
// plural label for a DataRecord type.
std::string_view metadata_group_label(MetadataType type);

// The thirteen specific types in tag order, then the generic types in byte order of their
// names. The client's catalogue continues with the DataRecord types.
inline constexpr std::size_t kCatalogueTypeCount = kSpecificTypeCount + kGenericTypeCount;
std::span<const MetadataType, kCatalogueTypeCount> all_metadata_types();

// The path template is ObjectFolder (CustomObject, CustomMetadataType, PlatformEvent).
bool is_object_type(MetadataType type);

// The components live inside an object's folder: FieldUnderObject or ObjectChild.
bool is_object_child_type(MetadataType type);

// The components are children of a container document (ContainerChild).
bool is_container_type(MetadataType type);

// One <types> section of a package.xml manifest. Members are kept in byte order.
struct ManifestTypeSection {
  std::string name;
  std::set<std::string> members;

  friend bool operator==(const ManifestTypeSection&, const ManifestTypeSection&) = default;
};

// The empty section that a component of the type joins, keyed by the descriptor's package.xml
// name, so CustomObject, CustomMetadataType and PlatformEvent members share one section.
ManifestTypeSection new_manifest_type_section(MetadataType type);

} // namespace quillmark::metadata_types
