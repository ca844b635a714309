// Applies the deployability rules to the rows of a comparison.
#include "comparison/row_rules.h"

#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "comparison/field_comparison.h"
#include "documents/custom_flag_reader.h"
#include "domain/field_key.h"
#include "metadata_types/name_rules.h"
#include "metadata_types/path_safety.h"
#include "metadata_types/source_paths.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::comparison {
namespace {

using domain::ComparisonRow;
using metadata_types::MetadataType;

// Any earlier block reason is overwritten, so the last rule to block a row decides the message
// shown.
void block(ComparisonRow& row, std::string reason) {
  row.deployable = false;
  row.block_reason = std::move(reason);
}

// A row counts only while still deployable and added; record types are excluded even when they are
// object types.
bool creates_object(const ComparisonRow& row) {
  return row.deployable && row.change == domain::ChangeKind::ADD && !row.type().is_data_record() &&
         metadata_types::is_object_type(row.type());
}

// Every file a deployment of the component writes; none when a file path cannot be derived.
// A bundle with an empty name has nothing to check.
std::optional<std::vector<std::string>> metadata_file_paths(MetadataType type,
                                                            std::string_view name) {
  // The type's path template decides the files: source plus meta file, a bundle folder, or a
  // single document path.
  const metadata_types::PathTemplate& path_template =
      metadata_types::type_descriptor(type).path_template;
  // For folder "classes", name "Foo" and suffix "cls", this gives "classes/Foo.cls-meta.xml" and
  // "classes/Foo.cls"; an empty name gives none, so the row gets blocked.
  if (const auto* source = std::get_if<metadata_types::SourceWithMeta>(&path_template)) {
    if (name.empty()) {
      return std::nullopt;
    }
    return std::vector<std::string>{
        fmt::format("{}/{}.{}-meta.xml", source->folder, name, source->suffix),
        fmt::format("{}/{}.{}", source->folder, name, source->suffix)};
  }
  if (const auto* bundle = std::get_if<metadata_types::BundleFolder>(&path_template)) {
    if (name.empty()) {
      // An empty list means no path is checked and the row stays deployable.
      return std::vector<std::string>{};
    }
    return std::vector<std::string>{fmt::format("{}/{}", bundle->folder, name)};
  }
  // Every other template kind resolves through its document location; a name for which no source
  // path can be built gives none.
  auto path = metadata_types::component_source_path(
      *metadata_types::document_location(path_template), name);
  if (!path) {
    return std::nullopt;
  }
  return std::vector<std::string>{std::move(*path)};
}

} // namespace

void custom_suffix_rules(std::span<ComparisonRow> rows) {
  for (ComparisonRow& row : rows) {
    const std::string& name = row.name();
    // The suffix test is exact and case-sensitive: "Account" and "Foo__C" both take the
    // standard-object branch.
    if (row.type() == MetadataType::CustomObject && !name.ends_with("__c")) {
      // Standard objects are never deployed as metadata; access to them still travels.
      row.change = domain::ChangeKind::NO_CHANGE;
      row.scope = domain::DeployScope::PERMISSIONS_ONLY;
      row.attribute_differences.clear();
      row.definition_changed = false;
    } else if (row.type() == MetadataType::CustomMetadataType && !name.ends_with("__mdt")) {
      block(row, std::string(kOnlyCustomMetadataTypes));
    } else if (row.type() == MetadataType::PlatformEvent && !name.ends_with("__e")) {
      block(row, std::string(kOnlyPlatformEvents));
    }
  }
}

void standard_profile_rule(std::span<ComparisonRow> rows) {
  const std::optional<MetadataType> profile = metadata_types::metadata_type_from_name("Profile");
  // When the catalogue does not know "Profile", the rule leaves every row as it is.
  if (!profile) {
    return;
  }
  for (ComparisonRow& row : rows) {
    if (row.type() != *profile || row.change != domain::ChangeKind::ADD || !row.deployable) {
      continue;
    }
    // An unreadable document counts as a standard profile: creating one is never safe.
    const auto custom = documents::read_custom_flag(row.snapshot.metadata);
    // Only an explicit true passes; an unreadable document, a missing flag or false all block.
    if (!custom || *custom != std::optional<bool>(true)) {
      block(row, std::string(kStandardProfileNeverCreated));
    }
  }
}

void packaged_object_rule(std::span<ComparisonRow> rows) {
  // All created objects are gathered before any field is looked at, so a field row listed before
  // its object row is still unblocked.
  std::set<std::string_view> created_objects;
  for (const ComparisonRow& row : rows) {
    if (creates_object(row)) {
      created_objects.insert(row.name());
    }
  }
  for (ComparisonRow& row : rows) {
    // Only fields whose reason is exactly the missing-object text are reconsidered; fields blocked
    // for other reasons keep them.
    if (row.type() != MetadataType::CustomField || row.block_reason != kTargetObjectMissing) {
      continue;
    }
    const std::string object = domain::field_key_from_name(row.name()).object_api_name;
    if (created_objects.contains(object)) {
      // The object is deployed together with the field.
      row.deployable = true;
      row.block_reason.reset();
    } else if (metadata_types::is_namespaced_custom_name(object)) {
      row.block_reason = std::string(kPackagedObjectNotInstalled);
    }
  }
}

void metadata_file_path_rule(std::span<ComparisonRow> rows, bool layout_element_mode) {
  for (ComparisonRow& row : rows) {
    // Record rows write no metadata files.
    if (!row.deployable || row.type().is_data_record()) {
      continue;
    }
    std::string_view name = row.name();
    if (layout_element_mode && row.type() == MetadataType::Layout) {
      // The element part after "::" is dropped, e.g. "Account-Main::Name" is checked as
      // "Account-Main"; with no "::", the whole name is kept.
      name = name.substr(0, name.find("::"));
    }
    const std::optional<std::vector<std::string>> paths = metadata_file_paths(row.type(), name);
    if (!paths) {
      block(row, std::string(kNoSafeMetadataFilePath));
      continue;
    }
    for (const std::string& path : *paths) {
      // The first unsafe path blocks the row, and the message names that path; the remaining paths
      // are not checked.
      if (!metadata_types::is_safe_relative_path(path, false)) {
        block(row, fmt::format("This component cannot be deployed from this operating system: "
                               "its metadata file path '{}' is not a safe path here.",
                               path));
        break;
      }
    }
  }
}

} // namespace quillmark::comparison
