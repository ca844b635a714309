// Throughput of the text-preserving merges over generated documents: a permission merge of two
// 5 MB profiles (the document merge alone, and the whole container merge that reads both
// documents first, beside one tokenizer pass over the same pair as its yardstick) and a layout
// merge of two large layouts, in bytes of input per second.
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "merging/layout_merger.h"
#include "merging/permission_component_merge.h"
#include "merging/permission_merger.h"
#include "metadata_documents.h"
#include "xml/pull_reader.h"

namespace {

using namespace quillmark;

const bench::GeneratedDocument& document_of(std::string_view kind) {
  for (const bench::GeneratedDocument& document : bench::metadata_documents()) {
    if (document.kind == kind) {
      return document;
    }
  }
  throw std::logic_error("no generated document of that kind");
}

// Every 50th field of the generated profile made editable by the source, half of them already
// editable in the target, and a tenth new to the target.
void BM_PermissionMergeProfiles(benchmark::State& state) {
  const std::string& text = document_of("profile_fields").text;
  const documents::PermissionComponentKey profile{domain::PermissionContainerKind::Profile, "P"};
  documents::PermissionDocument source{profile, {}, text, {}, {}};
  documents::PermissionDocument target = source;
  domain::FlsSelection selection;
  for (std::size_t i = 0; i < 5000; i += 50) {
    const domain::FieldKey key{fmt::format("Object{}__c", i % 97), fmt::format("Field_{}__c", i)};
    const domain::PermissionSubject subject =
        domain::FieldSubject{key.object_api_name, key.field_api_name};
    domain::CustomFieldRecord record;
    record.key = key;
    selection.fields.emplace(key, record);
    source.grants.emplace(subject, domain::FieldAccess{true, true});
    if (i % 500 != 0) {
      target.grants.emplace(subject, domain::FieldAccess{true, i % 100 == 0});
    }
  }
  for (auto _ : state) {
    auto outcome =
        merging::merge_permission_document(source, target, selection, domain::FlsMode::ALL);
    if (!outcome) {
      state.SkipWithError(outcome.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(outcome->merged_document);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(2 * text.size()));
}
BENCHMARK(BM_PermissionMergeProfiles)->Unit(benchmark::kMillisecond);

// The profile pair of the container merge: the generated profile as the source, and as the
// target the same profile granting edit on no field.
struct ProfilePair {
  std::string source;
  std::string target;
};

const ProfilePair& profile_pair() {
  static const ProfilePair pair = [] {
    ProfilePair made{document_of("profile_fields").text, {}};
    constexpr std::string_view kEditable = "<editable>true</editable>";
    std::size_t copied = 0;
    for (std::size_t at = made.source.find(kEditable); at != std::string::npos;
         at = made.source.find(kEditable, copied)) {
      made.target.append(made.source, copied, at - copied).append("<editable>false</editable>");
      copied = at + kEditable.size();
    }
    made.target.append(made.source, copied);
    return made;
  }();
  return pair;
}

// The yardstick of the merges: one pass of the tokenizer over both profiles of the pair, events
// read and dropped.
void BM_PermissionProfilesTokenizerPass(benchmark::State& state) {
  const ProfilePair& pair = profile_pair();
  for (auto _ : state) {
    std::size_t events = 0;
    for (const std::string* text : {&pair.source, &pair.target}) {
      xml::PullReader reader(*text);
      xml::Event event;
      while (reader.next_into(event)) {
        ++events;
      }
      if (reader.failure()) {
        state.SkipWithError("the generated profiles do not tokenize");
        return;
      }
    }
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(pair.source.size() + pair.target.size()));
}
BENCHMARK(BM_PermissionProfilesTokenizerPass)->Unit(benchmark::kMillisecond);

// The whole merge of one profile pair as a deployment runs it: both 5 MB documents read, every
// 50th field selected, the source granting edit on each of them and the target on none, plus
// ten fields neither document mentions.
void BM_PermissionComponentMerge(benchmark::State& state) {
  const ProfilePair& pair = profile_pair();
  const documents::PermissionComponentKey key{domain::PermissionContainerKind::Profile, "P"};
  const merging::PermissionComponentTexts sources{{key, pair.source}};
  const merging::PermissionComponentTexts targets{{key, pair.target}};
  std::set<domain::PermissionSubject> subjects;
  for (std::size_t i = 0; i < 5000; i += 50) {
    subjects.insert(
        domain::FieldSubject{fmt::format("Object{}__c", i % 97), fmt::format("Field_{}__c", i)});
  }
  for (std::size_t i = 0; i < 10; ++i) {
    subjects.insert(domain::FieldSubject{"Object1__c", fmt::format("Absent_{}__c", i)});
  }
  for (auto _ : state) {
    auto merged =
        merging::merge_permission_component(sources, targets, subjects, domain::FlsMode::ALL);
    if (!merged || merged->size() != 1) {
      state.SkipWithError("the generated profiles did not merge");
      return;
    }
    benchmark::DoNotOptimize(*merged);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(pair.source.size() + pair.target.size()));
}
BENCHMARK(BM_PermissionComponentMerge)->Unit(benchmark::kMillisecond);

// The generated layout cut to about 200 KB.
std::string layout_of_200_kb() {
  std::string text = document_of("layout").text;
  const std::size_t cut = text.find("    <layoutSections>", 200 * 1024);
  if (cut != std::string::npos) {
    text = text.substr(0, cut) + "</Layout>\n";
  }
  return text;
}

// `count` fields of the generated layout, one section in five, and one related list.
std::vector<merging::SelectedLayoutElement> layout_selection(std::int64_t count) {
  std::vector<merging::SelectedLayoutElement> selection;
  for (std::int64_t i = 0; i < count; ++i) {
    selection.push_back({merging::LayoutElementKind::Field, fmt::format("Field_{}_1_2__c", i * 5)});
  }
  selection.push_back({merging::LayoutElementKind::RelatedList, "RelatedList0"});
  return selection;
}

// The layout without the lines of the selected elements: each comes back after its neighbour.
std::string without_selection(std::string text,
                              const std::vector<merging::SelectedLayoutElement>& selection) {
  for (const merging::SelectedLayoutElement& element : selection) {
    const bool field = element.kind == merging::LayoutElementKind::Field;
    const std::string_view open = field ? "<layoutItems>" : "<relatedLists>";
    const std::string_view close = field ? "</layoutItems>\n" : "</relatedLists>\n";
    const std::size_t at = text.find(">" + element.name + "<");
    if (at == std::string::npos) {
      throw std::logic_error("the generated layout lacks a selected element");
    }
    const std::size_t begin = text.rfind('\n', text.rfind(open, at)) + 1;
    text.erase(begin, text.find(close, at) + close.size() - begin);
  }
  return text;
}

void run_layout_merge(benchmark::State& state, const std::string& source,
                      const std::string& target) {
  auto model = documents::parse_layout_model("L", source, "layout");
  if (!model) {
    state.SkipWithError("the generated layout does not parse");
    return;
  }
  const auto selection = layout_selection(state.range(0));
  for (auto _ : state) {
    auto merged = merging::merge_layout_elements(target, *model, selection);
    if (!merged) {
      state.SkipWithError(merged.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(*merged);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(source.size() + target.size()));
}

// `state.range(0)` selected fields and one related list carried from the layout into a copy of
// itself: every element replaces its own copy.
void BM_LayoutMerge(benchmark::State& state) {
  const std::string text = layout_of_200_kb();
  run_layout_merge(state, text, text);
}
BENCHMARK(BM_LayoutMerge)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);

// The same selection into a target that lacks it: every element is inserted after its
// neighbour.
void BM_LayoutMergeInserting(benchmark::State& state) {
  const std::string text = layout_of_200_kb();
  run_layout_merge(state, text, without_selection(text, layout_selection(state.range(0))));
}
BENCHMARK(BM_LayoutMergeInserting)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);

} // namespace
