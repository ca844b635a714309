// The per-run listing cache and the target listing callbacks.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deploy_run/listing_cache.h"
#include "run_test_support.h"

namespace quillmark::deploy_run {
namespace {

// The loader fails on its first call only. The failed load leaves nothing in the cache, so the
// next lookup of "a" asks again. The lookup after that is served from the cache, and "b" is asked
// once.
TEST(ListingCache, AsksEachOrgOnceAndAgainAfterAFailedLoad) {
  std::vector<std::string> asked;
  int failures_left = 1;
  // Records every org the loader is asked for. It returns an Operation error while failures_left
  // is positive; otherwise it returns a single permission field named "Permissions" plus the org.
  const ListingLoader<TargetUserPermissions> loader = [&](std::string_view org,
                                                          const concurrency::CancellationProbe&)
      -> std::expected<TargetUserPermissions, app_ports::WorkflowError> {
    asked.emplace_back(org);
    if (failures_left > 0) {
      --failures_left;
      return std::unexpected(app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation,
                                                           "describe failed"));
    }
    return TargetUserPermissions{{"Permissions" + std::string(org)}, {}};
  };
  UserPermissionCache cache;
  const testing::SettableProbe probe;
  EXPECT_FALSE(cached_lookup_or_load(cache, loader, "a", probe));
  const auto first = cached_lookup_or_load(cache, loader, "a", probe);
  // Served from the cache, so `asked` gains no third "a" and the fields match the first success.
  const auto again = cached_lookup_or_load(cache, loader, "a", probe);
  ASSERT_TRUE(first);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->permission_fields, first->permission_fields);
  EXPECT_TRUE(cached_lookup_or_load(cache, loader, "b", probe));
  // "a" appears twice, once for the failed load and once for the successful one, and "b" appears
  // once.
  EXPECT_EQ(asked, (std::vector<std::string>{"a", "a", "b"}));
}

// Over two rounds, the permission listing reaches the port once because of the cache. The field
// listing reaches it in each round, since that fetch takes no cache. Both fetches hand back the
// item they were given as `first`.
TEST(ListingCache, TargetCallbacksAskTheReviewedTargetUsernameAndKeepTheItem) {
  std::vector<std::string> asked;
  app_ports::AppPorts ports = app_ports::unfilled_app_ports();
  ports.user_permission_lister = [&](std::string_view org, const concurrency::CancellationProbe&)
      -> std::expected<merging::OrgUserPermissions, app_ports::WorkflowError> {
    asked.push_back("permissions " + std::string(org));
    return merging::OrgUserPermissions{};
  };
  ports.object_field_lister = [&](std::string_view org, const std::set<std::string>&,
                                  const concurrency::CancellationProbe&)
      -> std::expected<cli::ObjectFieldListing, app_ports::WorkflowError> {
    asked.push_back("fields " + std::string(org));
    return cli::ObjectFieldListing{};
  };
  testing::SessionFixture fixture(testing::org_contents({}));
  UserPermissionCache cache;
  const testing::SettableProbe probe;
  for (int round = 0; round < 2; ++round) {
    const auto permissions =
        fetch_target_user_permissions(cache, ports, *fixture.session, probe, 7);
    ASSERT_TRUE(permissions);
    // The caller's item (7 here, "src" below) is returned untouched next to the listing, so
    // callers can pair the answer with their own context.
    EXPECT_EQ(permissions->first, 7);
    const auto fields =
        fetch_target_object_fields(ports, *fixture.session, {"Account"}, probe, std::string("src"));
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->first, "src");
  }
  // One permissions call in total, because round two reads the cache, and two fields calls, one
  // per round.
  EXPECT_EQ(asked,
            (std::vector<std::string>{"permissions target@example.com", "fields target@example.com",
                                      "fields target@example.com"}));
}

} // namespace
} // namespace quillmark::deploy_run
