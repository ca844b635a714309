// The components of one Metadata API type in an org, from the CLI's metadata listing.
#include "cli/catalogs/metadata_catalog.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "cli/catalogs/catalog_reading.h"
#include "cli/catalogs/standard_tabs.h"
#include "cli/cli_envelope.h"
#include "metadata_types/name_rules.h"
#include "metadata_types/type_catalogue.h"
#include "regex/pattern.h"
#include "text/case_mapping.h"

namespace quillmark::cli::catalogs {
namespace {

using json::Json;
using metadata_types::MetadataTag;
using metadata_types::MetadataType;

using NamespaceTest = bool (*)(std::string_view);

// Which names of a type carry a package namespace depends on how the type's names are built.
NamespaceTest namespace_test_of(const std::optional<MetadataType>& type) {
  // A type name the catalogue does not know falls back to the plain "__" test.
  if (!type) {
    return metadata_types::contains_double_underscore;
  }
  // Layout names have the form "Object-Layout Name", so their prefix is looked for after the
  // hyphen (see `is_namespaced_component_name`).
  if (*type == MetadataType::Layout) {
    return is_namespaced_component_name;
  }
  // A non-generic type uses the "__" test. A generic type picks its test by whether its path
  // template is an `ObjectChild`.
  if (!type->is_generic()) {
    return metadata_types::contains_double_underscore;
  }
  if (std::holds_alternative<metadata_types::ObjectChild>(
          metadata_types::type_descriptor(*type).path_template)) {
    return metadata_types::is_namespaced_member;
  }
  return metadata_types::is_namespaced_name;
}

// True only for a known generic type whose manifest name matches exactly, so an unknown type never
// matches.
bool has_manifest_name(const std::optional<MetadataType>& type, std::string_view name) {
  return type && type->is_generic() &&
         metadata_types::type_descriptor(*type).package_xml_name == name;
}

// Packaged components of these types are listed: they can be extended or referenced.
bool keeps_namespaced_components(const std::optional<MetadataType>& type) {
  // These types are matched by tag. CustomTab and RecordType are matched by manifest name instead,
  // which `has_manifest_name` accepts only for generic types.
  static constexpr MetadataTag kSpecificTags[] = {
      MetadataTag::CustomField, MetadataTag::CustomObject, MetadataTag::PlatformEvent,
      MetadataTag::ApexClass,   MetadataTag::ApexPage,
  };
  if (!type) {
    return false;
  }
  if (std::ranges::find(kSpecificTags, type->tag()) != std::end(kSpecificTags)) {
    return true;
  }
  return has_manifest_name(type, "CustomTab") || has_manifest_name(type, "RecordType");
}

} // namespace

bool is_namespaced_component_name(std::string_view name) {
  // A prefix is a letter, then up to 14 letters, digits or "_", then "__". For
  // "Account-acme__Sales Layout" the part after the first hyphen, "acme__Sales Layout", matches.
  // For "Account-Account Layout" it does not.
  static const regex::Pattern kNamespacePrefix{R"(^[A-Za-z][A-Za-z0-9_]{0,14}__)"};
  const std::size_t hyphen = name.find('-');
  if (hyphen != std::string_view::npos) {
    return RE2::PartialMatch(name.substr(hyphen + 1), kNamespacePrefix);
  }
  return metadata_types::is_namespaced_custom_name(name);
}

std::expected<std::vector<ListedComponent>, CliCommandError>
list_org_metadata_components(const CatalogContext& context, std::string_view type_name,
                             std::string_view alias, const concurrency::CancellationProbe& probe) {
  // Blank arguments are caller errors and throw rather than come back as a `CliCommandError`.
  if (is_blank(alias)) {
    throw std::logic_error("Source alias must not be blank");
  }
  if (is_blank(type_name)) {
    throw std::logic_error("Metadata type must not be blank");
  }
  // Every shape failure of the answer is reported under the metadata listing label and hint.
  const auto invalid = [](std::string_view detail) {
    return std::unexpected(
        invalid_cli_response(kMetadataListingLabel, kMetadataListingHint, detail));
  };
  auto response = run_catalog_command(context,
                                      {"org", "list", "metadata", "--metadata-type",
                                       std::string{type_name}, "--target-org", std::string{alias}},
                                      kMetadataListingLabel, kMetadataListingHint, probe);
  if (!response) {
    return std::unexpected(std::move(response.error()));
  }
  // An empty array is valid and gives an empty list; for CustomTab the list then holds only the
  // standard tabs.
  const Json* result = json::find_member(response->envelope(), "result");
  if (result == nullptr || !result->is_array()) {
    return invalid("result is missing or is not an array of metadata entries");
  }
  const std::optional<MetadataType> type =
      metadata_types::metadata_type_from_manifest_name(type_name);
  const NamespaceTest namespaced_name = namespace_test_of(type);
  const bool keeps_namespaced = keeps_namespaced_components(type);

  std::vector<ListedComponent> components;
  // One malformed entry fails the whole listing; entries are never skipped for being malformed.
  for (std::size_t index = 0; index < result->size(); ++index) {
    const Json& entry = (*result)[index];
    const std::string path = entry_path("result", index);
    if (!entry.is_object()) {
      return invalid(entry_detail(path, "entry is not an object"));
    }
    auto full_name = read_non_blank_text(entry, path, "fullName");
    if (!full_name) {
      return invalid(full_name.error());
    }
    auto prefix = read_optional_text(entry, path, "namespacePrefix");
    if (!prefix) {
      return invalid(prefix.error());
    }
    auto state = read_optional_text(entry, path, "manageableState");
    if (!state) {
      return invalid(state.error());
    }
    // An entry counts as packaged when any one sign holds: a non-blank namespace prefix, a
    // manageable state other than "unmanaged" (case ignored), or a namespaced name.
    const bool name_is_namespaced = namespaced_name(*full_name);
    const bool packaged = is_non_blank(*prefix) ||
                          (*state && !text::equals_ignore_ascii_case(**state, "unmanaged")) ||
                          name_is_namespaced;
    // A packaged entry survives only when its own name is namespaced and the type keeps such
    // components. A namespaced CustomField is kept as `Namespaced`. A plain-named component with a
    // prefix is dropped, whatever its type.
    if (packaged && !(name_is_namespaced && keeps_namespaced)) {
      continue;
    }
    // The listing carries no label, so the API name is copied as the label before it is moved.
    std::string label = *full_name;
    components.push_back({std::move(*full_name), std::move(label),
                          packaged ? ComponentOrigin::Namespaced : ComponentOrigin::Own});
  }
  // Standard tabs are fetched only after every entry has passed its checks, and a failure there
  // fails the whole listing.
  if (has_manifest_name(type, "CustomTab")) {
    auto tabs = list_standard_tabs(context, alias, probe);
    if (!tabs) {
      return std::unexpected(std::move(tabs.error()));
    }
    std::ranges::move(*tabs, std::back_inserter(components));
  }
  // The stable sort on raw bytes puts uppercase before lowercase. Equal names keep their order, so
  // org entries come before standard tabs.
  std::ranges::stable_sort(components, std::less{}, &ListedComponent::api_name);
  return components;
}

} // namespace quillmark::cli::catalogs
