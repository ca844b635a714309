// Listing and exporting the components of a generated repository of 20,000 files, from the work
// tree and from a branch, with the number of git processes each run starts.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

constexpr int kClasses = 5'000;  // 10,000 files with their companions
constexpr int kObjects = 2'000;  // 10,000 files: the object and four fields each
constexpr int kExported = 2'000; // Apex classes copied out per export run

// Counts the processes started through it, to show what a listing or an export costs in git.
class CountingRunner final : public quillmark::process::ProcessRunner {
 public:
  explicit CountingRunner(std::shared_ptr<quillmark::process::ProcessRunner> inner)
      : inner_(std::move(inner)) {}

  quillmark::process::ProcessResult
  run_process(const std::vector<std::string>& command,
              const std::optional<std::filesystem::path>& working_directory,
              std::chrono::nanoseconds timeout,
              const quillmark::concurrency::CancellationProbe& probe) const override {
    runs.fetch_add(1);
    return inner_->run_process(command, working_directory, timeout, probe);
  }
  quillmark::process::ProcessResult
  run_process_with_env(const std::vector<std::string>& command,
                       const std::optional<std::filesystem::path>& working_directory,
                       std::chrono::nanoseconds timeout,
                       const quillmark::concurrency::CancellationProbe& probe,
                       const quillmark::process::EnvironmentVariables& environment) const override {
    runs.fetch_add(1);
    return inner_->run_process_with_env(command, working_directory, timeout, probe, environment);
  }

  mutable std::atomic<std::uint64_t> runs{0};

 private:
  std::shared_ptr<quillmark::process::ProcessRunner> inner_;
};

void write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream{path, std::ios::binary} << text;
}

std::filesystem::path repository_folder() {
  return std::filesystem::temp_directory_path() /
         ("quillmark-git-bench-" + std::to_string(::getpid()));
}

// The repository, generated and committed once per benchmark program run.
const std::filesystem::path& generated_repository() {
  static const std::filesystem::path root = [] {
    const std::filesystem::path folder = repository_folder();
    std::filesystem::remove_all(folder);
    const std::filesystem::path base = folder / "force-app/main/default";
    write(folder / "sfdx-project.json", R"({"packageDirectories":[{"path":"force-app"}]})");
    for (int index = 0; index < kClasses; ++index) {
      const std::string name = "Class" + std::to_string(index);
      write(base / "classes" / (name + ".cls"), "public class " + name + " {}\n");
      write(base / "classes" / (name + ".cls-meta.xml"), "<ApexClass/>\n");
    }
    for (int index = 0; index < kObjects; ++index) {
      const std::string object = "Object" + std::to_string(index) + "__c";
      write(base / "objects" / object / (object + ".object-meta.xml"), "<CustomObject/>\n");
      for (int field = 0; field < 4; ++field) {
        write(base / "objects" / object / "fields" /
                  ("F" + std::to_string(field) + "__c.field-meta.xml"),
              "<CustomField/>\n");
      }
    }
    const std::string git =
        "git -c user.name=bench -c user.email=bench@example.com -C '" + folder.string() + "' ";
    if (std::system(
            (git + "init -q -b main && " + git + "add -A && " + git + "commit -q -m generated")
                .c_str()) != 0) {
      std::abort();
    }
    return folder;
  }();
  return root;
}

struct BenchClient {
  std::shared_ptr<CountingRunner> runner =
      std::make_shared<CountingRunner>(quillmark::process::make_system_process_runner());
  git::GitClient client = git::new_git_command(runner);
};

std::optional<std::string> side_branch(std::int64_t branch_side) {
  return branch_side != 0 ? std::optional<std::string>{"main"} : std::nullopt;
}

void BM_ListOneType(benchmark::State& state) {
  BenchClient bench;
  const auto reference = git::new_repository_ref(bench.client, generated_repository().string(),
                                                 side_branch(state.range(0)));
  const git::PackageDirectories directories{{"force-app"}, {}};
  std::size_t listed = 0;
  for (auto _ : state) {
    auto components =
        git::list_repository_components(reference, directories, MetadataType::ApexClass);
    if (!components) {
      state.SkipWithError(components.error().message.c_str());
      return;
    }
    listed = components->size();
  }
  state.counters["components"] = static_cast<double>(listed);
  state.counters["git_processes_per_run"] =
      static_cast<double>(bench.runner->runs.load()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ListOneType)->Arg(0)->Arg(1)->ArgNames({"branch"})->Unit(benchmark::kMillisecond);

void BM_ListEveryType(benchmark::State& state) {
  BenchClient bench;
  const auto reference = git::new_repository_ref(bench.client, generated_repository().string(),
                                                 side_branch(state.range(0)));
  const git::PackageDirectories directories{{"force-app"}, {}};
  for (auto _ : state) {
    for (const MetadataType type : quillmark::metadata_types::all_metadata_types()) {
      if (type.is_data_record()) {
        continue;
      }
      benchmark::DoNotOptimize(git::list_repository_components(reference, directories, type));
    }
  }
  state.counters["git_processes_per_run"] =
      static_cast<double>(bench.runner->runs.load()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ListEveryType)->Arg(0)->Arg(1)->ArgNames({"branch"})->Unit(benchmark::kMillisecond);

void BM_ExportComponents(benchmark::State& state) {
  BenchClient bench;
  const auto reference = git::new_repository_ref(bench.client, generated_repository().string(),
                                                 side_branch(state.range(0)));
  const git::PackageDirectories directories{{"force-app"}, {}};
  quillmark::domain::SelectionMap selection;
  for (int index = 0; index < kExported; ++index) {
    selection[MetadataType::ApexClass].insert("Class" + std::to_string(index));
  }
  const std::filesystem::path target = generated_repository().parent_path() /
                                       ("quillmark-git-bench-export-" + std::to_string(::getpid()));
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(target);
    state.ResumeTiming();
    auto exported =
        git::export_components_from_repository(reference, directories, selection, target);
    if (!exported) {
      state.SkipWithError(exported.error().message.c_str());
      return;
    }
  }
  std::filesystem::remove_all(target);
  state.counters["git_processes_per_run"] =
      static_cast<double>(bench.runner->runs.load()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ExportComponents)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"branch"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
