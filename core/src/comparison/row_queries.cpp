// Row and selection queries over a comparison.
#include "comparison/row_queries.h"

#include <optional>

#include "apex_tests/apex_test_candidates.h"
#include "comparison/layout_item_key.h"
#include "comparison/permission_message_recognizers.h"
#include "documents/permission_models.h"
#include "metadata_types/type_catalogue.h"
#include "regex/re2.h"

namespace quillmark::comparison {
namespace {

using domain::ChangeKind;
using domain::ComparisonRow;
using domain::DeployScope;
using metadata_types::MetadataType;

// Selection is by the row's full component key, so a row counts as selected only when its exact
// key is in the set.
bool is_selected(const ComparisonRow& row, const RowSelection& selection) {
  return selection.contains(row.key());
}

bool deploys_metadata(const ComparisonRow& row) {
  return domain::can_deploy_metadata(row);
}

// The undeployed queries below treat every other status as deployed; only these two leave a
// component reported as missing from the target.
bool failed_or_not_attempted(const packaging::DeployOutcomeRow& row) {
  return row.status == packaging::DeployOutcomeStatus::FAILED ||
         row.status == packaging::DeployOutcomeStatus::NOT_ATTEMPTED;
}

// A failed or skipped row whose change is not ADD is ignored here, because it does not leave a new
// component absent.
bool is_undeployed_addition(const packaging::DeployOutcomeRow& row) {
  return row.change == ChangeKind::ADD && failed_or_not_attempted(row);
}

} // namespace

std::set<PermissionContainerRef> permission_container_rows(const std::vector<ComparisonRow>& rows,
                                                           const RowSelection& selection) {
  // If the catalogue does not know a name, its optional stays empty, and comparing a row type with
  // an empty optional is always false, so no row matches that kind.
  const std::optional<MetadataType> permission_set =
      metadata_types::metadata_type_from_name("PermissionSet");
  const std::optional<MetadataType> profile = metadata_types::metadata_type_from_name("Profile");
  // The set orders containers by kind, then name, and collapses duplicate rows of the same kind
  // and name into one entry.
  std::set<PermissionContainerRef> containers;
  for (const ComparisonRow& row : rows) {
    if (!is_selected(row, selection) || !deploys_metadata(row)) {
      continue;
    }
    if (row.type() == permission_set) {
      containers.emplace(domain::PermissionContainerKind::PermissionSet, row.name());
    } else if (row.type() == profile) {
      containers.emplace(domain::PermissionContainerKind::Profile, row.name());
    }
  }
  return containers;
}

std::vector<std::string> detect_apex_test_classes(const std::vector<ComparisonRow>& rows,
                                                  const RowSelection& selection) {
  std::vector<std::string> names;
  for (const ComparisonRow& row : rows) {
    // Any class name containing "__" is skipped, so "ns__Helper" is never offered; a row without a
    // body is skipped; the test regex may match anywhere in the source text.
    if (row.type() == MetadataType::ApexClass && is_selected(row, selection) &&
        deploys_metadata(row) && !row.name().contains("__") && row.snapshot.body &&
        RE2::PartialMatch(row.snapshot.body->text, apex_tests::istest_regex())) {
      names.push_back(row.name());
    }
  }
  return names;
}

std::vector<std::pair<std::string, std::string>>
selected_bundle_documents(const std::vector<ComparisonRow>& rows, const RowSelection& selection) {
  std::vector<std::pair<std::string, std::string>> documents;
  for (const ComparisonRow& row : rows) {
    // Only rows carried as records qualify, and unchanged bundles are left out even when selected;
    // the second element is the row's metadata document.
    if (row.type() == MetadataType::ProductBundle && row.scope == DeployScope::RECORDS &&
        row.deployable && row.change != ChangeKind::NO_CHANGE && is_selected(row, selection)) {
      documents.emplace_back(row.name(), row.snapshot.metadata);
    }
  }
  return documents;
}

std::vector<metadata_types::LayoutItemKey>
layout_row_item_keys(const std::vector<ComparisonRow>& rows) {
  std::vector<metadata_types::LayoutItemKey> keys;
  for (const ComparisonRow& row : rows) {
    // Rows for which no layout item key can be built add nothing, so the result can be shorter
    // than the row list.
    if (std::optional<metadata_types::LayoutItemKey> key = comparison::build_layout_item_key(row)) {
      keys.push_back(std::move(*key));
    }
  }
  return keys;
}

std::vector<std::string> tracking_only_row_names(const std::vector<ComparisonRow>& rows) {
  std::vector<std::string> names;
  for (const ComparisonRow& row : rows) {
    // Scope alone decides here; selection and deployability are not checked.
    if (row.scope == DeployScope::TRACKING_ONLY) {
      names.push_back(row.name());
    }
  }
  return names;
}

std::vector<std::string> added_row_names_of_type(const std::vector<ComparisonRow>& rows,
                                                 MetadataType type) {
  std::vector<std::string> names;
  for (const ComparisonRow& row : rows) {
    // Rows of the type that were not added, or that cannot deploy metadata, are left out.
    if (row.type() == type && row.change == ChangeKind::ADD && deploys_metadata(row)) {
      names.push_back(row.name());
    }
  }
  return names;
}

std::vector<metadata_types::ComponentKey>
unedited_metadata_row_keys(const std::vector<ComparisonRow>& rows, MetadataType type) {
  std::vector<metadata_types::ComponentKey> keys;
  for (const ComparisonRow& row : rows) {
    // Rows marked edited are excluded, so only rows still using the retrieved document are
    // returned.
    if (row.type() == type && deploys_metadata(row) && !row.edited) {
      keys.push_back(row.key());
    }
  }
  return keys;
}

std::vector<AddedObjectRow> added_object_rows(const std::vector<ComparisonRow>& rows) {
  std::vector<AddedObjectRow> objects;
  for (const ComparisonRow& row : rows) {
    // Data-record types are excluded even when they count as object types; the row name fills both
    // the name and the label.
    if (!row.type().is_data_record() && metadata_types::is_object_type(row.type()) &&
        row.change == ChangeKind::ADD && row.deployable) {
      objects.push_back({row.name(), row.name(), row.type()});
    }
  }
  return objects;
}

std::vector<std::string>
active_version_api_names(const std::vector<app_ports::ExpressionSetVersionRecord>& versions) {
  std::vector<std::string> names;
  for (const app_ports::ExpressionSetVersionRecord& version : versions) {
    // Inactive versions are skipped; order follows the input list.
    if (version.is_active) {
      names.push_back(version.api_name);
    }
  }
  return names;
}

std::vector<std::string> removed_reference_labels(
    const std::set<std::pair<documents::PermissionReferenceKind, std::string>>& references) {
  std::vector<std::string> labels;
  for (const auto& [kind, name] : references) {
    // The label is the type name, a space, then the reference name, e.g. "CustomField
    // Account.Foo__c"; order follows the set, by kind then name.
    std::string label(comparison::reference_type_name(kind));
    label += ' ';
    label += name;
    labels.push_back(std::move(label));
  }
  return labels;
}

std::vector<std::string>
user_permissions_missing_in_second(const std::set<std::string>& names,
                                   const std::map<std::string, std::string>& first_fields,
                                   const std::map<std::string, std::string>& second_fields) {
  std::vector<std::string> missing;
  for (const std::string& name : names) {
    // A name must be known in the first org and unknown in the second; names unknown to both are
    // not reported.
    if (documents::is_known_user_permission(first_fields, name) &&
        !documents::is_known_user_permission(second_fields, name)) {
      missing.push_back(name);
    }
  }
  return missing;
}

std::vector<std::string>
undeployed_added_object_names(const std::vector<packaging::DeployOutcomeRow>& outcome_rows) {
  std::vector<std::string> names;
  for (const packaging::DeployOutcomeRow& row : outcome_rows) {
    // Only these three object-like types count, and only when the row was an addition that failed
    // or was not attempted.
    if ((row.type == MetadataType::CustomObject || row.type == MetadataType::CustomMetadataType ||
         row.type == MetadataType::PlatformEvent) &&
        is_undeployed_addition(row)) {
      names.push_back(row.name);
    }
  }
  return names;
}

std::vector<std::string>
undeployed_names_of_type(const std::vector<packaging::DeployOutcomeRow>& outcome_rows,
                         MetadataType type) {
  std::vector<std::string> names;
  for (const packaging::DeployOutcomeRow& row : outcome_rows) {
    // Unlike the added-only queries above, the change kind is not checked here.
    if (row.type == type && failed_or_not_attempted(row)) {
      names.push_back(row.name);
    }
  }
  return names;
}

std::vector<std::pair<std::string, std::string>>
undeployed_added_field_keys(const std::vector<packaging::DeployOutcomeRow>& outcome_rows) {
  std::vector<std::pair<std::string, std::string>> keys;
  for (const packaging::DeployOutcomeRow& row : outcome_rows) {
    if (row.type != MetadataType::CustomField || !is_undeployed_addition(row)) {
      continue;
    }
    // A name that cannot be split at a dot gives no key and is skipped; "Account.Foo__c" gives
    // ("Account", "Foo__c").
    if (const auto parts = metadata_types::split_dotted_name(row.name)) {
      keys.emplace_back(parts->first, parts->second);
    }
  }
  return keys;
}

} // namespace quillmark::comparison
