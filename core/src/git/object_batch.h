// One long-lived `git cat-file --batch` per repository side and request: any number of
// objects read through a single git process instead of one process per file.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "concurrency/cancellation_probe.h"
#include "git/git_client.h"
#include "git/repository_error.h"
#include "process/piped_child.h"

namespace quillmark::git {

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
  // git knows no such object.
  std::expected<std::optional<GitObject>, RepositoryError> read_object(std::string_view name);

 private:
  std::expected<void, RepositoryError> ensure_started();
  std::expected<std::optional<GitObject>, process::PipeFailure> exchange(std::string_view name);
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
