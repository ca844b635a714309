// Starting a child process through posix_spawn, which reports exec and chdir failures to the
// caller as errors instead of leaving a child to exit with a made-up status.
#include "process/spawn.h"

#include <cerrno>
#include <csignal>
#include <string_view>
#include <unordered_map>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace quillmark::process {

namespace {

// The Salesforce CLI must neither update itself nor stop to announce a new version while the
// server drives it; callers may still override these.
constexpr std::pair<std::string_view, std::string_view> kFixedVariables[] = {
    {"SF_DISABLE_AUTOUPDATE", "1"},
    {"SF_SKIP_NEW_VERSION_CHECK", "true"},
};

bool has_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

// A name with "=" or a NUL anywhere would be cut short by the C interfaces and reach the child
// as something else, so it is refused instead.
bool is_valid_variable(std::string_view name, std::string_view value) {
  return !name.empty() && name.find('=') == std::string_view::npos && !has_nul(name) &&
         !has_nul(value);
}

class ChildEnvironment {
 public:
  ChildEnvironment() {
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
      const std::string_view text(*entry);
      const std::size_t equals = text.find('=', 1);
      if (equals != std::string_view::npos) {
        set(text.substr(0, equals), text.substr(equals + 1));
      }
    }
  }

  void set(std::string_view name, std::string_view value) {
    std::string entry = std::string(name) + "=" + std::string(value);
    const auto [position, inserted] = index_.try_emplace(std::string(name), entries_.size());
    if (inserted) {
      entries_.push_back(std::move(entry));
    } else {
      entries_[position->second] = std::move(entry);
    }
  }

  std::vector<char*> pointers() {
    std::vector<char*> result;
    result.reserve(entries_.size() + 1);
    for (std::string& entry : entries_) {
      result.push_back(entry.data());
    }
    result.push_back(nullptr);
    return result;
  }

 private:
  std::vector<std::string> entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { error_ = ::posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() {
    if (error_ == 0) {
      ::posix_spawnattr_destroy(&attributes_);
    }
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  // Own process group (so the whole tree can be stopped), SIGPIPE back to its default (the
  // server ignores it) and no blocked signals (a blocked SIGTERM would defeat the stop).
  int configure() {
    if (error_ != 0) {
      return error_;
    }
    sigset_t default_signals;
    sigemptyset(&default_signals);
    sigaddset(&default_signals, SIGPIPE);
    sigset_t no_signals;
    sigemptyset(&no_signals);
    const short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    for (const int error : {::posix_spawnattr_setflags(&attributes_, flags),
                            ::posix_spawnattr_setpgroup(&attributes_, 0),
                            ::posix_spawnattr_setsigdefault(&attributes_, &default_signals),
                            ::posix_spawnattr_setsigmask(&attributes_, &no_signals)}) {
      if (error != 0) {
        return error;
      }
    }
    return 0;
  }

  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
  int error_ = 0;
};

class FileActions {
 public:
  FileActions() { error_ = ::posix_spawn_file_actions_init(&actions_); }
  ~FileActions() {
    if (error_ == 0) {
      ::posix_spawn_file_actions_destroy(&actions_);
    }
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  // The pipes are close-on-exec, so only their copies on 1 and 2 reach the child; closing
  // every other inherited descriptor keeps a stray one (ours or a library's) from holding
  // another run's pipe open.
  int configure(int stdin_read, int stdout_write, int stderr_write,
                const std::optional<std::filesystem::path>& working_directory) {
    if (error_ != 0) {
      return error_;
    }
    for (const int error :
         {stdin_read < 0 ? ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null",
                                                              O_RDONLY, 0)
                         : ::posix_spawn_file_actions_adddup2(&actions_, stdin_read, STDIN_FILENO),
          ::posix_spawn_file_actions_adddup2(&actions_, stdout_write, STDOUT_FILENO),
          ::posix_spawn_file_actions_adddup2(&actions_, stderr_write, STDERR_FILENO),
          ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1)}) {
      if (error != 0) {
        return error;
      }
    }
    if (working_directory) {
      return ::posix_spawn_file_actions_addchdir_np(&actions_, working_directory->c_str());
    }
    return 0;
  }

  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  int error_ = 0;
};

struct Pipe {
  platform::UniqueFd read_end;
  platform::UniqueFd write_end;
};

std::expected<Pipe, int> open_pipe() {
  int ends[2] = {-1, -1};
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    return std::unexpected(errno);
  }
  return Pipe{platform::UniqueFd(ends[0]), platform::UniqueFd(ends[1])};
}

} // namespace

std::expected<SpawnedChild, int>
spawn_child_process(const std::vector<std::string>& command,
                    const std::optional<std::filesystem::path>& working_directory,
                    const EnvironmentVariables& environment, ChildInput input) {
  std::vector<char*> arguments;
  arguments.reserve(command.size() + 1);
  for (const std::string& word : command) {
    if (has_nul(word)) {
      return std::unexpected(EINVAL);
    }
    arguments.push_back(const_cast<char*>(word.c_str()));
  }
  arguments.push_back(nullptr);
  if (working_directory && has_nul(working_directory->native())) {
    return std::unexpected(EINVAL);
  }

  ChildEnvironment child_environment;
  for (const auto& [name, value] : kFixedVariables) {
    child_environment.set(name, value);
  }
  for (const auto& [name, value] : environment) {
    if (!is_valid_variable(name, value)) {
      return std::unexpected(EINVAL);
    }
    child_environment.set(name, value);
  }
  std::vector<char*> environment_pointers = child_environment.pointers();

  auto stdout_pipe = open_pipe();
  if (!stdout_pipe) {
    return std::unexpected(stdout_pipe.error());
  }
  auto stderr_pipe = open_pipe();
  if (!stderr_pipe) {
    return std::unexpected(stderr_pipe.error());
  }
  Pipe stdin_pipe;
  if (input == ChildInput::Pipe) {
    auto opened = open_pipe();
    if (!opened) {
      return std::unexpected(opened.error());
    }
    stdin_pipe = std::move(*opened);
  }
  SpawnAttributes attributes;
  if (const int error = attributes.configure(); error != 0) {
    return std::unexpected(error);
  }
  FileActions actions;
  if (const int error = actions.configure(stdin_pipe.read_end.get(), stdout_pipe->write_end.get(),
                                          stderr_pipe->write_end.get(), working_directory);
      error != 0) {
    return std::unexpected(error);
  }

  pid_t pid = -1;
  if (const int error = ::posix_spawnp(&pid, arguments.front(), actions.get(), attributes.get(),
                                       arguments.data(), environment_pointers.data());
      error != 0) {
    return std::unexpected(error);
  }
  // The write ends close here, so the capture threads see the end of the streams as soon as
  // the child and its descendants have closed their copies.
  return SpawnedChild{pid, std::move(stdout_pipe->read_end), std::move(stderr_pipe->read_end),
                      std::move(stdin_pipe.write_end)};
}

} // namespace quillmark::process
