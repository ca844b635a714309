// How parsing grows with the number of members of one object: a REST body, a session file or a
// branch's sfdx-project.json of 1, 4 and 16 MB can be one object of distinct keys, and reading it
// must cost in step with its size.
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>
#include <nlohmann/json.hpp>

#include "json/json.h"

namespace {

using namespace quillmark;

constexpr std::int64_t kKibibyte = 1024;

// About thirteen bytes a member: 1 MB holds some 80,000 keys.
std::string many_keys_object(std::size_t bytes) {
  std::string text = "{";
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    text += fmt::format(R"("key{}":{},)", i, i % 10);
  }
  text += R"("last":0})";
  return text;
}

void BM_JsonObjectManyKeys(benchmark::State& state) {
  // Freed memory stays in the heap, so the larger rows do not measure fresh page mappings.
  if (mallopt(M_MMAP_MAX, 0) != 1 || mallopt(M_TRIM_THRESHOLD, 1 << 30) != 1) {
    state.SkipWithError("the allocator's options could not be set");
  }
  const std::string text = many_keys_object(static_cast<std::size_t>(state.range(0) * kKibibyte));
  // One untimed read grows the heap first, as the timed ones then find it.
  benchmark::DoNotOptimize(json::parse_json(text));
  std::size_t members = 0;
  for (auto _ : state) {
    auto parsed = json::parse_json(text);
    if (!parsed) {
      state.SkipWithError(parsed.error().c_str());
      return;
    }
    members = parsed->size();
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
  state.counters["keys"] = static_cast<double>(members);
}
// Sizes in KiB: 1, 4 and 16 MB.
BENCHMARK(BM_JsonObjectManyKeys)
    ->ArgName("KiB")
    ->Arg(1024)
    ->Arg(4 * 1024)
    ->Arg(16 * 1024)
    ->Unit(benchmark::kMillisecond);

} // namespace
