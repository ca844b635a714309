// The permission container catalogue of one org through the Salesforce CLI: its permission
// sets and profiles with their metadata full names, its permission set names, its licences.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/catalog_context.h"
#include "concurrency/cancellation_probe.h"
#include "domain/permission_container.h"

namespace quillmark::permission_sync {

inline constexpr std::chrono::seconds kCatalogCommandTimeout{120};

// The one question the synchronization asks of an org's containers.
class PermissionContainerCatalog {
 public:
  virtual ~PermissionContainerCatalog() = default;
  // Sorted by `compare_permission_containers`. A blank alias is a broken invariant.
  virtual std::expected<std::vector<domain::PermissionContainer>, domain::PermissionCatalogError>
  query_permission_containers(std::string_view alias,
                              const concurrency::CancellationProbe& probe) const = 0;
};

// The catalogue over the CLI; every command runs with the context's time-out.
std::shared_ptr<PermissionContainerCatalog>
make_permission_container_catalog(cli::CatalogContext context);

std::expected<std::vector<domain::PermissionContainer>, domain::PermissionCatalogError>
query_permission_containers(const cli::CatalogContext& context, std::string_view alias,
                            const concurrency::CancellationProbe& probe);

// Permission set names (namespaced ones with their prefix and "__"), byte order, no duplicates.
std::expected<std::vector<std::string>, domain::PermissionCatalogError>
list_permission_sets(const cli::CatalogContext& context, std::string_view org,
                     const concurrency::CancellationProbe& probe);

// The permission set licence and user licence names of the org.
std::expected<std::set<std::string>, domain::PermissionCatalogError>
list_license_names(const cli::CatalogContext& context, std::string_view org,
                   const concurrency::CancellationProbe& probe);

// CLI output redaction, assignments of tokens and secrets masked, line breaks and tabs folded
// into one space, trimmed, at most 2,000 characters.
std::string sanitize_catalog_text(std::string_view text);

} // namespace quillmark::permission_sync
