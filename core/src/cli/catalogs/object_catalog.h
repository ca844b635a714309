// The customizable objects of an org, from its EntityDefinition records.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "cli/catalog_context.h"
#include "cli/catalogs/listed_component.h"
#include "cli/cli_command_error.h"
#include "concurrency/cancellation_probe.h"

namespace quillmark::cli::catalogs {

inline constexpr std::string_view kObjectCatalogLabel = "object catalog command";
inline constexpr std::string_view kObjectCatalogHint =
    "Verify the selected Salesforce org is authenticated and retry object loading.";

// In the order of the answer (sorted by API name by the query). Every record is checked
// before records that are not customizable are dropped. `alias` must not be blank.
std::expected<std::vector<ListedComponent>, CliCommandError>
list_customizable_objects(const CatalogContext& context, std::string_view alias,
                          const concurrency::CancellationProbe& probe);

} // namespace quillmark::cli::catalogs
