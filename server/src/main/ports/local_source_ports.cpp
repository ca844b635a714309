// Reading one metadata type from a local source folder, and comparing two such readings.
#include "main/ports/local_source_ports.h"

#include "app/app.h"
#include "comparison/field_comparison.h"
#include "documents/apex_reader.h"
#include "documents/bundle_reader.h"
#include "documents/field_reader.h"
#include "documents/flow_reader.h"
#include "documents/local_component_listing.h"
#include "documents/local_layouts.h"
#include "documents/object_reader.h"
#include "domain/field_record_conversion.h"

namespace quillmark::server::ports {
namespace {

using domain::ComponentSnapshot;
using metadata_types::MetadataType;

// Custom fields are read as field records and converted one for one into snapshots, in the order
// listed; a listing failure is passed on with its error untouched.
documents::LocalComponents read_custom_fields(const std::filesystem::path& folder) {
  auto records = documents::list_local_custom_fields(folder);
  if (!records) {
    return std::unexpected(std::move(records.error()));
  }
  std::vector<ComponentSnapshot> snapshots;
  // Reserving the record count avoids regrowth, since exactly one snapshot is made per record.
  snapshots.reserve(records->size());
  for (const auto& record : *records) {
    snapshots.push_back(domain::component_from_field_record(record));
  }
  return snapshots;
}

// Chooses the reader by type: the three object-like types share the object reader, the three Apex
// types the Apex reader, and the two bundle types the bundle reader. For example, PlatformEvent
// goes to list_local_custom_objects. Any type not named here falls through to the generic
// component listing.
documents::LocalComponents read_type(MetadataType type, const std::filesystem::path& folder) {
  if (type == MetadataType::CustomField) {
    return read_custom_fields(folder);
  }
  if (type == MetadataType::CustomObject || type == MetadataType::CustomMetadataType ||
      type == MetadataType::PlatformEvent) {
    return documents::list_local_custom_objects(type, folder);
  }
  if (type == MetadataType::ApexClass || type == MetadataType::ApexTrigger ||
      type == MetadataType::ApexPage) {
    return documents::list_local_apex_sources(type, folder);
  }
  if (type == MetadataType::LightningComponentBundle ||
      type == MetadataType::AuraDefinitionBundle) {
    return documents::list_local_bundles(type, folder);
  }
  if (type == MetadataType::Layout) {
    return documents::list_local_layouts(folder);
  }
  if (type == MetadataType::Flow) {
    return documents::list_local_flows(folder);
  }
  return documents::list_local_components(type, folder);
}

} // namespace

decltype(app_ports::AppPorts::local_source_reader) make_local_source_reader() {
  return [](MetadataType type, const std::filesystem::path& folder)
             -> std::expected<std::vector<ComponentSnapshot>, app_ports::WorkflowError> {
    // Data record types are refused before the folder is touched, with the listing text the app
    // uses for them.
    if (type.is_data_record()) {
      return std::unexpected(app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation,
                                                           app::kListingDataRecordText));
    }
    auto snapshots = read_type(type, folder);
    if (!snapshots) {
      // Whichever type's reader failed, its error is turned into display text by
      // invalid_custom_field_error and reported as an Operation error.
      return std::unexpected(
          app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation,
                                        documents::invalid_custom_field_error(snapshots.error())));
    }
    return std::move(*snapshots);
  };
}

decltype(app_ports::AppPorts::field_comparer) make_field_comparer() {
  // The source snapshots are taken by value and moved into the comparison; the target and the
  // missing-object names are only borrowed for the call.
  return
      [](const metadata_types::TypeDescriptor& descriptor, std::vector<ComponentSnapshot> source,
         const std::vector<ComponentSnapshot>& target, const std::set<std::string>& missing_objects)
          -> std::expected<std::vector<domain::ComparisonRow>, app_ports::WorkflowError> {
        return comparison::compare_field_components(descriptor, std::move(source), target,
                                                    missing_objects);
      };
}

} // namespace quillmark::server::ports
