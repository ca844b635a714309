// The components of one Metadata API type in an org, from the CLI's metadata listing.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "cli/catalog_context.h"
#include "cli/catalogs/listed_component.h"
#include "cli/cli_command_error.h"
#include "concurrency/cancellation_probe.h"

namespace quillmark::cli::catalogs {

inline constexpr std::string_view kMetadataListingLabel = "metadata listing command";
inline constexpr std::string_view kMetadataListingHint =
    "Verify the selected Salesforce org is authenticated and retry component loading.";

// Runs "sf org list metadata --metadata-type {type_name}". Components of installed packages
// are left out, except the namespaced components of the types whose packaged members can be
// extended or referenced (fields, objects, platform events, Apex classes and pages, tabs,
// record types), which are kept as `Namespaced`. For "CustomTab" the org's standard tabs are
// added. Sorted by API name bytes. `type_name` and `alias` must not be blank.
std::expected<std::vector<ListedComponent>, CliCommandError>
list_org_metadata_components(const CatalogContext& context, std::string_view type_name,
                             std::string_view alias, const concurrency::CancellationProbe& probe);

// A layout name ("Object-Layout Name") whose layout part carries a namespace prefix, or any
// other name that is a namespaced custom name.
bool is_namespaced_component_name(std::string_view name);

} // namespace quillmark::cli::catalogs
