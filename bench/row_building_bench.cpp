// Row building of an org-to-org compare: two generated retrieved sides of 10,000 components
// each, a tenth of them changed, served by a fake local source reader so that no CLI runs, and
// compared, ruled on and linked into a session by the real engine. Reports components per
// second and the process's peak resident memory beside the bytes retrieved.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <sys/resource.h>

#include "app/org_comparison.h"
#include "main/ports/local_source_ports.h"
#include "metadata_types/type_catalogue.h"
#include "retrieval/workspace.h"

namespace {

namespace fs = std::filesystem;
using quillmark::app_ports::AppPorts;
using quillmark::app_ports::WorkflowError;
using quillmark::domain::ComponentSnapshot;
using quillmark::domain::SelectionMap;
using quillmark::metadata_types::MetadataType;

constexpr std::size_t kApexClasses = 3'000;
constexpr std::size_t kFields = 3'000;
constexpr std::size_t kFieldsPerObject = 30;
constexpr std::size_t kLayouts = 1'000;
constexpr std::size_t kFlows = 2'000;
constexpr std::size_t kBundles = 1'000;
// Each side holds 3,000 + 3,000 + 1,000 + 2,000 + 1,000 = 10,000 components, the count the
// components rate is built on.
constexpr std::size_t kComponentsPerSide = kApexClasses + kFields + kLayouts + kFlows + kBundles;

// The default namespace attribute written into the root element of every generated metadata
// document.
constexpr std::string_view kNamespace = R"(xmlns="http://soap.sforce.com/2006/04/metadata")";

// Every tenth index (0, 10, 20, ...) counts as changed, so 300 of 3,000 Apex classes differ. Only
// the target side applies the change; the source side ignores this test.
bool changed(std::size_t index) {
  return index % 10 == 0;
}

// Forty one-line methods. A changed class on the target gets one extra comment line before its
// closing brace, so the two sides' bodies differ only there.
std::string apex_body(std::size_t index, bool target) {
  std::string body = fmt::format("public with sharing class Service{} {{\n", index);
  for (std::size_t line = 0; line < 40; ++line) {
    body += fmt::format("    public Integer step{}() {{ return {}; }}\n", line, line * index);
  }
  body += target && changed(index) ? "    // changed in the target\n}\n" : "}\n";
  return body;
}

ComponentSnapshot apex_class(std::size_t index, bool target) {
  const std::string name = fmt::format("Service{}", index);
  return {.key = {MetadataType::ApexClass, name},
          .metadata = fmt::format("<ApexClass {}><apiVersion>64.0</apiVersion>"
                                  "<status>Active</status></ApexClass>",
                                  kNamespace),
          .body =
              quillmark::domain::SourceBody{"classes/" + name + ".cls", apex_body(index, target)}};
}

// The key groups 30 fields per object by integer division: index 65 gives Object2__c.Field65__c,
// and indexes 0 to 2,999 cover Object0__c to Object99__c. The metadata length is 80 on a changed
// target and 40 otherwise.
ComponentSnapshot custom_field(std::size_t index, bool target) {
  const auto& descriptor = quillmark::metadata_types::type_descriptor(MetadataType::CustomField);
  ComponentSnapshot snapshot{
      .key = {MetadataType::CustomField,
              fmt::format("Object{}__c.Field{}__c", index / kFieldsPerObject, index)},
      .metadata = fmt::format("<CustomField {}><fullName>Field{}__c</fullName><label>Field {}"
                              "</label><length>{}</length><type>Text</type></CustomField>",
                              kNamespace, index, index, target && changed(index) ? 80 : 40)};
  // One value per compared field of the type, in the descriptor's order. Only a numeric field
  // keyed "length" can differ between sides. Text values are built from the key alone, so they
  // always match.
  for (const auto& field : descriptor.compared_fields) {
    if (field.numeric) {
      snapshot.values.emplace_back(quillmark::domain::NumberAttribute{
          target && changed(index) && field.key == "length" ? 80 : 40});
    } else {
      snapshot.values.emplace_back(quillmark::domain::TextAttribute{field.key + " value"});
    }
  }
  return snapshot;
}

// Twelve edit items, plus an Extra__c item on a changed target. The key takes its object from
// index modulo 100: index 250 gives "Object50__c-Layout 250".
ComponentSnapshot layout(std::size_t index, bool target) {
  std::string items;
  for (std::size_t item = 0; item < 12; ++item) {
    items += fmt::format("<layoutItems><behavior>Edit</behavior><field>Field{}__c</field>"
                         "</layoutItems>",
                         item);
  }
  if (target && changed(index)) {
    items += "<layoutItems><behavior>Edit</behavior><field>Extra__c</field></layoutItems>";
  }
  return {.key = {MetadataType::Layout, fmt::format("Object{}__c-Layout {}", index % 100, index)},
          .metadata = fmt::format("<Layout {}><layoutSections><label>Information</label>"
                                  "<layoutColumns>{}</layoutColumns><style>OneColumn</style>"
                                  "</layoutSections><relatedLists><relatedList>Child__c.Parent__c"
                                  "</relatedList><fields>Name</fields></relatedLists></Layout>",
                                  kNamespace, items)};
}

// Twenty assignments. On a changed target every locationY becomes 1 instead of 0, so each of the
// twenty elements differs.
ComponentSnapshot flow(std::size_t index, bool target) {
  std::string elements;
  for (std::size_t element = 0; element < 20; ++element) {
    elements += fmt::format("<assignments><name>Assign{}</name><label>Assign {}</label>"
                            "<locationX>{}</locationX><locationY>{}</locationY></assignments>",
                            element, element, element * 10, target && changed(index) ? 1 : 0);
  }
  return {.key = {MetadataType::Flow, fmt::format("Route{}", index)},
          .metadata = fmt::format("<Flow {}><apiVersion>64.0</apiVersion>{}<label>Route</label>"
                                  "<status>Active</status></Flow>",
                                  kNamespace, elements)};
}

// Three bundle files. Only card.js-meta.xml differs on a changed target; card.js differs per index
// but never between sides.
ComponentSnapshot bundle(std::size_t index, bool target) {
  ComponentSnapshot snapshot{
      .key = {MetadataType::LightningComponentBundle, fmt::format("card{}", index)}};
  snapshot.bundle_files["card.js"] = fmt::format("export default class Card{} {{}}\n", index);
  snapshot.bundle_files["card.html"] = "<template><p>{label}</p></template>\n";
  snapshot.bundle_files["card.js-meta.xml"] =
      target && changed(index) ? "<LightningComponentBundle/>\n" : "<LightningComponentBundle>";
  return snapshot;
}

using Side = std::map<MetadataType, std::vector<ComponentSnapshot>>;

// Appends `count` snapshots to the side's list for `type`, in index order, passing the side flag
// to each call of `make`.
template <typename Make>
void generate(Side& side, MetadataType type, std::size_t count, bool target, Make make) {
  std::vector<ComponentSnapshot>& snapshots = side[type];
  for (std::size_t index = 0; index < count; ++index) {
    snapshots.push_back(make(index, target));
  }
}

// Both sides come from the same generators, so they differ only at the changed indexes, and only
// when `target` is true.
Side generate_side(bool target) {
  Side side;
  generate(side, MetadataType::ApexClass, kApexClasses, target, apex_class);
  generate(side, MetadataType::CustomField, kFields, target, custom_field);
  generate(side, MetadataType::Layout, kLayouts, target, layout);
  generate(side, MetadataType::Flow, kFlows, target, flow);
  generate(side, MetadataType::LightningComponentBundle, kBundles, target, bundle);
  return side;
}

// Sums the metadata text, the source body and every bundle file. Component keys and compared
// values are not counted.
std::size_t retrieved_bytes(const Side& side) {
  std::size_t bytes = 0;
  for (const auto& [type, snapshots] : side) {
    for (const ComponentSnapshot& snapshot : snapshots) {
      bytes += snapshot.metadata.size() + (snapshot.body ? snapshot.body->text.size() : 0);
      for (const auto& [name, text] : snapshot.bundle_files) {
        bytes += text.size();
      }
    }
  }
  return bytes;
}

// Custom fields are selected by their object, the part of the name before the first '.'. The
// selection is a set per type, so the 3,000 fields collapse to 100 object names. Every other type
// is selected by its full name.
SelectionMap select_all(const Side& side) {
  SelectionMap selection;
  for (const auto& [type, snapshots] : side) {
    for (const ComponentSnapshot& snapshot : snapshots) {
      selection[type].insert(type == MetadataType::CustomField
                                 ? snapshot.key.name.substr(0, snapshot.key.name.find('.'))
                                 : snapshot.key.name);
    }
  }
  return selection;
}

// Reports no cancellation ever, so each compare runs to completion.
struct NeverCancelled : quillmark::concurrency::CancellationProbe {
  bool is_cancelled() const override { return false; }
};

// On Linux ru_maxrss is in kilobytes, hence the factor of 1024. It is the peak of the whole
// process, including the generation of both sides before timing.
double peak_rss_bytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

void BM_RowBuilding(benchmark::State& state) {
  const Side source = generate_side(false);
  const Side target = generate_side(true);
  const SelectionMap selection = select_all(source);

  // mkdtemp rewrites the trailing XXXXXX of the buffer in place, which is why the string's own
  // data is passed.
  std::string pattern = (fs::temp_directory_path() / "qm-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const fs::path anchor(pattern);
  auto workspace = quillmark::retrieval::prepare_workspace({anchor, anchor / "tideloom"}, "64.0");
  if (!workspace) {
    state.SkipWithError("no workspace");
    return;
  }
  // The fake reader below uses this folder to tell a source read from a target read.
  const fs::path source_project = (*workspace)->source_project();

  AppPorts ports = quillmark::app_ports::unfilled_app_ports();
  // A fake reader hands out copies, as a real reading would produce fresh snapshots each time.
  ports.local_source_reader =
      [&](MetadataType type,
          const fs::path& folder) -> std::expected<std::vector<ComponentSnapshot>, WorkflowError> {
    // Any folder whose path starts with the source project's path is served the source side; every
    // other folder gets the target. at() throws for a type absent from the map, but all five
    // generated types are present.
    const Side& side = folder.string().starts_with(source_project.string()) ? source : target;
    return side.at(type);
  };
  // The real field comparer, so rulings on compared values run the engine's own code.
  ports.field_comparer = quillmark::server::ports::make_field_comparer();
  // A fixed answer of a non-sandbox organisation, so no CLI is asked about either alias.
  ports.organization_reader = [](std::string_view, quillmark::app_ports::Probe)
      -> std::expected<quillmark::cli::catalogs::OrganizationKind, WorkflowError> {
    return quillmark::cli::catalogs::OrganizationKind{.organization_type = "Developer Edition",
                                                      .is_sandbox = false};
  };
  const quillmark::app_ports::RetrievedSide retrieved{.workspace = *workspace,
                                                      .missing_objects = {}};
  const quillmark::app::OrgPair orgs{};
  const quillmark::app_ports::RevenueCloudDocumentsResult documents;
  const NeverCancelled probe;

  // Kept from the last round only, and reported as a counter after the loop.
  std::size_t rows = 0;
  for (auto _ : state) {
    quillmark::domain::DependencyWarnings warnings;
    auto session = quillmark::app::compare_org_to_org({.ports = ports,
                                                       .source_alias = "dev",
                                                       .target_alias = "qa",
                                                       .orgs = orgs,
                                                       .selection = selection,
                                                       .requested_selection = selection,
                                                       .retrieved = retrieved,
                                                       .tooling_dependencies = nullptr,
                                                       .warnings = warnings,
                                                       .layout_elements = false,
                                                       .api_version = "64.0",
                                                       .revenue_cloud = documents,
                                                       .allow_best_effort_on_production = false,
                                                       .retry_unexpected_errors_alone = false},
                                                      probe);
    // The loop breaks instead of returning, so the counters and the cleanup below still run after
    // an error.
    if (!session) {
      state.SkipWithError(quillmark::app_ports::workflow_error_text(session.error()).c_str());
      break;
    }
    rows = (*session)->rows().size();
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = static_cast<double>(rows);
  // kIsRate divides the total by the elapsed time. With 2 × 10,000 components per round, 50 rounds
  // in 10 seconds report 100,000 components per second.
  state.counters["components"] =
      benchmark::Counter(static_cast<double>(state.iterations() * 2 * kComponentsPerSide),
                         benchmark::Counter::kIsRate);
  // Reported as a plain value, not a rate, so it stays constant whatever the number of rounds.
  state.counters["retrieved_bytes"] =
      static_cast<double>(retrieved_bytes(source) + retrieved_bytes(target));
  state.counters["peak_rss_bytes"] = peak_rss_bytes();
  // The workspace is released before its folder is deleted from under it.
  workspace->reset();
  // Removal errors are ignored, so a folder that cannot be deleted does not fail the benchmark.
  std::error_code ignored;
  fs::remove_all(anchor, ignored);
}
BENCHMARK(BM_RowBuilding)->Unit(benchmark::kMillisecond);

} // namespace
