// Reading a generated retrieved source tree into snapshots through the local readers, one kind at
// a time and the whole tree, as components per second and bytes per second.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "documents/apex_reader.h"
#include "documents/field_reader.h"
#include "documents/flow_reader.h"
#include "documents/local_component_listing.h"
#include "documents/local_layouts.h"
#include "documents/object_reader.h"
#include "generated_source_tree.h"
#include "metadata_types/type_catalogue.h"

namespace {

using quillmark::bench::GeneratedSourceTree;
using quillmark::bench::SourceKind;
using quillmark::bench::SourceTreePart;
using quillmark::documents::invalid_custom_field_error;
using quillmark::metadata_types::MetadataType;

// The number of components read, or the reader's failure text.
template <typename Listed>
std::expected<std::size_t, std::string> count_of(const Listed& listed) {
  if (!listed) {
    return std::unexpected(invalid_custom_field_error(listed.error()));
  }
  return listed->size();
}

std::expected<std::size_t, std::string> read_kind(SourceKind kind,
                                                  const std::filesystem::path& directory) {
  namespace documents = quillmark::documents;
  switch (kind) {
  case SourceKind::ApexClasses:
    return count_of(documents::list_local_apex_sources(MetadataType::ApexClass, directory));
  case SourceKind::Objects:
    return count_of(documents::list_local_custom_objects(MetadataType::CustomObject, directory));
  case SourceKind::Fields:
    return count_of(documents::list_local_custom_fields(directory));
  case SourceKind::Layouts:
    return count_of(documents::list_local_layouts(directory));
  case SourceKind::Flows:
    return count_of(documents::list_local_flows(directory));
  case SourceKind::Profiles:
    return count_of(documents::list_local_components(
        *quillmark::metadata_types::metadata_type_from_name("Profile"), directory));
  }
  return 0;
}

struct KindLabel {
  SourceKind kind;
  std::string_view label;
};

constexpr KindLabel kKinds[] = {
    {SourceKind::ApexClasses, "apex_classes"},
    {SourceKind::Objects, "objects"},
    {SourceKind::Fields, "fields"},
    {SourceKind::Layouts, "layouts"},
    {SourceKind::Flows, "flows"},
    {SourceKind::Profiles, "profiles"},
};

// Reads the parts of one kind (every part without one) each iteration; the tree is generated
// on the first run, outside the timed loop. A count that differs from the tree's fails the run.
void read_parts(benchmark::State& state, std::optional<SourceKind> only) {
  const GeneratedSourceTree& tree = quillmark::bench::generated_source_tree();
  std::vector<SourceTreePart> parts;
  std::size_t components = 0;
  std::size_t bytes = 0;
  for (const SourceTreePart& part : tree.parts) {
    if (!only || part.kind == *only) {
      parts.push_back(part);
      components += part.components;
      bytes += part.bytes;
    }
  }
  for (auto _ : state) {
    for (const SourceTreePart& part : parts) {
      auto read = read_kind(part.kind, tree.package_directory);
      if (!read || *read != part.components) {
        state.SkipWithError(read ? "a reader missed components" : read.error().c_str());
        return;
      }
    }
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["components_per_second"] =
      benchmark::Counter(iterations * static_cast<double>(components), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes));
}

// "BM_ReadSourceTree/<kind>" for each kind, then "BM_ReadSourceTree/all".
bool register_source_tree() {
  for (const KindLabel& kind : kKinds) {
    const std::string name = "BM_ReadSourceTree/" + std::string(kind.label);
    benchmark::RegisterBenchmark(name.c_str(), read_parts, std::optional(kind.kind))
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("BM_ReadSourceTree/all", read_parts, std::optional<SourceKind>())
      ->Unit(benchmark::kMillisecond);
  return true;
}

const bool kSourceTreeRegistered = register_source_tree();

} // namespace
