// How reading an sfdx-project.json grows with the number of package directories it lists: a
// crafted file of 1, 4 and 16 MB in a branch is all it takes, so the throughput must hold, for
// distinct paths, for paths crafted to share one hash, and for a file past the size limit.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>
#include <unistd.h>

#include "git/package_directories.h"
#include "process/process_runner.h"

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

// Reads `text` once untimed (so the heap has grown before the timed rounds), then in every round.
void measure_reads(benchmark::State& state, const std::string& text) {
  benchmark::DoNotOptimize(git::parse_project_package_directories(text));
  for (auto _ : state) {
    git::ProjectPackageDirectories read = git::parse_project_package_directories(text);
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

void BM_ProjectPackageDirectories(benchmark::State& state) {
  // Freed memory stays in the heap and one untimed read grows it first, so the 16 MB row does
  // not measure the kernel mapping fresh pages that the 1 MB row finds in the heap.
  if (mallopt(M_MMAP_MAX, 0) != 1 || mallopt(M_TRIM_THRESHOLD, 1 << 30) != 1) {
    state.SkipWithError("the allocator's options could not be set");
  }
  const std::string text =
      many_directories_project(static_cast<std::size_t>(state.range(0) * kProjectMegabyte));
  measure_reads(state, text);
}

BENCHMARK(BM_ProjectPackageDirectories)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// --- Paths that share one hash under the standard library's string hash, whose seed is fixed.
// The hash mixes 8-byte blocks through steps that can each be undone, so for any block and any
// wanted state the next block that reaches it can be computed; keeping the pairs of blocks whose
// computed half is also made of path characters gives 256 interchangeable 16-byte pieces per
// position, and 48-byte paths built from three positions all end in one state.

constexpr std::uint64_t kMul = 0xc6a4a7935bd1e995ULL;
constexpr std::string_view kPathCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
constexpr std::size_t kPieces = 256;
constexpr std::size_t kPositions = 3;

constexpr std::uint64_t inverse_of(std::uint64_t odd) {
  std::uint64_t inverse = odd;
  for (int i = 0; i < 6; ++i) {
    inverse *= 2 - odd * inverse;
  }
  return inverse;
}
constexpr std::uint64_t kMulInverse = inverse_of(kMul);

std::uint64_t shift_mix(std::uint64_t value) {
  return value ^ (value >> 47);
}

std::uint64_t load(const char* bytes) {
  std::uint64_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

bool is_path_block(std::uint64_t block) {
  std::array<char, 8> bytes{};
  std::memcpy(bytes.data(), &block, sizeof block);
  for (const char c : bytes) {
    if (kPathCharacters.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// 256 pieces of 16 bytes per position; every path made of one piece per position hashes alike.
const std::array<std::vector<std::string>, kPositions>& colliding_pieces() {
  static const std::array<std::vector<std::string>, kPositions> pieces = [] {
    std::array<std::vector<std::string>, kPositions> found;
    std::mt19937_64 random{20260101};
    std::uniform_int_distribution<std::size_t> pick{0, kPathCharacters.size() - 1};
    std::uint64_t state = 0xc70f6907ULL ^ (16 * kPositions * kMul);
    for (std::size_t position = 0; position < kPositions; ++position) {
      const std::uint64_t target = 0x9e3779b97f4a7c15ULL * (position + 1);
      while (found[position].size() < kPieces) {
        char first[8];
        for (char& c : first) {
          c = kPathCharacters[pick(random)];
        }
        const std::uint64_t middle = (state ^ (shift_mix(load(first) * kMul) * kMul)) * kMul;
        const std::uint64_t wanted = middle ^ (target * kMulInverse);
        const std::uint64_t second = shift_mix(wanted * kMulInverse) * kMulInverse;
        if (is_path_block(second)) {
          std::string piece(first, sizeof first);
          piece.append(reinterpret_cast<const char*>(&second), sizeof second);
          found[position].push_back(std::move(piece));
        }
      }
      state = target;
    }
    return found;
  }();
  return pieces;
}

std::string colliding_path(std::size_t index) {
  std::string path;
  for (const auto& position : colliding_pieces()) {
    path += position[index % kPieces];
    index /= kPieces;
  }
  return path;
}

void BM_ProjectPackageDirectoriesOneHash(benchmark::State& state) {
  if (mallopt(M_MMAP_MAX, 0) != 1 || mallopt(M_TRIM_THRESHOLD, 1 << 30) != 1) {
    state.SkipWithError("the allocator's options could not be set");
  }
  const std::size_t bytes = static_cast<std::size_t>(state.range(0) * kProjectMegabyte);
  std::string text = R"({"packageDirectories":[)";
  std::size_t paths = 0;
  for (; text.size() < bytes; ++paths) {
    text += fmt::format(R"({{"path":"{}"}},)", colliding_path(paths));
  }
  text += R"({"path":"last"}]})";
  const std::hash<std::string_view> hash;
  if (hash(colliding_path(0)) != hash(colliding_path(paths - 1))) {
    state.SkipWithError("the crafted paths do not share one hash");
    return;
  }
  measure_reads(state, text);
  state.counters["paths"] = static_cast<double>(paths);
}
BENCHMARK(BM_ProjectPackageDirectoriesOneHash)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond);

// --- A project file of 1, 4 and 16 MB (the last past the 5 MB limit) read from the work tree and
// from a branch: a file past the limit costs no more to refuse than one at it costs to read.

class ProjectRepository {
 public:
  ProjectRepository()
      : path_(std::filesystem::temp_directory_path() /
              ("quillmark-project-bench-" + std::to_string(::getpid()))) {}
  ProjectRepository(const ProjectRepository&) = delete;
  ProjectRepository& operator=(const ProjectRepository&) = delete;
  ~ProjectRepository() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  // The repository whose sfdx-project.json, committed on main and in the work tree, holds
  // `bytes` bytes.
  const std::filesystem::path& with_project_file(std::size_t bytes) {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    std::filesystem::create_directories(path_);
    std::string text = R"({"packageDirectories":[{"path":"force-app"}]})";
    text.append(bytes - text.size(), ' ');
    std::ofstream{path_ / "sfdx-project.json", std::ios::binary} << text;
    const std::string git =
        "git -c user.name=bench -c user.email=bench@example.com -C '" + path_.string() + "' ";
    if (std::system(
            (git + "init -q -b main && " + git + "add -A && " + git + "commit -q -m p").c_str()) !=
        0) {
      std::abort();
    }
    return path_;
  }

 private:
  std::filesystem::path path_;
};

void BM_ProjectFileRead(benchmark::State& state) {
  ProjectRepository repository;
  const std::string root =
      repository.with_project_file(static_cast<std::size_t>(state.range(0) * kProjectMegabyte))
          .string();
  const git::GitClient client = git::new_git_command(process::make_system_process_runner());
  const std::optional<std::string> branch =
      state.range(1) != 0 ? std::optional<std::string>{"main"} : std::nullopt;
  bool refused = false;
  for (auto _ : state) {
    auto read = git::read_package_directories(git::new_repository_ref(client, root, branch));
    refused = !read.has_value();
    benchmark::DoNotOptimize(read);
  }
  state.counters["refused"] = refused ? 1 : 0;
}
BENCHMARK(BM_ProjectFileRead)
    ->ArgNames({"MB", "branch"})
    ->Args({1, 0})
    ->Args({4, 0})
    ->Args({16, 0})
    ->Args({1, 1})
    ->Args({4, 1})
    ->Args({16, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace
