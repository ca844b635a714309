// Manifest sections to types: the object family's own rules, fixed specific types, generic types.
#include "manifests/manifest_selection.h"

#include <array>
#include <optional>

#include <fmt/format.h>

#include "cli/catalogs/metadata_catalog.h"
#include "metadata_types/name_rules.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::manifests {
namespace {

using metadata_types::MetadataType;

// The wildcard selects a whole type, and the whole trimmed member must equal it, so a member such
// as "Acc*" is treated as an ordinary name.
constexpr std::string_view kWildcard = "*";

// Sections named after these specific types take their members as they are.
constexpr std::array kSectionSpecificTypes{
    MetadataType::Flow,
    MetadataType::Layout,
    MetadataType::ApexPage,
    MetadataType::ApexClass,
    MetadataType::ApexTrigger,
    MetadataType::ProductBundle,
    MetadataType::ConstraintModel,
    MetadataType::AuraDefinitionBundle,
    MetadataType::LightningComponentBundle,
};

// The specific types are matched by their own type name first; any other section name goes to the
// catalogue's manifest-name lookup, and an empty result there means the section is unsupported.
std::optional<MetadataType> section_type(std::string_view name) {
  for (const MetadataType type : kSectionSpecificTypes) {
    if (metadata_types::metadata_type_name(type) == name) {
      return type;
    }
  }
  return metadata_types::metadata_type_from_manifest_name(name);
}

// Where a namespace prefix shows in a name depends on how the type builds its names.
bool is_namespaced_member_of(MetadataType type, std::string_view member) {
  // Layout names are tested with the catalog's component-name rule rather than the
  // double-underscore rule used for the other specific types.
  if (type == MetadataType::Layout) {
    return cli::catalogs::is_namespaced_component_name(member);
  }
  if (!type.is_generic()) {
    return metadata_types::contains_double_underscore(member);
  }
  // Generic types whose path template is an ObjectChild are tested as child members; every other
  // generic type is tested as a plain name.
  if (std::holds_alternative<metadata_types::ObjectChild>(
          metadata_types::type_descriptor(type).path_template)) {
    return metadata_types::is_namespaced_member(member);
  }
  return metadata_types::is_namespaced_name(member);
}

// One resolver gathers the results of all sections in order, so the warnings follow section order
// and then member order; take moves the result out, so it is meant to be called once at the end.
class SectionResolver {
 public:
  void resolve(const ManifestSection& section);
  ManifestSelection take() { return std::move(result_); }

 private:
  void add_custom_field_member(const std::string& member);
  void add_custom_object_member(const std::string& member);
  void add_typed_member(MetadataType type, const std::string& member);
  void add(MetadataType type, std::string_view name) { result_.selection[type].emplace(name); }
  void warn_namespaced(std::string_view member) {
    result_.warnings.push_back(fmt::format("Member '{}' is namespaced and was skipped.", member));
  }

  ManifestSelection result_;
};

void SectionResolver::resolve(const ManifestSection& section) {
  // CustomField and CustomObject are handled before section_type is consulted, so they never reach
  // the catalogue lookup and never raise the "not supported" warning.
  if (section.name == "CustomField") {
    for (const std::string& member : section.members) {
      add_custom_field_member(member);
    }
    return;
  }
  if (section.name == "CustomObject") {
    for (const std::string& member : section.members) {
      add_custom_object_member(member);
    }
    return;
  }
  const std::optional<MetadataType> type = section_type(section.name);
  if (!type) {
    result_.warnings.push_back(
        fmt::format("Manifest type '{}' is not supported and was skipped.", section.name));
    return;
  }
  for (const std::string& member : section.members) {
    add_typed_member(*type, member);
  }
}

// The CustomField selection holds objects: a field member selects the fields of its object.
void SectionResolver::add_custom_field_member(const std::string& member) {
  if (member == kWildcard) {
    result_.whole_types.insert(MetadataType::CustomField);
    return;
  }
  // A member without a dot is added as an object name as it stands; for example
  // "Account.Rating__c" splits into object "Account" and field "Rating__c".
  const auto parts = metadata_types::split_dotted_name(member);
  if (!parts) {
    add(MetadataType::CustomField, member);
    return;
  }
  const auto [object, field] = *parts;
  // Only the field part is tested for a namespace; a namespaced field skips the whole member, so
  // its object is not added through it.
  if (metadata_types::is_namespaced_custom_name(field)) {
    warn_namespaced(member);
    return;
  }
  add(MetadataType::CustomField, object);
  result_.warnings.push_back(
      fmt::format("Field member '{}' was widened to object '{}'.", member, object));
}

// Every object's fields are selectable; custom metadata types and platform events are also
// selected as objects of their own kind.
void SectionResolver::add_custom_object_member(const std::string& member) {
  // The wildcard marks all four object-backed types whole, so the fields of every object are also
  // selected.
  if (member == kWildcard) {
    result_.whole_types.insert({MetadataType::CustomObject, MetadataType::CustomMetadataType,
                                MetadataType::PlatformEvent, MetadataType::CustomField});
    return;
  }
  // Every member lands in CustomField; the kind only decides whether the member is also added
  // under its own type, and any other kind, or none, adds nothing more.
  const std::optional<MetadataType> kind = metadata_types::object_kind_from_api_name(member);
  if (kind == MetadataType::CustomMetadataType || kind == MetadataType::PlatformEvent) {
    add(*kind, member);
  }
  add(MetadataType::CustomField, member);
}

void SectionResolver::add_typed_member(MetadataType type, const std::string& member) {
  // The wildcard is checked before the namespace test, so "*" is never skipped as namespaced.
  if (member == kWildcard) {
    result_.whole_types.insert(type);
  } else if (is_namespaced_member_of(type, member)) {
    warn_namespaced(member);
  } else {
    add(type, member);
  }
}

} // namespace

// Sections are resolved in document order, so a type that appears in several sections collects the
// members of all of them.
ManifestSelection resolve_manifest_sections(const std::vector<ManifestSection>& sections) {
  SectionResolver resolver;
  for (const ManifestSection& section : sections) {
    resolver.resolve(section);
  }
  return resolver.take();
}

} // namespace quillmark::manifests
