// A reference counts as missing only when the target was asked about its kind and did not name
// it; whatever cannot be checked (namespaced names, unlisted kinds, names no org could hold) is
// left in the document for the target to judge.
#include "deploy_run/missing_permission_references.h"

#include <array>
#include <initializer_list>

#include "documents/local_layouts.h"
#include "metadata_types/metadata_type.h"
#include "metadata_types/name_rules.h"
#include "metadata_types/type_catalogue.h"
#include "regex/re2.h"

namespace quillmark::deploy_run {
namespace {

using documents::PermissionReferenceKind;
using Kinds = std::initializer_list<PermissionReferenceKind>;

// Pairs one metadata type name with the reference kinds that a deployed row of that type can
// satisfy.
struct SatisfiedKinds {
  std::string_view type_name;
  Kinds kinds;
};

// Looked up by type name in deployed_names_by_reference_kind, and a type with no entry adds no
// names. For example, a deployed CustomObject row named "Foo__c" counts as both an Object and a
// CustomSetting reference. The size 12 appears in both the return type and the array, so a new
// entry needs both raised, or its initializer will not compile.
const std::array<SatisfiedKinds, 12>& satisfied_kinds_table() {
  using enum PermissionReferenceKind;
  static const std::array<SatisfiedKinds, 12> table{{
      {"CustomField", {Field}},
      {"CustomObject", {Object, CustomSetting}},
      {"PlatformEvent", {Object}},
      {"CustomMetadataType", {Object, CustomMetadataType}},
      {"ApexClass", {ApexClass}},
      {"ApexPage", {ApexPage}},
      {"CustomTab", {Tab}},
      {"RecordType", {RecordType}},
      {"Layout", {Layout}},
      {"CustomApplication", {Application}},
      {"CustomPermission", {CustomPermission}},
      {"Flow", {Flow}},
  }};
  return table;
}

// Only rows whose whole component goes into the package count as deployed.
bool travels_in_package(const domain::ComparisonRow& row) {
  // Rows that have not changed, are not deployable, or have a scope other than FULL are ignored,
  // so they never hide a missing reference.
  return row.change != domain::ChangeKind::NO_CHANGE && row.scope == domain::DeployScope::FULL &&
         row.deployable;
}

// Compiled once for the life of the process; RE2 matching is thread-safe.
const RE2& identifier_pattern() {
  // Accepts a letter followed by letters, digits or underscores: "Account" matches, while "1Foo"
  // and "Foo.Bar" do not, so such names are never reported missing.
  static const RE2 pattern("^[A-Za-z][A-Za-z0-9_]*$");
  return pattern;
}

bool is_identifier(std::string_view name) {
  return RE2::FullMatch(name, identifier_pattern());
}

// A kind absent from the map counts as not containing the name. The view is copied into a
// std::string for the set lookup.
bool contains(const documents::PermissionReferencesByKind& names, PermissionReferenceKind kind,
              std::string_view name) {
  const auto entry = names.find(kind);
  return entry != names.end() && entry->second.contains(std::string(name));
}

} // namespace

// Each packaged row is compared with every table entry by type name and added under all the kinds
// of its matching entry.
documents::PermissionReferencesByKind
deployed_names_by_reference_kind(const std::vector<domain::ComparisonRow>& rows) {
  documents::PermissionReferencesByKind names;
  for (const auto& row : rows) {
    if (!travels_in_package(row)) {
      continue;
    }
    const auto type_name = metadata_types::metadata_type_name(row.type());
    for (const auto& entry : satisfied_kinds_table()) {
      if (entry.type_name == type_name) {
        for (const auto kind : entry.kinds) {
          names[kind].insert(row.name());
        }
      }
    }
  }
  return names;
}

// Object-like rows add their name to the objects. Custom field rows are split into object and
// field parts, and a name that split_dotted_name rejects is left out.
documents::ContextReferences
deployed_objects_and_fields(const std::vector<domain::ComparisonRow>& rows) {
  using metadata_types::MetadataType;
  documents::ContextReferences deployed;
  for (const auto& row : rows) {
    if (!travels_in_package(row)) {
      continue;
    }
    const auto type = row.type();
    if (type == MetadataType::CustomObject || type == MetadataType::CustomMetadataType ||
        type == MetadataType::PlatformEvent) {
      deployed.objects.insert(row.name());
    } else if (type == MetadataType::CustomField) {
      if (const auto parts = metadata_types::split_dotted_name(row.name())) {
        deployed.field_references.emplace(parts->first, parts->second);
      }
    }
  }
  return deployed;
}

bool is_reference_missing(PermissionReferenceKind kind, std::string_view name,
                          const TargetReferenceNames& target,
                          const documents::PermissionReferencesByKind& deployed) {
  using enum PermissionReferenceKind;
  // A name travelling in the same package is never missing, whatever the target lists.
  if (contains(deployed, kind, name)) {
    return false;
  }
  // Layouts use the component-name namespace test, and applications, custom permissions and flows
  // use the metadata name rule; namespaced names are left for the target to judge.
  if ((kind == Layout && documents::is_namespaced_component_name(name)) ||
      ((kind == Application || kind == CustomPermission || kind == Flow) &&
       metadata_types::is_namespaced_name(name))) {
    return false;
  }
  switch (kind) {
  case Object:
  case CustomMetadataType:
  case CustomSetting:
    // Object-like kinds are matched against the target's objects ignoring case, and only when the
    // name is an identifier.
    return is_identifier(name) &&
           !documents::contains_name_ignore_case(target.objects_and_fields, name);
  case Field: {
    const auto parts = metadata_types::split_dotted_name(name);
    // A field whose name does not split, or whose object part is not an identifier, is not
    // reported.
    if (!parts || !is_identifier(parts->first)) {
      return false;
    }
    return !documents::contains_field_reference_ignore_case(target.objects_and_fields, parts->first,
                                                            parts->second);
  }
  default: {
    // A kind the target did not list is never missing. A listed kind is matched by exact name, so
    // if the Flow listing lacks "MyFlow" it is reported.
    const auto listed = target.listings.find(kind);
    return listed != target.listings.end() && !listed->second.contains(std::string(name));
  }
  }
}

// Keeps the document's order of names within each kind, and adds a kind only when at least one of
// its names is missing.
ReferenceNamesByKind
missing_references_by_kind(const documents::PermissionReferencesByKind& document,
                           const TargetReferenceNames& target,
                           const documents::PermissionReferencesByKind& deployed) {
  ReferenceNamesByKind missing;
  for (const auto& [kind, names] : document) {
    std::vector<std::string> kind_missing;
    for (const auto& name : names) {
      if (is_reference_missing(kind, name, target, deployed)) {
        kind_missing.push_back(name);
      }
    }
    if (!kind_missing.empty()) {
      missing.emplace(kind, std::move(kind_missing));
    }
  }
  return missing;
}

} // namespace quillmark::deploy_run
