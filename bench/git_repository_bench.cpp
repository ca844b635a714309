// Listing and exporting the components of generated repositories of 200, 2,000 and 20,000 files,
// from the work tree and from a branch, with the number of git processes each request starts.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "git/layout.h"
#include "metadata_types/type_catalogue.h"
#include "process/process_runner.h"

namespace {

namespace git = quillmark::git;
using quillmark::metadata_types::MetadataType;

// Generates and commits git repositories of 200, 2,000 and 20,000 files in a per-process temporary
// folder, then times listing one type, listing every type that is not a data record, and exporting
// Apex classes, each from the work tree and from branch main. A shell wrapper in front of git
// appends a line to a file at every start, so each benchmark reports git processes per iteration.
// generated_repository caches each size, and the BenchFolder removes everything at exit.
constexpr int kMaxExported = 2'000; // Apex classes copied out per export run

void write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  // Overwrites any file of the same path.
  std::ofstream{path, std::ios::binary} << text;
}

// Removed with everything in it when the program ends.
class BenchFolder {
 public:
  // The process id in the name keeps concurrent runs of the program in separate folders.
  BenchFolder()
      : path_(std::filesystem::temp_directory_path() /
              ("quillmark-git-bench-" + std::to_string(::getpid()))) {}
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;
  ~BenchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

const std::filesystem::path& bench_folder() {
  static const BenchFolder folder;
  return folder.path();
}

// Half the files are Apex classes with their companions, half objects with four fields each.
int classes_of(std::int64_t files) {
  // files / 4 classes of two files each make half the files, and files / 10 objects of five files
  // each the other half: 2,000 files give 500 classes and 200 objects.
  return static_cast<int>(files / 4);
}

// The repository of `files` files, generated and committed once per benchmark program run.
const std::filesystem::path& generated_repository(std::int64_t files) {
  static std::map<std::int64_t, std::filesystem::path> generated;
  // Each size is generated only once per run; later benchmarks reuse its folder.
  if (const auto known = generated.find(files); known != generated.end()) {
    return known->second;
  }
  const std::filesystem::path folder = bench_folder() / ("repository-" + std::to_string(files));
  // Clears what a run with the same folder name left behind.
  std::filesystem::remove_all(folder);
  const std::filesystem::path base = folder / "force-app/main/default";
  write(folder / "sfdx-project.json", R"({"packageDirectories":[{"path":"force-app"}]})");
  for (int index = 0; index < classes_of(files); ++index) {
    const std::string name = "Class" + std::to_string(index);
    write(base / "classes" / (name + ".cls"), "public class " + name + " {}\n");
    write(base / "classes" / (name + ".cls-meta.xml"), "<ApexClass/>\n");
  }
  for (int index = 0; index < files / 10; ++index) {
    const std::string object = "Object" + std::to_string(index) + "__c";
    write(base / "objects" / object / (object + ".object-meta.xml"), "<CustomObject/>\n");
    for (int field = 0; field < 4; ++field) {
      write(base / "objects" / object / "fields" /
                ("F" + std::to_string(field) + "__c.field-meta.xml"),
            "<CustomField/>\n");
    }
  }
  // The -c settings give the commit an identity without one configured, and -C runs each command
  // in the repository.
  const std::string git =
      "git -c user.name=bench -c user.email=bench@example.com -C '" + folder.string() + "' ";
  // Any failure of init, add or commit aborts the whole program.
  if (std::system(
          (git + "init -q -b main && " + git + "add -A && " + git + "commit -q -m generated")
              .c_str()) != 0) {
    std::abort();
  }
  return generated.emplace(files, folder).first->second;
}

// git behind a wrapper that notes every start, the long-lived batch reader included.
struct BenchClient {
  BenchClient() {
    std::filesystem::create_directories(bench_folder());
    // Each start appends an empty line to the starts file, then replaces the shell with git and
    // its arguments, so the count covers every git process.
    std::ofstream{wrapper} << "#!/bin/sh\necho >> '" << starts.string() << "'\nexec git \"$@\"\n";
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
    // Each benchmark builds its own client, and removing the file starts its count at zero.
    std::filesystem::remove(starts);
    client.program = wrapper.string();
  }

  // Lines over all iterations divided by their number: the average starts per iteration.
  double starts_per(benchmark::IterationCount iterations) const {
    std::ifstream in{starts};
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) {
      ++lines;
    }
    return static_cast<double>(lines) / static_cast<double>(iterations);
  }

  std::filesystem::path wrapper = bench_folder() / "counting-git";
  std::filesystem::path starts = bench_folder() / "git-starts.txt";
  git::GitClient client = git::new_git_command(quillmark::process::make_system_process_runner());
};

std::optional<std::string> side_branch(std::int64_t branch_side) {
  // Zero reads the work tree; any other value reads branch main.
  return branch_side != 0 ? std::optional<std::string>{"main"} : std::nullopt;
}

// Six runs per benchmark: three sizes, each from the work tree and from the branch.
void bench_arguments(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"files", "branch"})->Unit(benchmark::kMillisecond);
  for (const std::int64_t files : {200, 2'000, 20'000}) {
    benchmark->Args({files, 0})->Args({files, 1});
  }
}

// Every run is one request: a fresh reference reads the side anew.
void BM_ListOneType(benchmark::State& state) {
  BenchClient bench;
  const std::string root = generated_repository(state.range(0)).string();
  const git::PackageDirectories directories{{"force-app"}, {}};
  std::size_t listed = 0;
  for (auto _ : state) {
    // The reference is made inside the loop, so each iteration pays its reads again.
    const auto reference = git::new_repository_ref(bench.client, root, side_branch(state.range(1)));
    auto components =
        git::list_repository_components(reference, directories, MetadataType::ApexClass);
    if (!components) {
      state.SkipWithError(components.error().message.c_str());
      return;
    }
    listed = components->size();
  }
  state.counters["components"] = static_cast<double>(listed);
  state.counters["git_processes_per_run"] = bench.starts_per(state.iterations());
}
BENCHMARK(BM_ListOneType)->Apply(bench_arguments);

void BM_ListEveryType(benchmark::State& state) {
  BenchClient bench;
  const std::string root = generated_repository(state.range(0)).string();
  const git::PackageDirectories directories{{"force-app"}, {}};
  for (auto _ : state) {
    const auto reference = git::new_repository_ref(bench.client, root, side_branch(state.range(1)));
    for (const MetadataType type : quillmark::metadata_types::all_metadata_types()) {
      // Data-record types are skipped.
      if (type.is_data_record()) {
        continue;
      }
      benchmark::DoNotOptimize(git::list_repository_components(reference, directories, type));
    }
  }
  state.counters["git_processes_per_run"] = bench.starts_per(state.iterations());
}
BENCHMARK(BM_ListEveryType)->Apply(bench_arguments);

void BM_ExportComponents(benchmark::State& state) {
  BenchClient bench;
  const std::string root = generated_repository(state.range(0)).string();
  const git::PackageDirectories directories{{"force-app"}, {}};
  quillmark::domain::SelectionMap selection;
  // At most 2,000 classes, and never more than exist: 200 files give 50, 20,000 files give 2,000.
  const int exported_count = std::min(kMaxExported, classes_of(state.range(0)));
  for (int index = 0; index < exported_count; ++index) {
    selection[MetadataType::ApexClass].insert("Class" + std::to_string(index));
  }
  const std::filesystem::path target = bench_folder() / "export";
  for (auto _ : state) {
    // Clearing the previous export is left out of the timing.
    state.PauseTiming();
    std::filesystem::remove_all(target);
    state.ResumeTiming();
    const auto reference = git::new_repository_ref(bench.client, root, side_branch(state.range(1)));
    auto exported =
        git::export_components_from_repository(reference, directories, selection, target);
    if (!exported) {
      state.SkipWithError(exported.error().message.c_str());
      return;
    }
  }
  std::filesystem::remove_all(target);
  state.counters["exported"] = static_cast<double>(exported_count);
  state.counters["git_processes_per_run"] = bench.starts_per(state.iterations());
}
// One export per size and side, so the process count is that of one export.
BENCHMARK(BM_ExportComponents)->Apply(bench_arguments)->Iterations(1);

} // namespace
