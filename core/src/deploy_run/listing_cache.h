// Per-org listings that one deploy run asks for more than once (the user permissions of the
// source and target orgs), kept so that the run and its retries ask each org only once, and the
// two callbacks that fetch the target's listings for one item of the caller's work.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "app_ports/app_ports.h"
#include "app_ports/workflow_error.h"
#include "cli/schema_catalog.h"
#include "comparison/comparison_session.h"
#include "concurrency/cancellation_probe.h"
#include "merging/user_permission_filter.h"

namespace quillmark::deploy_run {

// What the user permission listing answers for one org.
using TargetUserPermissions = merging::OrgUserPermissions;

// Org name (the reviewed username) → the listing of that org. Lives for one deploy run, used on
// one thread.
template <typename Value>
using ListingCache = std::map<std::string, Value, std::less<>>;

using UserPermissionCache = ListingCache<TargetUserPermissions>;

template <typename Value>
using ListingLoader = std::function<std::expected<Value, app_ports::WorkflowError>(
    std::string_view, const concurrency::CancellationProbe&)>;

// A stored listing is answered without calling the loader; a failed load stores nothing, so the
// next request for the same org asks again.
template <typename Value>
std::expected<Value, app_ports::WorkflowError>
cached_lookup_or_load(ListingCache<Value>& cache, const ListingLoader<Value>& loader,
                      std::string_view org_name, const concurrency::CancellationProbe& probe) {
  if (const auto found = cache.find(org_name); found != cache.end()) {
    return found->second;
  }
  auto loaded = loader(org_name, probe);
  if (!loaded) {
    return std::unexpected(std::move(loaded.error()));
  }
  cache.emplace(std::string(org_name), *loaded);
  return std::move(*loaded);
}

// The target org's user permissions through the cache, keyed by the reviewed target username.
std::expected<TargetUserPermissions, app_ports::WorkflowError>
load_target_user_permissions(UserPermissionCache& cache, const app_ports::AppPorts& ports,
                             const comparison::ComparisonSession& session,
                             const concurrency::CancellationProbe& probe);

template <typename Item>
std::expected<std::pair<Item, TargetUserPermissions>, app_ports::WorkflowError>
fetch_target_user_permissions(UserPermissionCache& cache, const app_ports::AppPorts& ports,
                              const comparison::ComparisonSession& session,
                              const concurrency::CancellationProbe& probe, Item item) {
  auto permissions = load_target_user_permissions(cache, ports, session, probe);
  if (!permissions) {
    return std::unexpected(std::move(permissions.error()));
  }
  return std::pair<Item, TargetUserPermissions>(std::move(item), std::move(*permissions));
}

// The target org's fields of `objects`, never cached: each call asks the org.
std::expected<cli::ObjectFieldListing, app_ports::WorkflowError> load_target_object_fields(
    const app_ports::AppPorts& ports, const comparison::ComparisonSession& session,
    const std::set<std::string>& objects, const concurrency::CancellationProbe& probe);

template <typename Item>
std::expected<std::pair<Item, cli::ObjectFieldListing>, app_ports::WorkflowError>
fetch_target_object_fields(const app_ports::AppPorts& ports,
                           const comparison::ComparisonSession& session,
                           const std::set<std::string>& objects,
                           const concurrency::CancellationProbe& probe, Item item) {
  auto listing = load_target_object_fields(ports, session, objects, probe);
  if (!listing) {
    return std::unexpected(std::move(listing.error()));
  }
  return std::pair<Item, cli::ObjectFieldListing>(std::move(item), std::move(*listing));
}

} // namespace quillmark::deploy_run
