// The edition and sandbox flag of one org, from its Organization record.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "cli/catalog_context.h"
#include "cli/cli_command_error.h"
#include "concurrency/cancellation_probe.h"

namespace quillmark::cli::catalogs {

inline constexpr std::string_view kOrganizationQueryLabel = "organization query command";
inline constexpr std::string_view kOrganizationQueryHint =
    "Verify the selected Salesforce org is authenticated and retry the comparison.";

struct OrganizationKind {
  // As the org wrote it; never blank.
  std::string organization_type;
  bool is_sandbox = false;

  friend bool operator==(const OrganizationKind&, const OrganizationKind&) = default;
};

// Reads the first Organization record. `alias` must not be blank.
std::expected<OrganizationKind, CliCommandError>
query_organization_kind(const CatalogContext& context, std::string_view alias,
                        const concurrency::CancellationProbe& probe);

} // namespace quillmark::cli::catalogs
