// The port adapters that list what an org holds.
#include "main/ports/listing_ports.h"

#include "cli/catalogs/metadata_catalog.h"
#include "cli/catalogs/org_catalog.h"
#include "cli/catalogs/record_listings.h"
#include "cli/prerequisite.h"
#include "main/ports/cli_port_context.h"
#include "main/ports/port_error_conversions.h"

namespace quillmark::server::ports {
namespace {

using progress::ProgressStage;

using Listing = std::expected<app_ports::ListedComponents, app_ports::WorkflowError>;

// A failed listing names the org it addressed, whatever detail the failure carried.
Listing alias_failure(const cli::CliCommandError& error, std::string_view alias) {
  // The CLI error is turned into a workflow error first, so the alias is attached to the converted
  // error and appears beside whatever detail the conversion produced.
  return std::unexpected(attach_alias_detail(cli_error_to_workflow_error(error), alias));
}

// The catalogue call every listing adapter makes, from the context, the alias and the probe.
using RecordCatalogue = std::expected<app_ports::ListedComponents, cli::CliCommandError> (*)(
    const cli::CatalogContext&, std::string_view, const concurrency::CancellationProbe&);

// Builds the port shared by the bundle and constraint-model listers, which differ only in the
// progress detail and the catalogue function. `detail` is kept as a view, so it must outlive the
// port; both callers pass string literals.
app_ports::Port<app_ports::ListedComponents, std::string_view, app_ports::Probe>
make_record_lister(std::shared_ptr<progress::ProgressReporter> reporter,
                   std::shared_ptr<const cli::CliGateway> gateway, std::string_view detail,
                   RecordCatalogue catalogue) {
  // The reporter and gateway are shared pointers, so the port keeps both alive for as long as it
  // exists.
  return [reporter = std::move(reporter), gateway = std::move(gateway), detail,
          catalogue](std::string_view alias, app_ports::Probe probe) -> Listing {
    // Reported although no metadata command runs: the user chose these like a metadata type.
    reporter->report_progress(ProgressStage::ListingMetadata, std::nullopt, std::nullopt, detail);
    // A fresh catalogue context is built from the gateway on each call; the alias and probe pass
    // straight through to the catalogue.
    auto listed = catalogue(catalog_context(gateway), alias, probe);
    if (!listed) {
      return alias_failure(listed.error(), alias);
    }
    return std::move(*listed);
  };
}

} // namespace

// The CLI version check and the org listing run in that order on one context, each reporting its
// own stage first, so the user sees CheckingCli before ListingOrgs.
decltype(app_ports::AppPorts::org_lister)
make_org_lister(std::shared_ptr<progress::ProgressReporter> reporter,
                std::shared_ptr<const cli::CliGateway> gateway) {
  return [reporter = std::move(reporter), gateway = std::move(gateway)](app_ports::Probe probe)
             -> std::expected<std::vector<domain::AuthorizedOrg>, app_ports::WorkflowError> {
    const cli::CatalogContext context = catalog_context(gateway);
    reporter->report_progress(ProgressStage::CheckingCli);
    if (auto checked = cli::check_sf_cli_version(context, probe); !checked) {
      // A failed check returns here, so ListingOrgs is never reported and no listing runs.
      return std::unexpected(cli_error_to_workflow_error(checked.error()));
    }
    reporter->report_progress(ProgressStage::ListingOrgs);
    // The check above already ran; the listing must not repeat it.
    auto orgs = cli::catalogs::list_authorized_orgs(context, std::nullopt, probe);
    if (!orgs) {
      // Unlike the listers below, this failure gets no alias detail, since this call takes no
      // alias.
      return std::unexpected(cli_error_to_workflow_error(orgs.error()));
    }
    return std::move(*orgs);
  };
}

decltype(app_ports::AppPorts::metadata_lister)
make_metadata_lister(std::shared_ptr<progress::ProgressReporter> reporter,
                     std::shared_ptr<const cli::CliGateway> gateway) {
  // The type name is reported as the progress detail before listing, so the stage names the type
  // being listed, for example CustomField.
  return [reporter = std::move(reporter),
          gateway = std::move(gateway)](std::string_view alias, std::string_view type_name,
                                        app_ports::Probe probe) -> Listing {
    reporter->report_progress(ProgressStage::ListingMetadata, std::nullopt, std::nullopt,
                              type_name);
    auto listed = cli::catalogs::list_org_metadata_components(catalog_context(gateway), type_name,
                                                              alias, probe);
    if (!listed) {
      // Failures name the alias through alias_failure, as the record listers' failures do.
      return alias_failure(listed.error(), alias);
    }
    return std::move(*listed);
  };
}

decltype(app_ports::AppPorts::bundle_lister)
make_bundle_lister(std::shared_ptr<progress::ProgressReporter> reporter,
                   std::shared_ptr<const cli::CliGateway> gateway) {
  return make_record_lister(std::move(reporter), std::move(gateway), "ProductBundle",
                            &cli::catalogs::list_bundle_products);
}

decltype(app_ports::AppPorts::constraint_model_lister)
make_constraint_model_lister(std::shared_ptr<progress::ProgressReporter> reporter,
                             std::shared_ptr<const cli::CliGateway> gateway) {
  return make_record_lister(std::move(reporter), std::move(gateway), "ConstraintModel",
                            &cli::catalogs::list_constraint_models);
}

} // namespace quillmark::server::ports
