// How the readers, edits and answer parsers that meet the largest inputs grow with them: each
// one at 1, 4 and 16 MB (the deploy answer at 100, 1,000 and 6,500 component failures), so that
// one run shows whether the throughput holds as the input grows.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>
#include <nlohmann/json.hpp>

#include "cli/cli_response.h"
#include "comparison/permission_message_recognizers.h"
#include "documents/container_document.h"
#include "documents/context_definition_reader.h"
#include "documents/layout_reader.h"
#include "documents/permission_reader.h"
#include "json/json.h"
#include "merging/context_definition_filter.h"
#include "merging/layout_merger.h"
#include "metadata_documents.h"
#include "org_preparation/bulk_fill.h"
#include "packaging/deploy_reply.h"

namespace {

using namespace quillmark;

constexpr std::int64_t kMegabyte = 1024 * 1024;

// With glibc's defaults an allocation past a few megabytes is a mapping of its own, returned to
// the kernel when freed and faulted in page by page on the next iteration, while a smaller one
// is reused from the heap: the 16 MB rows would measure the kernel's page faults (which cost tens
// of microseconds each on a busy virtual machine) and the 1 MB rows would not. Every row keeps its
// freed memory in the heap, and does its work once untimed before the timed iterations, which
// then find the heap grown to the work's size: the rows compare the work alone.
void keep_freed_memory(benchmark::State& state) {
  if (mallopt(M_MMAP_MAX, 0) != 1 || mallopt(M_TRIM_THRESHOLD, 1 << 30) != 1) {
    state.SkipWithError("the allocator's options could not be set");
  }
}

void set_bytes(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes));
}

std::size_t megabytes(const benchmark::State& state) {
  return static_cast<std::size_t>(state.range(0) * kMegabyte);
}

// --- Deploy answer: a failed deployment of `count` custom fields, each of them rejected.

std::string deploy_failure(std::size_t i) {
  return fmt::format(
      R"({{"changed":false,"componentType":"CustomField","created":false,)"
      R"("deleted":false,"fileName":"force-app/main/default/objects/Object{0}__c/)"
      R"(fields/Field_{1}__c.field-meta.xml","fullName":"Object{0}__c.Field_{1}__c",)"
      R"("problem":"Field Field_{1}__c: value {2} is not valid","problemType":"Error",)"
      R"("success":false}})",
      i % 97, i, i % 13);
}

void BM_DeployAnswerFailures(benchmark::State& state) {
  keep_freed_memory(state);
  const auto count = static_cast<std::size_t>(state.range(0));
  packaging::DeployRequest request;
  std::string answer = R"({"status":1,"result":{"id":"0Af000000000001AAA","done":true,)"
                       R"("status":"Failed","success":false,"details":{"componentFailures":[)";
  for (std::size_t i = 0; i < count; ++i) {
    request.insert({"CustomField", fmt::format("Object{}__c.Field_{}__c", i % 97, i)});
    answer += i == 0 ? "" : ",";
    answer += deploy_failure(i);
  }
  answer += "]}}}";
  const cli::CliResponse response{
      answer, {}, std::make_shared<const json::Json>(json::Json::parse(answer)), 1, false};
  const auto read_answer = [&] {
    packaging::DeployStatistics statistics;
    return packaging::parse_deploy_result(statistics, response, request);
  };
  benchmark::DoNotOptimize(read_answer());
  for (auto _ : state) {
    auto read = read_answer();
    benchmark::DoNotOptimize(read);
  }
  set_bytes(state, answer.size());
  state.counters["failures"] = static_cast<double>(count);
}
BENCHMARK(BM_DeployAnswerFailures)->Arg(100)->Arg(1000)->Arg(6500)->Unit(benchmark::kMillisecond);

// --- Container merge: a CustomLabels file, one child in a hundred new or replaced.

std::string label(std::size_t i, std::string_view value) {
  return fmt::format("<labels>\n"
                     "        <fullName>Label_{0}</fullName>\n"
                     "        <categories>Category{1}</categories>\n"
                     "        <language>en_US</language>\n"
                     "        <protected>false</protected>\n"
                     "        <shortDescription>Label {0}</shortDescription>\n"
                     "        <value>{2} {0} &amp; its neighbours</value>\n"
                     "    </labels>",
                     i, i % 50, value);
}

struct LabelFile {
  std::string text;
  std::size_t count = 0;
};

LabelFile make_labels(std::size_t target_bytes) {
  LabelFile file{"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<CustomLabels xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n",
                 0};
  while (file.text.size() < target_bytes) {
    file.text += "    " + label(file.count++, "Text of label") + "\n";
  }
  file.text += "</CustomLabels>\n";
  return file;
}

void run_container_merge(benchmark::State& state, bool replace) {
  keep_freed_memory(state);
  const LabelFile file = make_labels(megabytes(state));
  std::vector<documents::ContainerChildFragment> fragments;
  for (std::size_t i = 0; i < file.count; i += 100) {
    const std::size_t number = replace ? i : file.count + i;
    fragments.push_back({"labels", fmt::format("Label_{}", number), label(number, "New text")});
  }
  benchmark::DoNotOptimize(
      documents::merge_container_children(file.text, "CustomLabels", fragments, "labels"));
  for (auto _ : state) {
    auto merged =
        documents::merge_container_children(file.text, "CustomLabels", fragments, "labels");
    if (!merged) {
      state.SkipWithError(documents::invalid_custom_field_error(merged.error()).c_str());
      return;
    }
    benchmark::DoNotOptimize(*merged);
  }
  set_bytes(state, file.text.size());
}

void BM_ContainerMergeNewChildren(benchmark::State& state) {
  run_container_merge(state, false);
}
BENCHMARK(BM_ContainerMergeNewChildren)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_ContainerMergeReplacedChildren(benchmark::State& state) {
  run_container_merge(state, true);
}
BENCHMARK(BM_ContainerMergeReplacedChildren)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond);

// --- Failed bulk rows: the failed-records file of a bulk job whose every row failed for a reason
// of its own (the reasons name the records, so they are distinct in practice).

std::string failed_records_file(std::size_t target_bytes) {
  std::string csv = "\"sf__Id\",\"sf__Error\",Id,TideloomExternalId__c\n";
  for (std::size_t i = 0; csv.size() < target_bytes; ++i) {
    const std::string id = fmt::format("01t{:015}", i);
    csv += fmt::format(",\"INVALID_FIELD: record {} has a bad value, \"\"x{}\"\"\",{},{}\n", id, i,
                       id, std::string(id.rbegin(), id.rend()));
  }
  return csv;
}

void BM_FailedBulkRowReasons(benchmark::State& state) {
  keep_freed_memory(state);
  const std::string csv = failed_records_file(megabytes(state));
  benchmark::DoNotOptimize(org_preparation::failed_row_reasons(csv));
  for (auto _ : state) {
    auto reasons = org_preparation::failed_row_reasons(csv);
    benchmark::DoNotOptimize(reasons);
  }
  set_bytes(state, csv.size());
}
BENCHMARK(BM_FailedBulkRowReasons)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// --- Context-definition filter: a definition whose every reference the run carried, one object
// mapping in a hundred and one hydration detail in a hundred not deployed.

struct ContextInput {
  std::string text;
  documents::ContextReferences run;
  documents::ContextReferences deployed;
};

ContextInput make_context_definition(std::size_t target_bytes) {
  ContextInput input;
  input.text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<ContextDefinition xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n"
               "    <contextDefinitionVersions>\n"
               "        <contextMappings>\n";
  for (std::size_t i = 0; input.text.size() < target_bytes; ++i) {
    const std::string object = fmt::format("Object{}__c", i);
    input.text += fmt::format("            <contextNodeMappings>\n"
                              "                <contextNode>Node{}</contextNode>\n"
                              "                <object>{}</object>\n",
                              i, object);
    input.run.objects.insert(object);
    if (i % 100 != 7) {
      input.deployed.objects.insert(object);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      const std::string field = fmt::format("Field_{}__c", k);
      input.text += fmt::format("                <contextAttrHydrationDetails>\n"
                                "                    <objectName>{}</objectName>\n"
                                "                    <queryAttribute>{}</queryAttribute>\n"
                                "                </contextAttrHydrationDetails>\n",
                                object, field);
      input.run.field_references.emplace(object, field);
      if ((i * 4 + k) % 100 != 51) {
        input.deployed.field_references.emplace(object, field);
      }
    }
    input.text += "            </contextNodeMappings>\n";
  }
  input.text += "        </contextMappings>\n"
                "    </contextDefinitionVersions>\n"
                "</ContextDefinition>\n";
  return input;
}

void BM_ContextDefinitionFilter(benchmark::State& state) {
  keep_freed_memory(state);
  const ContextInput input = make_context_definition(megabytes(state));
  benchmark::DoNotOptimize(
      merging::filter_context_definition(input.text, input.run, input.deployed, {}));
  for (auto _ : state) {
    auto filtered = merging::filter_context_definition(input.text, input.run, input.deployed, {});
    if (!filtered) {
      state.SkipWithError(filtered.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(filtered->text);
  }
  set_bytes(state, input.text.size());
}
BENCHMARK(BM_ContextDefinitionFilter)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// --- Layout merge: one field in a hundred carried from a layout into a copy of itself.

void BM_LayoutMergeOnePercent(benchmark::State& state) {
  keep_freed_memory(state);
  const std::string text = bench::make_layout(megabytes(state));
  auto model = documents::parse_layout_model("L", text, "layout");
  if (!model) {
    state.SkipWithError("the generated layout does not parse");
    return;
  }
  // Ten fields a section: the first field of every tenth section is one field in a hundred.
  std::vector<merging::SelectedLayoutElement> selection;
  for (std::size_t section = 0; section < model->sections.size(); section += 10) {
    selection.push_back(
        {merging::LayoutElementKind::Field, fmt::format("Field_{}_0_0__c", section)});
  }
  benchmark::DoNotOptimize(merging::merge_layout_elements(text, *model, selection));
  for (auto _ : state) {
    auto merged = merging::merge_layout_elements(text, *model, selection);
    if (!merged) {
      state.SkipWithError(merged.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(*merged);
  }
  set_bytes(state, 2 * text.size());
}
BENCHMARK(BM_LayoutMergeOnePercent)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// --- Permission reader: every entry of a whole profile read and checked.

void BM_PermissionReaderFieldProfile(benchmark::State& state) {
  keep_freed_memory(state);
  const std::string text = bench::make_field_profile(megabytes(state));
  const documents::PermissionComponentKey key{domain::PermissionContainerKind::Profile, "P"};
  benchmark::DoNotOptimize(documents::read_permission_entries(text, key));
  for (auto _ : state) {
    auto entries = documents::read_permission_entries(text, key);
    if (!entries) {
      state.SkipWithError(entries.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(*entries);
  }
  set_bytes(state, text.size());
}
BENCHMARK(BM_PermissionReaderFieldProfile)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// --- Dependent-permission recogniser: a message of `state.range(0)` KB naming one permission
// after another before a single closing marker, the shape that made every opening marker keep
// the rest of the message.

void BM_DependentPermissionMessage(benchmark::State& state) {
  keep_freed_memory(state);
  const auto target_bytes = static_cast<std::size_t>(state.range(0) * 1024);
  std::string message;
  for (std::size_t i = 0; message.size() < target_bytes; ++i) {
    message += fmt::format("Permission Name{} ", i);
  }
  message += "depends on permission(s): ViewSetup";
  benchmark::DoNotOptimize(comparison::recognize_dependent_permissions(message));
  for (auto _ : state) {
    auto names = comparison::recognize_dependent_permissions(message);
    benchmark::DoNotOptimize(names);
  }
  set_bytes(state, message.size());
}
BENCHMARK(BM_DependentPermissionMessage)
    ->Arg(16)
    ->Arg(64)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond);

} // namespace
