// The answers of read-only CLI commands, kept only while a compare operation runs.
#include "cli/cli_response_cache.h"

namespace quillmark::cli {
namespace {

// An empty `second` means every command whose first word matches qualifies.
struct CacheablePrefix {
  std::string_view first;
  std::optional<std::string_view> second;
};

constexpr CacheablePrefix kCacheablePrefixes[] = {
    {"version", std::nullopt},
    {"org", "list"},
    {"data", "query"},
};

} // namespace

CliCacheKey cli_cache_key(std::string_view program, std::span<const std::string> arguments,
                          const std::optional<std::filesystem::path>& working_directory) {
  // The directory is kept in its native form, so keys compare in the platform's own
  // representation; no directory and an empty path remain different keys.
  return CliCacheKey{
      std::string{program},
      std::vector<std::string>(arguments.begin(), arguments.end()),
      working_directory ? std::optional<std::string>{working_directory->native()} : std::nullopt,
  };
}

std::shared_ptr<CliResponseCache> new_cli_response_cache() {
  return std::make_shared<CliResponseCache>();
}

void reset_cli_response_cache(CliResponseCache& cache, bool enabled) {
  // The new map is built before the lock is taken, so the lock covers only the swap.
  std::optional<std::map<CliCacheKey, CliResponse>> fresh;
  if (enabled) {
    fresh.emplace();
  }
  const std::lock_guard lock{cache.mutex_};
  // The old entries are destroyed after the lock is released, with `fresh`.
  cache.entries_.swap(fresh);
}

// {"org","list","--json"} and {"version"} are cacheable; {"org","display"} and {"data"} are not.
bool is_cacheable_cli_command(std::span<const std::string> arguments) {
  for (const CacheablePrefix& prefix : kCacheablePrefixes) {
    if (arguments.empty() || arguments[0] != prefix.first) {
      continue;
    }
    if (!prefix.second || (arguments.size() >= 2 && arguments[1] == *prefix.second)) {
      return true;
    }
  }
  return false;
}

std::optional<CliResponse>
lookup_cached_cli_response(const CliResponseCache& cache, std::string_view program,
                           std::span<const std::string> arguments,
                           const std::optional<std::filesystem::path>& working_directory) {
  if (!is_cacheable_cli_command(arguments)) {
    return std::nullopt;
  }
  // The key is built before locking so the lock is held only for the map access.
  const CliCacheKey key = cli_cache_key(program, arguments, working_directory);
  const std::lock_guard lock{cache.mutex_};
  if (!cache.entries_) {
    return std::nullopt;
  }
  const auto found = cache.entries_->find(key);
  if (found == cache.entries_->end()) {
    return std::nullopt;
  }
  // A copy is returned so the caller owns it; the parsed JSON inside is a shared_ptr, so the copy
  // shares the same immutable document.
  return to_cached_cli_response(found->second);
}

void store_cached_cli_response(CliResponseCache& cache, std::string_view program,
                               std::span<const std::string> arguments,
                               const std::optional<std::filesystem::path>& working_directory,
                               const CliResponse& response) {
  if (!is_cacheable_cli_command(arguments)) {
    return;
  }
  CliCacheKey key = cli_cache_key(program, arguments, working_directory);
  // The copy is made outside the lock; when the cache turns out to be disabled, it is simply
  // discarded.
  CliResponse copy = to_cached_cli_response(response);
  const std::lock_guard lock{cache.mutex_};
  if (!cache.entries_) {
    return;
  }
  // A repeated command replaces the earlier answer rather than keeping both.
  cache.entries_->insert_or_assign(std::move(key), std::move(copy));
}

CliResponse to_cached_cli_response(const CliResponse& response) {
  // A plain copy: both texts are duplicated and the JSON pointer is shared.
  return response;
}

} // namespace quillmark::cli
