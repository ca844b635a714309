// The target org's listings, addressed by the username the comparison resolved for it.
#include "deploy_run/listing_cache.h"

namespace quillmark::deploy_run {

std::expected<TargetUserPermissions, app::WorkflowError>
load_target_user_permissions(UserPermissionCache& cache, const app::App& app,
                             const app::ComparisonSession& session,
                             const concurrency::CancellationProbe& probe) {
  const ListingLoader<TargetUserPermissions> loader = app.ports().user_permission_lister;
  return cached_lookup_or_load(cache, loader, session.contents().target_username, probe);
}

std::expected<cli::ObjectFieldListing, app::WorkflowError>
load_target_object_fields(const app::App& app, const app::ComparisonSession& session,
                          const std::set<std::string>& objects,
                          const concurrency::CancellationProbe& probe) {
  return app.ports().object_field_lister(session.contents().target_username, objects, probe);
}

} // namespace quillmark::deploy_run
