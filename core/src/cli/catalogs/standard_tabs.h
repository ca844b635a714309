// The standard tabs of an org, from its TabDefinition records.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "cli/catalog_context.h"
#include "cli/catalogs/listed_component.h"
#include "cli/cli_command_error.h"
#include "concurrency/cancellation_probe.h"

namespace quillmark::cli::catalogs {

inline constexpr std::string_view kStandardTabLabel = "standard tab query command";
inline constexpr std::string_view kStandardTabHint =
    "Verify the selected Salesforce org is authenticated and retry component loading.";

// Tabs named "standard-<identifier>", in the order of the answer. Custom tabs are skipped:
// the metadata listing already names them.
std::expected<std::vector<ListedComponent>, CliCommandError>
list_standard_tabs(const CatalogContext& context, std::string_view alias,
                   const concurrency::CancellationProbe& probe);

} // namespace quillmark::cli::catalogs
