// The stages of dependency auto-selection.
#include "dependency/dependency_auto_selection.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "metadata_types/name_rules.h"
#include "metadata_types/type_catalogue.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace quillmark::dependency {
namespace {

using Found = domain::DependencyDiscovery::Found;
using Outcome = std::expected<Found, cli::CliCommandError>;

// Ceiling for the progress counters; counts that would pass it stay at it.
constexpr std::uint32_t kMaxCount = std::numeric_limits<std::uint32_t>::max();

// Clamps a 64-bit count to 32 bits: 5000000000 becomes 4294967295, 42 stays 42.
std::uint32_t saturating(std::uint64_t value) {
  return value > kMaxCount ? kMaxCount : static_cast<std::uint32_t>(value);
}

// The list comes out sorted and without duplicates, as the set holds it.
std::vector<std::string> as_list(const std::set<std::string>& values) {
  return {values.begin(), values.end()};
}

// Stage 1: every selected component's record id.
std::expected<void, cli::CliCommandError>
resolve_selection_ids(DependencyQueryContext& context, std::string_view org,
                      const std::vector<metadata_types::ComponentKey>& selection,
                      ComponentIdRegistry& registry, domain::DependencyWarnings& warnings,
                      const concurrency::CancellationProbe& probe) {
  // Custom fields add their object to both sets, object types add their own name, and every other
  // type is resolved by listing that type.
  std::set<std::string> object_names;
  std::set<std::string> field_objects;
  std::set<MetadataType> listing_types;
  for (const metadata_types::ComponentKey& key : selection) {
    if (key.type == MetadataType::CustomField) {
      // A field name without a dot contributes nothing.
      if (const auto parts = metadata_types::split_dotted_name(key.name)) {
        object_names.emplace(parts->first);
        field_objects.emplace(parts->first);
      }
    } else if (metadata_types::is_object_type(key.type)) {
      object_names.insert(key.name);
    } else {
      listing_types.insert(key.type);
    }
  }
  const std::vector<IdChunk> name_chunks =
      chunk_values(quotable_values(as_list(object_names), warnings));
  const std::vector<std::string> field_object_names =
      quotable_values(as_list(field_objects), warnings);
  // All of this stage's chunks are added to the progress total before any query runs, so the total
  // does not jump as results arrive.
  add_id_chunks_to_total(context.id_chunks, name_chunks.size());
  add_id_chunks_to_total(context.id_chunks, chunk_values(field_object_names).size());
  add_id_chunks_to_total(context.id_chunks, listing_types.size());

  // Name chunks go first and listing types after; the reads below index the results by that order.
  std::vector<IdentityWorkItem> items;
  for (const IdChunk& chunk : name_chunks) {
    items.push_back({chunk});
  }
  for (const MetadataType type : listing_types) {
    items.push_back({type});
  }
  auto identities = run_parallel_metadata_listings(context, org, std::move(items), probe);
  if (!identities) {
    return std::unexpected(std::move(identities.error()));
  }
  // Entity rows are read before the field query is built, since that query needs the object ids
  // they supply.
  for (std::size_t i = 0; i < name_chunks.size(); ++i) {
    read_entity_definition_rows(registry, std::get<ToolingQueryResult>((*identities)[i]).records);
    count_resolved_id_chunk(context);
  }

  std::vector<std::string> tables;
  for (const std::string& object : field_object_names) {
    const auto entity = registry.entity_name_to_id.find(object);
    // An object with a known entity id is queried by that id, any other by its name.
    tables.push_back(entity != registry.entity_name_to_id.end() ? entity->second : object);
  }
  auto fields =
      run_parallel_dependency_queries(context, org, DependencyQueryKind::CustomFieldsByObject,
                                      chunk_values(quotable_values(tables, warnings)), probe);
  if (!fields) {
    return std::unexpected(std::move(fields.error()));
  }
  for (const ToolingQueryResult& chunk : *fields) {
    read_custom_field_rows(registry, chunk.records);
    count_resolved_id_chunk(context);
  }

  // Listing results start right after the name chunk results.
  std::size_t index = name_chunks.size();
  for (const MetadataType type : listing_types) {
    read_listing_entries(registry, type, std::get<std::vector<json::Json>>((*identities)[index++]));
    count_resolved_id_chunk(context);
  }
  return {};
}

// Stage 2: the dependency rows of the selected ids, halving chunks that hit the row cap.
std::expected<std::vector<DependencyEdge>, cli::CliCommandError>
query_dependency_edges(DependencyQueryContext& context, std::string_view org,
                       const std::vector<metadata_types::ComponentKey>& selection,
                       const ComponentIdRegistry& registry, domain::DependencyWarnings& warnings,
                       const concurrency::CancellationProbe& probe) {
  // Seeds are the distinct record ids of selected components; a component stage 1 gave no id is
  // not queried.
  std::set<std::string> visited;
  std::vector<std::string> seeds;
  for (const metadata_types::ComponentKey& key : selection) {
    const auto id = registry.key_to_id.find(key);
    if (id != registry.key_to_id.end() && visited.insert(id->second).second) {
      seeds.push_back(id->second);
    }
  }
  std::deque<IdChunk> pending;
  for (IdChunk& chunk : chunk_values(quotable_values(std::move(seeds), warnings))) {
    pending.push_back(std::move(chunk));
  }
  std::set<std::pair<std::string, std::string>> seen_pairs;
  std::vector<DependencyEdge> edges;
  std::uint32_t done = 0;
  // Each pass sends up to kChunksPerDependencyWave chunks at once; split chunks join the back of
  // the queue and go out in a later wave.
  while (!pending.empty()) {
    std::vector<IdChunk> wave =
        take_dependency_wave(pending, std::min(kChunksPerDependencyWave, pending.size()));
    // Measured after the wave is taken, so it counts only chunks still waiting.
    const std::uint32_t queued = saturating(pending.size());
    auto results = run_parallel_dependency_queries(context, org, DependencyQueryKind::Dependencies,
                                                   wave, probe);
    if (!results) {
      return std::unexpected(std::move(results.error()));
    }
    for (std::size_t i = 0; i < wave.size(); ++i) {
      IdChunk& chunk = wave[i];
      const ToolingQueryResult& result = (*results)[i];
      done = done == kMaxCount ? done : done + 1;
      if (context.progress) {
        // The estimated total is the wave's chunks still to read plus those queued plus those
        // done: a wave of 4 at i = 0, 6 queued and done = 1 give 3 + 6 + 1 = 10.
        const std::uint64_t total = std::uint64_t{wave.size() - 1 - i} + queued + done;
        context.progress->report_progress(progress::ProgressStage::QueryingDependencies, done,
                                          saturating(total));
      }
      // A result at the row cap may be cut short, so a chunk of more than one id is halved,
      // re-queried and its rows ignored: a chunk of 5 becomes 2 and 3.
      if (result.total_size == kDependencyRowCap && chunk.size() > 1) {
        const auto middle = chunk.begin() + static_cast<std::ptrdiff_t>(chunk.size() / 2);
        pending.emplace_back(chunk.begin(), middle);
        pending.emplace_back(middle, chunk.end());
        continue;
      }
      // A single id at the cap cannot be split further; its rows are kept and the warning names it
      // by component name when known, else by id.
      if (result.total_size == kDependencyRowCap) {
        const auto key = registry.id_to_key.find(chunk.front());
        domain::push_dependency_warning(
            warnings,
            fmt::format("Dependency list for {} may be incomplete: the API returned the "
                        "2000-row cap.",
                        key != registry.id_to_key.end() ? key->second.name : chunk.front()));
      }
      for (const json::Json& row : result.records) {
        std::optional<DependencyEdge> edge = read_dependency_row(row);
        // An edge already seen for the same component and referenced id is dropped, so halved
        // chunks and repeated rows never yield duplicates.
        if (edge && seen_pairs.emplace(edge->component_id, edge->referenced_id).second) {
          edges.push_back(std::move(*edge));
        }
      }
    }
  }
  return edges;
}

bool is_unmapped(const ComponentIdRegistry& registry, const std::string& id) {
  return !registry.id_to_key.contains(id);
}

// Stage 3: the identities of referenced custom fields and custom objects stage 1 did not name.
std::expected<void, cli::CliCommandError>
resolve_referenced_ids(DependencyQueryContext& context, std::string_view org,
                       const std::vector<DependencyEdge>& edges, ComponentIdRegistry& registry,
                       domain::DependencyWarnings& warnings,
                       const concurrency::CancellationProbe& probe) {
  // Only referenced custom fields and custom objects the registry does not map yet are looked up.
  std::set<std::string> field_ids;
  std::set<std::string> entity_ids;
  for (const DependencyEdge& edge : edges) {
    if (edge.referenced_type == "CustomField" && is_unmapped(registry, edge.referenced_id)) {
      field_ids.insert(edge.referenced_id);
    } else if (edge.referenced_type == "CustomObject" &&
               is_unmapped(registry, edge.referenced_id)) {
      entity_ids.insert(edge.referenced_id);
    }
  }
  const std::vector<IdChunk> field_chunks =
      chunk_values(quotable_values(as_list(field_ids), warnings));
  add_id_chunks_to_total(context.id_chunks, field_chunks.size());
  auto fields = run_parallel_dependency_queries(context, org, DependencyQueryKind::CustomFieldsById,
                                                field_chunks, probe);
  if (!fields) {
    return std::unexpected(std::move(fields.error()));
  }
  std::vector<json::Json> field_rows;
  for (const ToolingQueryResult& chunk : *fields) {
    field_rows.insert(field_rows.end(), chunk.records.begin(), chunk.records.end());
    count_resolved_id_chunk(context);
  }
  // Each field's owning object, when given as an entity id the registry lacks, joins the entity
  // lookup in the form id15 returns.
  for (const json::Json& row : field_rows) {
    const auto table = text_member(row, "TableEnumOrId");
    if (table && is_entity_id(*table) && !registry.entity_id_to_name.contains(id15(*table))) {
      entity_ids.insert(id15(*table));
    }
  }
  const std::vector<IdChunk> entity_chunks =
      chunk_values(quotable_values(as_list(entity_ids), warnings));
  add_id_chunks_to_total(context.id_chunks, entity_chunks.size());
  auto entities = run_parallel_dependency_queries(
      context, org, DependencyQueryKind::EntitiesByDurableId, entity_chunks, probe);
  if (!entities) {
    return std::unexpected(std::move(entities.error()));
  }
  for (const ToolingQueryResult& chunk : *entities) {
    read_entity_definition_rows(registry, chunk.records);
    count_resolved_id_chunk(context);
  }
  // Field rows are read after the entity rows, so the owning objects found above are already in
  // the registry then.
  read_custom_field_rows(registry, field_rows);
  return {};
}

// Tests the part after the dot, or the whole name when split_dotted_name finds no dot.
bool part_after_dot_is_namespaced(const std::string& name) {
  const auto parts = metadata_types::split_dotted_name(name);
  return metadata_types::is_namespaced_custom_name(parts ? parts->second : name);
}

// Key becomes a dependency, Unresolved an entry in found.unresolved, and Nothing is dropped.
enum class Mapping { Nothing, Key, Unresolved };

// What one reference stands for, by its referenced type.
std::pair<Mapping, std::optional<metadata_types::ComponentKey>>
map_reference(const DependencyEdge& edge, const ComponentIdRegistry& registry) {
  const std::string& type = edge.referenced_type;
  const std::string& name = edge.referenced_name;
  const auto known = registry.id_to_key.find(edge.referenced_id);
  // A flow name containing "__" is dropped, a plain API name becomes a Flow key and any other name
  // is unresolved; no other branch returns Unresolved.
  if (type == "Flow") {
    if (name.find("__") != std::string::npos) {
      return {Mapping::Nothing, std::nullopt};
    }
    if (metadata_types::is_plain_api_name(name)) {
      return {Mapping::Key, metadata_types::ComponentKey{MetadataType::Flow, name}};
    }
    return {Mapping::Unresolved, std::nullopt};
  }
  // These code types are keyed by the referenced name alone, with no registry lookup; names
  // containing "__" are dropped.
  if (type == "ApexPage" || type == "ApexClass" || type == "ApexTrigger" ||
      type == "AuraDefinitionBundle" || type == "LightningComponentBundle") {
    if (name.find("__") != std::string::npos) {
      return {Mapping::Nothing, std::nullopt};
    }
    return {Mapping::Key,
            metadata_types::ComponentKey{*metadata_types::metadata_type_from_name(type), name}};
  }
  // Every other type needs an id the registry maps; only custom fields and object types whose part
  // after the dot is not namespaced become keys.
  if (known == registry.id_to_key.end()) {
    return {Mapping::Nothing, std::nullopt};
  }
  const metadata_types::ComponentKey& key = known->second;
  if (type == "CustomField" && key.type == MetadataType::CustomField &&
      !part_after_dot_is_namespaced(key.name)) {
    return {Mapping::Key, key};
  }
  if (type == "CustomObject" && metadata_types::is_object_type(key.type) &&
      !part_after_dot_is_namespaced(key.name)) {
    return {Mapping::Key, key};
  }
  return {Mapping::Nothing, std::nullopt};
}

// Stage 4: every edge, in sorted order, to a dependency, an unresolved entry or nothing.
void map_edges(const std::vector<DependencyEdge>& edges, const ComponentIdRegistry& registry,
               Found& found) {
  std::map<metadata_types::ComponentKey, std::set<std::string>> recorded_labels;
  std::map<metadata_types::ComponentKey, std::uint64_t> overflow;
  for (const DependencyEdge& edge : edges) {
    // Edges from components the registry cannot name, or to a namespaced reference, are skipped.
    const auto source = registry.id_to_key.find(edge.component_id);
    if (source == registry.id_to_key.end() || edge.referenced_namespace) {
      continue;
    }
    const auto [mapping, key] = map_reference(edge, registry);
    if (mapping == Mapping::Key) {
      // A component referencing itself adds no dependency.
      if (*key != source->second) {
        found.dependencies[source->second].insert(*key);
      }
      continue;
    }
    if (mapping == Mapping::Nothing) {
      continue;
    }
    // The label prefers the registry's name for the referenced id over the name in the row.
    const auto named = registry.id_to_key.find(edge.referenced_id);
    const std::string label =
        fmt::format("{} {}", edge.referenced_type,
                    named != registry.id_to_key.end() ? named->second.name : edge.referenced_name);
    // A label already recorded for this component is skipped before the cap is checked, so the
    // overflow counts distinct labels only.
    if (!recorded_labels[source->second].insert(label).second) {
      continue;
    }
    std::vector<domain::UnresolvedDependency>& list = found.unresolved[source->second];
    // Past the per-component cap only a count is kept: with a cap of N, N + 3 distinct labels give
    // N entries and then "... and 3 more" with an empty label.
    if (list.size() < kUnresolvedPerComponent) {
      list.push_back({label, fmt::format("{}: could not be matched automatically; make sure it "
                                         "exists in the target org or select it manually.",
                                         label)});
    } else {
      ++overflow[source->second];
    }
  }
  for (const auto& [source, count] : overflow) {
    found.unresolved[source].push_back({"", fmt::format("... and {} more", count)});
  }
}

} // namespace

// Splits values into consecutive chunks of kDependencyChunkSize, the last one shorter: twice the
// size plus one values give two full chunks and one of a single value; no values give no chunks.
std::vector<IdChunk> chunk_values(const std::vector<std::string>& values) {
  std::vector<IdChunk> chunks;
  for (std::size_t start = 0; start < values.size(); start += kDependencyChunkSize) {
    const std::size_t end = std::min(values.size(), start + kDependencyChunkSize);
    chunks.emplace_back(values.begin() + static_cast<std::ptrdiff_t>(start),
                        values.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return chunks;
}

// The total is raised to at least done, so progress never reports more done than total.
void count_resolved_id_chunk(DependencyQueryContext& context) {
  std::uint32_t done = 0;
  std::uint32_t total = 0;
  {
    const std::scoped_lock lock(context.id_chunks.mutex);
    IdChunkCounter& counter = context.id_chunks;
    // done stays at the ceiling instead of wrapping.
    counter.done = counter.done == kMaxCount ? counter.done : counter.done + 1;
    counter.total = std::max(counter.total, counter.done);
    done = counter.done;
    total = counter.total;
  }
  // Reported outside the lock: a progress sink must never run under it.
  if (context.progress) {
    context.progress->report_progress(progress::ProgressStage::ResolvingDependencyIds, done, total);
  }
}

// Adds under the lock without passing the ceiling: a total of 4294967290 plus 10 stays at
// 4294967295.
void add_id_chunks_to_total(IdChunkCounter& counter, std::uint64_t count) {
  const std::scoped_lock lock(counter.mutex);
  counter.total =
      saturating(std::uint64_t{counter.total} + std::min<std::uint64_t>(count, kMaxCount));
}

// Moves up to count chunks off the front of the queue, fewer when it runs out.
std::vector<IdChunk> take_dependency_wave(std::deque<IdChunk>& pending, std::size_t count) {
  std::vector<IdChunk> wave;
  for (std::size_t i = 0; i < count && !pending.empty(); ++i) {
    wave.push_back(std::move(pending.front()));
    pending.pop_front();
  }
  return wave;
}

// The stages must run in this order: stage 2 seeds from ids stage 1 put in the registry, stage 3
// fills the registry for referenced ids, and stage 4 maps edges through it.
Outcome resolve_component_dependencies(DependencyQueryContext& context, std::string_view org,
                                       const std::vector<metadata_types::ComponentKey>& selection,
                                       const concurrency::CancellationProbe& probe) {
  Found found;
  ComponentIdRegistry registry;
  if (auto resolved =
          resolve_selection_ids(context, org, selection, registry, found.warnings, probe);
      !resolved) {
    return std::unexpected(std::move(resolved.error()));
  }
  auto edges = query_dependency_edges(context, org, selection, registry, found.warnings, probe);
  if (!edges) {
    return std::unexpected(std::move(edges.error()));
  }
  // Sorting fixes the order map_edges walks, which decides which labels fill each component's
  // unresolved cap first.
  std::sort(edges->begin(), edges->end());
  if (auto resolved = resolve_referenced_ids(context, org, *edges, registry, found.warnings, probe);
      !resolved) {
    return std::unexpected(std::move(resolved.error()));
  }
  map_edges(*edges, registry, found);
  return found;
}

// A blank alias is a caller error and throws; an empty selection returns an empty result without
// any query.
std::expected<domain::DependencyDiscovery, process::CliRunError>
discover_dependencies(DependencyQueryContext& context, std::string_view org,
                      const std::vector<metadata_types::ComponentKey>& selection,
                      const concurrency::CancellationProbe& probe) {
  if (text::trim_white_space(org).empty()) {
    throw std::logic_error("Source alias must not be blank");
  }
  if (selection.empty()) {
    return domain::DependencyDiscovery{Found{}};
  }
  auto found = resolve_component_dependencies(context, org, selection, probe);
  if (found) {
    return domain::DependencyDiscovery{std::move(*found)};
  }
  // Cancellation is passed on as an error rather than turned into a disabled result.
  if (found.error().is_cancelled()) {
    return std::unexpected(std::get<cli::CliCommandError::Run>(found.error().value).error);
  }
  // Any other failure disables auto-selection with a reason cut to kDisabledReasonCharacters
  // scalar values, instead of failing the run.
  const std::string text = cli::cli_command_error_text(found.error());
  return domain::DependencyDiscovery{domain::DependencyDiscovery::Disabled{
      fmt::format("Dependency auto-selection is disabled: {}",
                  text::take_scalar_values(text, kDisabledReasonCharacters))}};
}

} // namespace quillmark::dependency
