// The orgs for which the Salesforce CLI holds an authorization.
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "cli/catalog_context.h"
#include "cli/cli_command_error.h"
#include "concurrency/cancellation_probe.h"
#include "domain/authorized_org.h"

namespace quillmark::cli::catalogs {

inline constexpr std::string_view kOrgCatalogLabel = "org catalog command";
inline constexpr std::string_view kOrgCatalogHint =
    "Run 'sf org list --json' to verify local org authentication, then retry.";

// Runs "sf org list --skip-connection-status" (after the version check when `version_check`
// is given) and reads every group of the answer. Entries without an alias are skipped; one
// alias listed twice must name the same org, and a scratch or sandbox listing wins the group.
// Sorted by alias without regard to case. Any malformed entry fails the whole listing.
std::expected<std::vector<domain::AuthorizedOrg>, CliCommandError>
list_authorized_orgs(const CatalogContext& context,
                     const std::optional<CatalogContext>& version_check,
                     const concurrency::CancellationProbe& probe);

} // namespace quillmark::cli::catalogs
