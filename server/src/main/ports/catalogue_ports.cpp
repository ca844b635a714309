// The port adapters that feed a comparison from org catalogues.
#include "main/ports/catalogue_ports.h"

#include <variant>

#include "cli/catalogs/metadata_catalog.h"
#include "cli/catalogs/object_catalog.h"
#include "main/ports/cli_port_context.h"
#include "main/ports/port_error_conversions.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::server::ports {
namespace {

using Listing = std::expected<app_ports::ListedComponents, app_ports::WorkflowError>;

// Computed from the type catalogue's ApexClass descriptor. It requires that descriptor's listing
// kind to hold a MetadataList; std::get throws std::bad_variant_access if it holds another
// alternative.
std::string apex_class_listing_name() {
  const auto& listing =
      metadata_types::type_descriptor(metadata_types::MetadataType::ApexClass).listing_kind;
  return std::get<metadata_types::MetadataList>(listing).type_name;
}

} // namespace

// Each call reports progress, then lists through the CLI with the shared catalog context
// (120-second time-out). A failure becomes a workflow error carrying the alias as detail.
decltype(app_ports::AppPorts::object_catalog)
make_object_catalog(std::shared_ptr<progress::ProgressReporter> reporter,
                    std::shared_ptr<const cli::CliGateway> gateway) {
  return [reporter = std::move(reporter), gateway = std::move(gateway)](
             std::string_view alias, std::string_view subject, app_ports::Probe probe) -> Listing {
    reporter->report_progress(progress::ProgressStage::ListingObjects, std::nullopt, std::nullopt,
                              subject.empty() ? std::nullopt : std::optional(subject));
    // The caller's probe goes straight to the CLI listing, so a cancelled probe ends the listing
    // there.
    auto listed = cli::catalogs::list_customizable_objects(catalog_context(gateway), alias, probe);
    if (!listed) {
      return std::unexpected(
          attach_alias_detail(cli_error_to_workflow_error(listed.error()), alias));
    }
    return std::move(*listed);
  };
}

decltype(app_ports::AppPorts::type_metadata_lister)
make_type_metadata_lister(std::shared_ptr<progress::ProgressReporter> reporter,
                          std::shared_ptr<const cli::CliGateway> gateway) {
  // The type name is looked up once, when the lister is made, and kept in the capture. The
  // MetadataType argument is unnamed, so every call lists the same captured type.
  return
      [reporter = std::move(reporter), gateway = std::move(gateway),
       type_name = apex_class_listing_name()](std::string_view alias, metadata_types::MetadataType,
                                              app_ports::Probe probe) -> Listing {
        // This stage carries no subject, unlike the object catalogue's progress.
        reporter->report_progress(progress::ProgressStage::ListingApexTests);
        auto listed = cli::catalogs::list_org_metadata_components(catalog_context(gateway),
                                                                  type_name, alias, probe);
        if (!listed) {
          // Failures get the same alias detail as the object catalogue's.
          return std::unexpected(
              attach_alias_detail(cli_error_to_workflow_error(listed.error()), alias));
        }
        return std::move(*listed);
      };
}

} // namespace quillmark::server::ports
