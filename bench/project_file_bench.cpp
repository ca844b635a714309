// How reading an sfdx-project.json grows with the number of package directories it lists: a
// crafted file of 1, 4 and 16 MB in a branch is all it takes, so the throughput must hold.
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>

#include "git/package_directories.h"

namespace {

using namespace quillmark;

constexpr std::int64_t kProjectMegabyte = 1024 * 1024;

// Distinct safe and unsafe paths in turn, none marked default until the very last entry, so
// that every entry is checked against all kept before it by a reader that searches its lists.
std::string many_directories_project(std::size_t bytes) {
  std::string text = R"({"packageDirectories":[)";
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    text += fmt::format(R"({{"path":"pkg-{0}/"}},{{"path":"../out-{0}"}},)", i);
  }
  text += R"({"path":"last","default":true}],"sourceApiVersion":"65.0"})";
  return text;
}

void BM_ProjectPackageDirectories(benchmark::State& state) {
  // Freed memory stays in the heap and one untimed read grows it first, so the 16 MB row does
  // not measure the kernel mapping fresh pages that the 1 MB row finds in the heap.
  if (mallopt(M_MMAP_MAX, 0) != 1 || mallopt(M_TRIM_THRESHOLD, 1 << 30) != 1) {
    state.SkipWithError("the allocator's options could not be set");
  }
  const std::string text =
      many_directories_project(static_cast<std::size_t>(state.range(0) * kProjectMegabyte));
  benchmark::DoNotOptimize(git::parse_project_package_directories(text));
  for (auto _ : state) {
    git::ProjectPackageDirectories read = git::parse_project_package_directories(text);
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

} // namespace

BENCHMARK(BM_ProjectPackageDirectories)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
