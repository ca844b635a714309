// The answers of read-only CLI commands, kept only while a compare operation runs.
#pragma once

#include <compare>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/cli_response.h"

namespace quillmark::cli {

// Program, arguments exactly as the caller passed them (no appended "--json") and working
// directory; equal only when every part is equal byte for byte.
struct CliCacheKey {
  std::string program;
  std::vector<std::string> arguments;
  std::optional<std::string> working_directory;

  friend auto operator<=>(const CliCacheKey&, const CliCacheKey&) = default;
  friend bool operator==(const CliCacheKey&, const CliCacheKey&) = default;
};

CliCacheKey cli_cache_key(std::string_view program, std::span<const std::string> arguments,
                          const std::optional<std::filesystem::path>& working_directory);

// One object per process, shared by the server, the workflow and the gateway. Disabled (no
// map) until a compare operation enables it; there is no size limit and no expiry because a
// map never outlives the operation that enabled it.
class CliResponseCache {
 public:
  CliResponseCache() = default;
  CliResponseCache(const CliResponseCache&) = delete;
  CliResponseCache& operator=(const CliResponseCache&) = delete;

 private:
  friend void reset_cli_response_cache(CliResponseCache& cache, bool enabled);
  friend std::optional<CliResponse>
  lookup_cached_cli_response(const CliResponseCache& cache, std::string_view program,
                             std::span<const std::string> arguments,
                             const std::optional<std::filesystem::path>& working_directory);
  friend void store_cached_cli_response(
      CliResponseCache& cache, std::string_view program, std::span<const std::string> arguments,
      const std::optional<std::filesystem::path>& working_directory, const CliResponse& response);

  // Held only for one reset, look-up or store; never while a child process runs.
  mutable std::mutex mutex_;
  std::optional<std::map<CliCacheKey, CliResponse>> entries_;
};

// A disabled cache.
std::shared_ptr<CliResponseCache> new_cli_response_cache();

// Drops every entry; afterwards the cache is empty and enabled, or disabled.
void reset_cli_response_cache(CliResponseCache& cache, bool enabled);

// "version …", "org list …" and "data query …": commands that only read.
bool is_cacheable_cli_command(std::span<const std::string> arguments);

// A copy of the stored answer; none when the command is not cacheable, the cache is disabled
// or nothing is stored under the key.
std::optional<CliResponse>
lookup_cached_cli_response(const CliResponseCache& cache, std::string_view program,
                           std::span<const std::string> arguments,
                           const std::optional<std::filesystem::path>& working_directory);

// Keeps a copy under the key, replacing an earlier one; dropped when the command is not
// cacheable or the cache is disabled.
void store_cached_cli_response(CliResponseCache& cache, std::string_view program,
                               std::span<const std::string> arguments,
                               const std::optional<std::filesystem::path>& working_directory,
                               const CliResponse& response);

// The copy the cache keeps: every field of the response.
CliResponse to_cached_cli_response(const CliResponse& response);

} // namespace quillmark::cli
