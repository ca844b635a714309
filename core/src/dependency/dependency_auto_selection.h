// Dependency auto-selection: which components the selected ones reference in the source org,
// asked of the Tooling API in parallel chunks and mapped back to component keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_command_error.h"
#include "dependency/tooling_queries.h"
#include "domain/dependency_discovery.h"
#include "process/run_error.h"

namespace quillmark::dependency {

inline constexpr std::size_t kDependencyChunkSize = 200;
inline constexpr std::size_t kChunksPerDependencyWave = 4;
inline constexpr std::uint64_t kDependencyRowCap = 2000;
inline constexpr std::size_t kUnresolvedPerComponent = 20;
inline constexpr std::size_t kDisabledReasonCharacters = 2048;

using IdChunk = std::vector<std::string>;

// The entry: `Found`, or `Disabled` with the reason for any failure but a cancellation, which
// is returned. `org` is given to every command as --target-org; a blank one is a programming
// fault. An empty selection runs no command.
std::expected<domain::DependencyDiscovery, process::CliRunError>
discover_dependencies(DependencyQueryContext& context, std::string_view org,
                      const std::vector<metadata_types::ComponentKey>& selection,
                      const concurrency::CancellationProbe& probe);

// The four stages: identities of the selection, dependency waves, identities of what they
// reference, and the mapping to keys. Any query failure ends it.
std::expected<domain::DependencyDiscovery::Found, cli::CliCommandError>
resolve_component_dependencies(DependencyQueryContext& context, std::string_view org,
                               const std::vector<metadata_types::ComponentKey>& selection,
                               const concurrency::CancellationProbe& probe);

// One identity chunk read: `done` grows by one and the counted progress is reported.
void count_resolved_id_chunk(DependencyQueryContext& context);
// Raises the planned total, saturating at the largest 32-bit count.
void add_id_chunks_to_total(IdChunkCounter& counter, std::uint64_t count);
// The first `count` chunks of the queue, in order.
std::vector<IdChunk> take_dependency_wave(std::deque<IdChunk>& pending, std::size_t count);

// Cuts values into chunks of 200, the last one shorter.
std::vector<IdChunk> chunk_values(const std::vector<std::string>& values);

} // namespace quillmark::dependency
