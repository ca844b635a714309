// Throughput of the XML pull tokenizer over a large generated profile document.
#include <cstddef>
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "xml/pull_reader.h"

namespace {

// A profile of roughly `target_bytes`: field and object permission blocks in the Metadata API
// namespace, shaped and indented like the files an org retrieve produces.
std::string make_profile_document(std::size_t target_bytes) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<Profile xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n"
                     "    <custom>false</custom>\n";
  for (std::size_t i = 0; text.size() < target_bytes; ++i) {
    text += fmt::format("    <fieldPermissions>\n"
                        "        <editable>{}</editable>\n"
                        "        <field>Object{}__c.Field_{}__c</field>\n"
                        "        <readable>true</readable>\n"
                        "    </fieldPermissions>\n",
                        i % 2 == 0 ? "true" : "false", i % 97, i);
    if (i % 10 == 0) {
      text += fmt::format("    <objectPermissions>\n"
                          "        <allowCreate>true</allowCreate>\n"
                          "        <allowDelete>false</allowDelete>\n"
                          "        <allowEdit>true</allowEdit>\n"
                          "        <allowRead>true</allowRead>\n"
                          "        <modifyAllRecords>false</modifyAllRecords>\n"
                          "        <object>Object{}__c</object>\n"
                          "        <viewAllFields>false</viewAllFields>\n"
                          "        <viewAllRecords>false</viewAllRecords>\n"
                          "    </objectPermissions>\n",
                          i);
    }
  }
  text += "    <userLicense>Salesforce</userLicense>\n</Profile>\n";
  return text;
}

void BM_TokenizeProfile(benchmark::State& state) {
  const std::string document = make_profile_document(5 * 1024 * 1024);
  for (auto _ : state) {
    quillmark::xml::PullReader reader(document);
    std::size_t events = 0;
    while (true) {
      auto event = reader.next();
      if (!event) {
        state.SkipWithError(event.error().description.c_str());
        return;
      }
      if (!*event) {
        break;
      }
      benchmark::DoNotOptimize((*event)->namespace_uri);
      ++events;
    }
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(document.size()));
}
BENCHMARK(BM_TokenizeProfile)->Unit(benchmark::kMillisecond);

} // namespace
