// Reading git objects through one `git cat-file --batch` that lives as long as its reader.
#include "git/object_batch.h"

#include <charconv>
#include <vector>

namespace quillmark::git {
namespace {

// One argument list serves the start of the process and every log entry about it.
const std::vector<std::string>& batch_arguments() {
  static const std::vector<std::string> kArguments{"cat-file", "--batch"};
  return kArguments;
}

// Logged as the reader's end when an object past the caller's limit stopped it.
constexpr std::string_view kTooLargeLogText = "The object is larger than its reader accepts.";

class BatchNeverCancelled final : public concurrency::CancellationProbe {
 public:
  bool is_cancelled() const override { return false; }
};

const concurrency::CancellationProbe& probe_or_never(const concurrency::CancellationProbe* probe) {
  // Stateless, so one instance can serve every thread.
  static const BatchNeverCancelled kNever;
  // A null probe means the reader is never cancelled.
  return probe != nullptr ? *probe : kNever;
}

// "<id> <type> <size>"; none for any other header.
std::optional<std::pair<GitObject, std::size_t>> parse_header(std::string_view header) {
  const std::size_t first = header.find(' ');
  const std::size_t second = first == std::string_view::npos ? first : header.find(' ', first + 1);
  if (second == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view size_text = header.substr(second + 1);
  std::size_t size = 0;
  const auto [end, error] =
      std::from_chars(size_text.data(), size_text.data() + size_text.size(), size);
  if (error != std::errc{} || end != size_text.data() + size_text.size() || first == 0) {
    return std::nullopt;
  }
  GitObject object;
  object.id = std::string{header.substr(0, first)};
  object.type = std::string{header.substr(first + 1, second - first - 1)};
  return std::pair{std::move(object), size};
}

} // namespace

// No process starts here; `ensure_started` spawns it on the first read.
ObjectBatch::ObjectBatch(const GitClient& client, std::filesystem::path directory,
                         const concurrency::CancellationProbe* probe)
    : client_(client), directory_(std::move(directory)), probe_(probe) {}

ObjectBatch::~ObjectBatch() {
  // With no failure passed, the process gets a short grace period to end on its own once its input
  // closes.
  stop(std::nullopt);
}

// An existing process is reused. Cancellation is checked before spawning, and the operation and
// start time recorded here feed the log entry written by `stop`. After a spawn failure `child_`
// stays empty, so the next read tries again.
std::expected<void, RepositoryError> ObjectBatch::ensure_started() {
  if (child_) {
    return {};
  }
  if (probe_or_never(probe_).is_cancelled()) {
    return std::unexpected(repository_error_from_run(git_cancelled()));
  }
  operation_ = git_command_started(client_);
  started_ = std::chrono::steady_clock::now();
  auto started =
      process::PipedChild::start(git_command_line(client_, directory_, batch_arguments()), {});
  if (!started) {
    const GitRunError error{GitRunErrorKind::SpawnFailure, "Could not start the git process."};
    logging::CliLogEntry entry = git_log_entry(client_, directory_, batch_arguments(),
                                               std::chrono::steady_clock::now() - started_);
    entry.error = error.message;
    log_git_entry(client_, operation_, std::move(entry));
    return std::unexpected(repository_error_from_run(error));
  }
  child_ = std::move(*started);
  return {};
}

std::expected<std::optional<GitObject>, RepositoryError>
ObjectBatch::read_object(std::string_view name, std::uint64_t size_limit) {
  // A line feed would end the request early and a NUL cannot reach git: no object has such a
  // name.
  if (name.empty() || name.find_first_of(std::string_view{"\n\0", 2}) != std::string_view::npos) {
    // Such a name is answered as an absent object without starting the process.
    return std::nullopt;
  }
  if (auto ready = ensure_started(); !ready) {
    return std::unexpected(std::move(ready.error()));
  }
  // Every failure below ends the process through `stop`, so the next read starts a fresh one; a
  // missing or ambiguous object keeps it running.
  auto answer = exchange(name, size_limit);
  if (answer) {
    return std::move(*answer);
  }
  if (std::holds_alternative<TooLarge>(answer.error())) {
    // The object's content was never read and still sits in the pipe, so the next answer would be
    // out of step; the process has to go.
    stop(std::string{kTooLargeLogText});
    return std::unexpected(file_too_large_error());
  }
  switch (std::get<process::PipeFailure>(answer.error())) {
  case process::PipeFailure::TimedOut: {
    const GitRunError error = git_timed_out();
    stop(error.message);
    return std::unexpected(repository_error_from_run(error));
  }
  case process::PipeFailure::Cancelled: {
    const GitRunError error = git_cancelled();
    stop(error.message);
    return std::unexpected(repository_error_from_run(error));
  }
  case process::PipeFailure::Closed:
    break;
  }
  process::ProcessOutput output;
  // The process is stopped with its grace period, and its error output feeds the failure text,
  // with exit code -1 passed in place of one.
  output.stderr = stop(std::nullopt);
  output.exit_code = -1;
  std::string message = describe_git_failure(output, {directory_});
  if (message.empty()) {
    message = "The git command ended unexpectedly.";
  }
  return std::unexpected(RepositoryError{RepositoryErrorKind::GitFailed, std::move(message)});
}

std::expected<std::optional<GitObject>, std::variant<process::PipeFailure, ObjectBatch::TooLarge>>
ObjectBatch::exchange(std::string_view name, std::uint64_t size_limit) {
  const concurrency::CancellationProbe& probe = probe_or_never(probe_);
  // One deadline covers the whole exchange: writing the request, reading the header and reading
  // the content.
  const auto deadline = std::chrono::steady_clock::now() + client_.command_timeout;
  std::string request{name};
  request += '\n';
  if (auto written = child_->write_all(request, deadline, probe); !written) {
    return std::unexpected(written.error());
  }
  auto header = child_->read_line(deadline, probe);
  if (!header) {
    return std::unexpected(header.error());
  }
  // git answers "<name> missing" or "<name> ambiguous" for an object it cannot give; the stream
  // stays in step, so the process is kept.
  if (header->size() > name.size() && header->starts_with(name) &&
      (header->ends_with(" missing") || header->ends_with(" ambiguous"))) {
    return std::nullopt;
  }
  auto parsed = parse_header(*header);
  if (!parsed) {
    // An answer out of step with the request cannot be trusted, nor anything after it.
    return std::unexpected(process::PipeFailure::Closed);
  }
  GitObject& object = parsed->first;
  // The size comes from the repository's content: a crafted object may announce gigabytes.
  if (parsed->second > size_limit) {
    return std::unexpected(TooLarge{});
  }
  std::string content;
  // The content is followed by one line feed, hence `size + 1` bytes; a last byte that is not a
  // line feed means the stream is out of step.
  if (auto read = child_->read_exactly(parsed->second + 1, content, deadline, probe); !read) {
    return std::unexpected(read.error());
  }
  if (content.back() != '\n') {
    return std::unexpected(process::PipeFailure::Closed);
  }
  content.pop_back();
  object.content = std::move(content);
  return std::move(object);
}

// Does nothing and returns an empty text when no process runs. After a failure the process is
// ended at once, otherwise after up to 500 ms. The log entry gets the exit code, byte counts and
// either the given failure or a description of a non-zero exit. It marks a timeout by comparing
// the failure text with the timeout message. Resetting `child_` lets the next read start anew.
std::string ObjectBatch::stop(std::optional<std::string> failure) {
  if (!child_) {
    return {};
  }
  // A reader that finished its work ends as soon as its input closes; one that failed is
  // stopped at once.
  const auto grace = failure ? std::chrono::milliseconds(0) : std::chrono::milliseconds(500);
  const process::PipedChildEnd end = child_->finish(std::chrono::steady_clock::now() + grace);
  logging::CliLogEntry entry = git_log_entry(client_, directory_, batch_arguments(),
                                             std::chrono::steady_clock::now() - started_);
  entry.exit_code = end.exit_code;
  entry.stdout_bytes = child_->bytes_read();
  entry.stderr_bytes = end.stderr.size();
  entry.timed_out = failure && *failure == git_timed_out().message;
  if (failure) {
    entry.error = std::move(*failure);
  } else if (end.exit_code != 0) {
    process::ProcessOutput output;
    output.stderr = end.stderr;
    output.exit_code = end.exit_code;
    entry.error = describe_git_failure(output, {directory_});
  }
  log_git_entry(client_, operation_, std::move(entry));
  child_.reset();
  return end.stderr;
}

} // namespace quillmark::git
