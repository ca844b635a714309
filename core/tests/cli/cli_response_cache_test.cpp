// Tests of the response cache: which commands it keeps, keys, resets and copies.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/cli_response_cache.h"

namespace quillmark::cli {
namespace {

using Args = std::vector<std::string>;

// Builds a successful response holding only the given stdout text: empty stderr, a shared envelope
// of {"status": 0}, exit code 0 and the final flag false, so tests can tell stored entries apart
// by their stdout alone.
CliResponse response(std::string stdout_text) {
  return CliResponse{std::move(stdout_text), "",
                     std::make_shared<const json::Json>(json::Json{{"status", 0}}), 0, false};
}

// Only "version", "org list" and "data query" count as read-only, whatever options follow them;
// matching is case-sensitive ("Version" is refused), and a bare group such as "org" or "data", an
// empty list or any writing command is refused.
TEST(CliResponseCache, KeepsOnlyReadOnlyCommands) {
  struct Case {
    Args arguments;
    bool cacheable;
  };
  const Case cases[] = {
      {{"version"}, true},
      {{"version", "--verbose"}, true},
      {{"org", "list"}, true},
      {{"org", "list", "metadata", "--metadata-type", "ApexClass"}, true},
      {{"data", "query", "--query", "SELECT Id FROM Account", "--use-tooling-api"}, true},
      {{}, false},
      {{"org"}, false},
      {{"data"}, false},
      {{"org", "display"}, false},
      {{"Version"}, false},
      {{"data", "upsert", "bulk"}, false},
      {{"project", "deploy", "start"}, false},
  };
  for (const Case& c : cases) {
    // PrintToString puts the whole argument list in the failure message, so a failing case names
    // itself.
    EXPECT_EQ(is_cacheable_cli_command(c.arguments), c.cacheable)
        << ::testing::PrintToString(c.arguments);
  }
}

TEST(CliResponseCache, StoresOnlyWhileEnabledAndForgetsOnReset) {
  const Args query{"data", "query", "--query", "q"};
  auto cache = new_cli_response_cache();
  // A new cache starts disabled: this store is dropped, so after the enabling reset the lookup
  // still finds nothing.
  store_cached_cli_response(*cache, "sf", query, std::nullopt, response("disabled"));
  reset_cli_response_cache(*cache, true);
  EXPECT_FALSE(lookup_cached_cli_response(*cache, "sf", query, std::nullopt));

  store_cached_cli_response(*cache, "sf", query, std::nullopt, response("first"));
  // A second store under the same key replaces the first, so the lookup returns "second".
  store_cached_cli_response(*cache, "sf", query, std::nullopt, response("second"));
  const auto found = lookup_cached_cli_response(*cache, "sf", query, std::nullopt);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->stdout, "second");

  // Resetting with true empties the cache and keeps it storing; resetting with false also empties
  // it, so the "again" entry is gone afterwards.
  reset_cli_response_cache(*cache, true);
  EXPECT_FALSE(lookup_cached_cli_response(*cache, "sf", query, std::nullopt));
  store_cached_cli_response(*cache, "sf", query, std::nullopt, response("again"));
  reset_cli_response_cache(*cache, false);
  EXPECT_FALSE(lookup_cached_cli_response(*cache, "sf", query, std::nullopt));
}

// Nothing is normalised: "sf" and "/usr/bin/sf" are different programs, "q" and "Q" are different
// queries, and a stored working directory never matches an absent one.
TEST(CliResponseCache, KeysCompareProgramArgumentsAndWorkingDirectoryExactly) {
  const Args query{"data", "query", "--query", "q"};
  auto cache = new_cli_response_cache();
  // Enabling comes first because a fresh cache drops every store.
  reset_cli_response_cache(*cache, true);
  store_cached_cli_response(*cache, "sf", query, std::filesystem::path{"/tmp/a"}, response("a"));
  EXPECT_TRUE(lookup_cached_cli_response(*cache, "sf", query, std::filesystem::path{"/tmp/a"}));
  EXPECT_FALSE(lookup_cached_cli_response(*cache, "sf", query, std::filesystem::path{"/tmp/b"}));
  EXPECT_FALSE(lookup_cached_cli_response(*cache, "sf", query, std::nullopt));
  EXPECT_FALSE(
      lookup_cached_cli_response(*cache, "/usr/bin/sf", query, std::filesystem::path{"/tmp/a"}));
  EXPECT_FALSE(lookup_cached_cli_response(*cache, "sf", Args{"data", "query", "--query", "Q"},
                                          std::filesystem::path{"/tmp/a"}));
  // Not cacheable: neither stored nor found.
  const Args display{"org", "display"};
  // "org display" is refused by is_cacheable_cli_command, so this store is ignored and the lookup
  // misses.
  store_cached_cli_response(*cache, "sf", display, std::nullopt, response("x"));
  EXPECT_FALSE(lookup_cached_cli_response(*cache, "sf", display, std::nullopt));
}

TEST(CliResponseCache, LookupsHandOutCopies) {
  const Args version{"version"};
  auto cache = new_cli_response_cache();
  reset_cli_response_cache(*cache, true);
  store_cached_cli_response(*cache, "sf", version, std::nullopt, response("kept"));
  auto copy = lookup_cached_cli_response(*cache, "sf", version, std::nullopt);
  ASSERT_TRUE(copy);
  // Changing the returned response must not reach the stored entry: the next lookup still sees
  // "kept" and exit code 0.
  copy->stdout = "changed";
  copy->exit_code = 9;
  const auto again = lookup_cached_cli_response(*cache, "sf", version, std::nullopt);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->stdout, "kept");
  EXPECT_EQ(again->exit_code, 0);
}

} // namespace
} // namespace quillmark::cli
