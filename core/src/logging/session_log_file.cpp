// The session log file: lazy opening, pruning of older sessions, the size cap.
#include "logging/session_log_file.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "logging/log_record.h"
#include "platform/fd_io.h"
#include "platform/private_directory.h"
#include "text/utf8.h"

namespace quillmark::logging {

namespace {

constexpr std::string_view kSessionPrefix = "session-";
constexpr std::string_view kSessionSuffix = ".jsonl";

bool is_session_log_name(const std::string& name) {
  return text::validate_utf8(name).has_value() && name.starts_with(kSessionPrefix) &&
         name.ends_with(kSessionSuffix);
}

// Other sessions' files in name order, which for these names is the order of their start
// times. Links are not followed and do not count. Nothing when the folder cannot be listed.
std::optional<std::vector<std::filesystem::path>>
list_session_log_files(const std::filesystem::path& folder, const std::filesystem::path& own) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) {
    return std::nullopt;
  }
  std::vector<std::filesystem::path> files;
  for (const std::filesystem::directory_entry& entry : entries) {
    std::error_code status_error;
    const std::filesystem::file_status status = entry.symlink_status(status_error);
    const std::filesystem::path name = entry.path().filename();
    if (!status_error && std::filesystem::is_regular_file(status) &&
        is_session_log_name(name.native()) && name != own.filename()) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

void prune_older_session_logs(const std::filesystem::path& own) {
  const auto files = list_session_log_files(own.parent_path(), own);
  if (!files || files->size() <= kKeptOlderSessionLogs) {
    return;
  }
  const std::size_t excess = files->size() - kKeptOlderSessionLogs;
  for (std::size_t i = 0; i < excess; ++i) {
    std::error_code ignored;
    std::filesystem::remove((*files)[i], ignored);
  }
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

} // namespace

SessionLogFile::SessionLogFile(std::filesystem::path path) : path_(std::move(path)) {}

SessionLogFile::~SessionLogFile() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

bool SessionLogFile::open_locked() {
  const std::filesystem::path folder = path_.parent_path();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    return false;
  }
  // Logs can hold org names and command lines: keep the folders to the user. Best effort: a
  // folder owned by someone else is left as it is.
  (void)platform::create_private_directory(folder.parent_path());
  (void)platform::create_private_directory(folder);
  // Close-on-exec, so no child process started by the server holds the log open.
  fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    return false;
  }
  prune_older_session_logs(path_);
  return true;
}

bool SessionLogFile::append_locked(std::string_view line) {
  return platform::write_all(fd_, line) && platform::write_all(fd_, "\n");
}

void SessionLogFile::write_log_line(std::string_view line) {
  if (disabled_.load(std::memory_order_acquire)) {
    return;
  }
  const std::scoped_lock lock(mutex_);
  if (disabled_.load(std::memory_order_relaxed)) {
    return;
  }
  if ((fd_ < 0 && !open_locked()) || !append_locked(line)) {
    disabled_.store(true, std::memory_order_release);
    return;
  }
  bytes_written_ = saturating_add(bytes_written_, line.size() + 1);
  if (bytes_written_ >= kSessionLogLimitBytes) {
    json::Json marker = begin_log_record("logTruncated", 0);
    marker["limitBytes"] = kSessionLogLimitBytes;
    (void)append_locked(json::write_compact(marker));
    disabled_.store(true, std::memory_order_release);
  }
}

std::shared_ptr<SessionLogFile> new_session_log_file(const std::filesystem::path& folder,
                                                     std::uint64_t start_millis,
                                                     std::uint32_t process_id) {
  return std::make_shared<SessionLogFile>(
      folder / fmt::format("{}{}-{}{}", kSessionPrefix, start_millis, process_id, kSessionSuffix));
}

} // namespace quillmark::logging
