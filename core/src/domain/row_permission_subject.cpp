// Maps a row's type and name to the subject its access is granted through.
#include "domain/row_permission_subject.h"

#include "metadata_types/name_rules.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::domain {
namespace {

using metadata_types::MetadataTag;

// Generic types are told apart only by their catalogue name. Of them, only a custom tab and a
// record type get a subject, and a record type whose name does not split into two dotted parts
// falls through to none.
std::optional<PermissionSubject> generic_subject(metadata_types::MetadataType type,
                                                 const std::string& name) {
  const std::string_view type_name = metadata_types::metadata_type_name(type);
  if (type_name == "CustomTab") {
    return TabSubject{name};
  }
  if (type_name == "RecordType") {
    if (const auto parts = metadata_types::split_dotted_name(name)) {
      return RecordTypeSubject{std::string(parts->first), std::string(parts->second)};
    }
  }
  return std::nullopt;
}

} // namespace

// The deployable check runs before the type is looked at, so even an object or Apex row that is
// not deployable gets no subject.
std::optional<PermissionSubject> permission_subject_of_row(const ComparisonRow& row) {
  if (!row.deployable) {
    return std::nullopt;
  }
  const std::string& name = row.name();
  switch (row.type().tag()) {
  case MetadataTag::CustomField:
    if (const auto parts = metadata_types::split_dotted_name(name)) {
      return FieldSubject{std::string(parts->first), std::string(parts->second)};
    }
    return std::nullopt;
  // Both tags give object access under the row's whole name, unsplit.
  case MetadataTag::CustomObject:
  case MetadataTag::PlatformEvent:
    return ObjectSubject{name};
  case MetadataTag::ApexClass:
    return ApexClassSubject{name};
  case MetadataTag::ApexPage:
    return ApexPageSubject{name};
  case MetadataTag::Generic:
    return generic_subject(row.type(), name);
  default:
    return std::nullopt;
  }
}

// Builds the whole subject only to test whether there is one; the subject itself is discarded.
bool row_has_permission_subject(const ComparisonRow& row) {
  return permission_subject_of_row(row).has_value();
}

} // namespace quillmark::domain
