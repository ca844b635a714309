// The target org's listings, addressed by the username the comparison resolved for it.
#include "deploy_run/listing_cache.h"

namespace quillmark::deploy_run {

// Reads the cache under the target username the comparison resolved, so every caller in one run
// shares a single listing of the target's user permissions; a failed load leaves nothing cached,
// and the next call asks again.
std::expected<TargetUserPermissions, app_ports::WorkflowError>
load_target_user_permissions(UserPermissionCache& cache, const app_ports::AppPorts& ports,
                             const comparison::ComparisonSession& session,
                             const concurrency::CancellationProbe& probe) {
  // The port is held as a ListingLoader so that the shared cache helper can call it with the org
  // name and the probe.
  const ListingLoader<TargetUserPermissions> loader = ports.user_permission_lister;
  return cached_lookup_or_load(cache, loader, session.contents().target_username, probe);
}

std::expected<cli::ObjectFieldListing, app_ports::WorkflowError> load_target_object_fields(
    const app_ports::AppPorts& ports, const comparison::ComparisonSession& session,
    const std::set<std::string>& objects, const concurrency::CancellationProbe& probe) {
  // The object set goes straight to the port with no cache, so two calls for the same objects each
  // reach the org.
  return ports.object_field_lister(session.contents().target_username, objects, probe);
}

} // namespace quillmark::deploy_run
