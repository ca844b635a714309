// How reading a session file grows with the number of unusable bundle and model names it lists:
// the reader runs on the request thread, so a crafted file of 1, 4 and 16 MB must read in time
// that grows with its size.
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>

#include "sessions/session_scenario.h"

namespace {

using namespace quillmark;

constexpr std::int64_t kSessionMegabyte = 1024 * 1024;

// Distinct constraint model names that are no safe file names, each of which the reader leaves
// out with a warning of its own until the warnings are full.
std::string many_unusable_names_session(std::size_t bytes) {
  std::string text =
      R"({"version": 4, "capturedAt": 0, "comparisonManifest": {"ConstraintModel": [)";
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    text += fmt::format(R"("m/{}",)", i);
  }
  text += R"("last/"]}})";
  return text;
}

void BM_SessionUnusableNames(benchmark::State& state) {
  // Freed memory stays in the heap and one untimed read grows it first, so the 16 MB row does
  // not measure the kernel mapping fresh pages that the 1 MB row finds in the heap.
  if (mallopt(M_MMAP_MAX, 0) != 1 || mallopt(M_TRIM_THRESHOLD, 1 << 30) != 1) {
    state.SkipWithError("the allocator's options could not be set");
  }
  const std::string text =
      many_unusable_names_session(static_cast<std::size_t>(state.range(0) * kSessionMegabyte));
  benchmark::DoNotOptimize(sessions::parse_session_scenario(text));
  for (auto _ : state) {
    auto read = sessions::parse_session_scenario(text);
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

} // namespace

BENCHMARK(BM_SessionUnusableNames)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
