// The port adapters that list the fields of an org's objects and the user permissions it knows.
#include "main/ports/field_catalogue_ports.h"

#include "cli/describe.h"
#include "main/ports/cli_port_context.h"
#include "main/ports/port_error_conversions.h"
#include "metadata/user_permission_filter.h"
#include "text/white_space.h"

namespace quillmark::server::ports {
namespace {

// A listing of the schema catalogue behind a port, run with the caller's probe.
template <typename Listing>
auto schema_listing_port(std::shared_ptr<const cli::CliGateway> gateway,
                         std::expected<Listing, cli::SchemaCatalogError> (*list)(
                             const cli::CatalogContext&, std::string_view,
                             const std::set<std::string>&, const concurrency::CancellationProbe&)) {
  return [gateway = std::move(gateway),
          list](std::string_view alias, const std::set<std::string>& objects,
                app::Probe probe) -> std::expected<Listing, app::WorkflowError> {
    auto listing = list(catalog_context(gateway), alias, objects, probe);
    if (!listing) {
      return std::unexpected(schema_error_to_workflow_error(listing.error()));
    }
    return std::move(*listing);
  };
}

} // namespace

decltype(app::AppPorts::object_field_lister)
make_object_field_lister(std::shared_ptr<const cli::CliGateway> gateway) {
  return schema_listing_port(std::move(gateway), &cli::list_object_fields);
}

decltype(app::AppPorts::external_key_field_lister)
make_external_key_field_lister(std::shared_ptr<const cli::CliGateway> gateway) {
  return schema_listing_port(std::move(gateway), &cli::list_external_key_fields);
}

decltype(app::AppPorts::user_permission_lister)
make_user_permission_lister(std::shared_ptr<const cli::CliGateway> gateway) {
  return [gateway = std::move(gateway)](
             std::string_view alias,
             app::Probe probe) -> std::expected<metadata::OrgUserPermissions, app::WorkflowError> {
    if (text::trim_white_space(alias).empty()) {
      return std::unexpected(
          app::new_workflow_error(app::WorkflowErrorKind::Operation, kBlankUserPermissionOrgText));
    }
    auto describe = cli::describe_sobject(catalog_context(gateway), alias, "PermissionSet", probe);
    if (!describe) {
      return std::unexpected(cli_error_to_workflow_error(describe.error()));
    }
    if (!*describe) {
      return std::unexpected(
          app::new_workflow_error(app::WorkflowErrorKind::Operation, kNoPermissionSetEntityText));
    }
    return metadata::user_permission_names_from_fields(**describe);
  };
}

} // namespace quillmark::server::ports
