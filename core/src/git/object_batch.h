// One long-lived `git cat-file --batch` per repository side and request: any number of
// objects read through a single git process instead of one process per file.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "concurrency/cancellation_probe.h"
#include "git/git_client.h"
#include "git/repository_error.h"
#include "process/piped_child.h"

namespace quillmark::git {

inline constexpr std::uint64_t kNoObjectSizeLimit = std::numeric_limits<std::uint64_t>::max();

struct GitObject {
  // "blob", "tree", "commit" or "tag", as git names it.
  std::string type;
  // The object id in hexadecimal, as git prints it.
  std::string id;
  // The raw bytes.
  std::string content;
};

// Starts git on the first read and ends it (logged as one `cli` event, like every git run) when
// dropped. Each read must finish within the client's command time-out; a time-out, a
// cancellation or a git that stops answering ends the process, and the next read starts a new
// one. Not shared between threads.
class ObjectBatch {
 public:
  ObjectBatch(const GitClient& client, std::filesystem::path directory,
              const concurrency::CancellationProbe* probe);
  ObjectBatch(const ObjectBatch&) = delete;
  ObjectBatch& operator=(const ObjectBatch&) = delete;
  ~ObjectBatch();

  // The object `name` names (an id, or any name git resolves such as "main^{tree}"); none when
  // git knows no such object. An object of more than `size_limit` bytes is refused with
  // `FileTooLarge` from the size git announces, before any of it is read or room is made for it;
  // the process ends then (its answer cannot be skipped without reading it) and the next read
  // starts a new one.
  std::expected<std::optional<GitObject>, RepositoryError>
  read_object(std::string_view name, std::uint64_t size_limit = kNoObjectSizeLimit);

 private:
  std::expected<void, RepositoryError> ensure_started();
  // The size git announced is past the caller's limit.
  struct TooLarge {};
  std::expected<std::optional<GitObject>, std::variant<process::PipeFailure, TooLarge>>
  exchange(std::string_view name, std::uint64_t size_limit);
  // Ends the process and logs it, with `failure` as the logged error when there is one.
  // Answers what git wrote to its standard error.
  std::string stop(std::optional<std::string> failure);

  const GitClient& client_;
  std::filesystem::path directory_;
  const concurrency::CancellationProbe* probe_;
  std::unique_ptr<process::PipedChild> child_;
  std::chrono::steady_clock::time_point started_;
  logging::CliCommandStart operation_;
};

} // namespace quillmark::git
