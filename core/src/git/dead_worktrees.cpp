// Removing the temporary worktrees of deployments whose process died, each through its owner.
#include "git/dead_worktrees.h"

#include <cerrno>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/entry_path.h"
#include "platform/unique_fd.h"
#include "text/utf8.h"

namespace quillmark::git {
namespace {

namespace fs = std::filesystem;

// A `.git` file or a registration's `gitdir` file holds one path; anything longer was not
// written by git.
constexpr std::size_t kPointerFileLimit = 8192;

// Whether a folder name is a temporary worktree's whose process is gone: not one of this
// process, of a process still running (or run by another user), nor a name not ours. A name of
// this process's id that an earlier process with the same id left is cleared by the deployment
// that comes to it, as this process's own deployments may be using the others.
bool left_by_dead_process(std::string_view name) {
  if (!name.starts_with(kTemporaryWorktreePrefix)) {
    return false;
  }
  const std::string_view rest = name.substr(kTemporaryWorktreePrefix.size());
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos) {
    return false;
  }
  pid_t pid = 0;
  const auto [end, parsed] = std::from_chars(rest.data(), rest.data() + dash, pid);
  if (parsed != std::errc{} || end != rest.data() + dash || pid <= 0 || pid == ::getpid()) {
    return false;
  }
  return ::kill(pid, 0) != 0 && errno != EPERM;
}

// The bytes of a small regular file, never through a link at its own name; none when it is
// missing, anything else, unreadable or too long to be git's.
std::optional<std::string> read_pointer_file(const fs::path& path) {
  const platform::UniqueFd fd{
      ::open(platform::entry_path(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  struct stat status {};
  if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  std::string bytes;
  char buffer[4096];
  while (bytes.size() <= kPointerFileLimit) {
    const ::ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      return std::nullopt;
    }
    if (count == 0) {
      return bytes;
    }
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  return std::nullopt;
}

// The one path a pointer file holds after `prefix`, taken relative to `base` when git wrote it
// relative; none for anything git would not have written.
std::optional<fs::path> pointed_path(std::string_view text, std::string_view prefix,
                                     const fs::path& base) {
  if (!text.starts_with(prefix)) {
    return std::nullopt;
  }
  std::string_view rest = text.substr(prefix.size());
  while (rest.ends_with('\n') || rest.ends_with('\r')) {
    rest.remove_suffix(1);
  }
  if (rest.empty() || rest.find_first_of(std::string_view{"\n\r\0", 3}) != std::string_view::npos) {
    return std::nullopt;
  }
  const fs::path path{rest};
  return (path.is_absolute() ? path : base / path).lexically_normal();
}

bool same_file(const fs::path& first, const fs::path& second) {
  struct stat one {};
  struct stat two {};
  return ::stat(first.c_str(), &one) == 0 && ::stat(second.c_str(), &two) == 0 &&
         one.st_dev == two.st_dev && one.st_ino == two.st_ino;
}

bool is_folder(const fs::path& path, bool follow_links) {
  struct stat status {};
  const std::string entry = platform::entry_path(path);
  const int found = follow_links ? ::stat(entry.c_str(), &status) : ::lstat(entry.c_str(), &status);
  return found == 0 && S_ISDIR(status.st_mode);
}

bool is_missing(const fs::path& path) {
  struct stat status {};
  return ::lstat(platform::entry_path(path).c_str(), &status) != 0 && errno == ENOENT;
}

enum class Standing : std::uint8_t {
  // The owner cannot be made out, or is away: the folder stays.
  Unknown,
  // The owning repository holds no registration of this folder: only the folder is left.
  Forgotten,
  // The owning repository's registration points back at this folder.
  Registered,
};

struct Owner {
  Standing standing = Standing::Unknown;
  // The repository's common git folder, where git is run to remove the worktree.
  fs::path git_folder;
  // <git folder>/worktrees/<id>, and the back-pointer read from its `gitdir` file.
  fs::path registration;
  std::string back_pointer;
};

// Whose worktree the folder is. Its `.git` file could name any folder, so git is only ever run
// in a repository whose own registration confirms it: the registration's back-pointer leads to
// this very `.git` file.
Owner owner_of(const fs::path& worktree) {
  Owner owner;
  if (!is_folder(worktree, false)) {
    return owner;
  }
  const fs::path own_pointer = worktree / ".git";
  const std::optional<std::string> pointer = read_pointer_file(own_pointer);
  if (!pointer) {
    return owner;
  }
  const std::optional<fs::path> registration = pointed_path(*pointer, "gitdir: ", worktree);
  if (!registration || !registration->has_filename() || registration->filename() == ".." ||
      registration->parent_path().filename() != "worktrees") {
    return owner;
  }
  owner.git_folder = registration->parent_path().parent_path();
  owner.registration = *registration;
  // A repository on a drive that is away right now still knows the folder.
  if (!is_folder(owner.git_folder, true)) {
    return owner;
  }
  if (is_missing(owner.registration)) {
    owner.standing = Standing::Forgotten;
    return owner;
  }
  if (!is_folder(owner.registration, false)) {
    return owner;
  }
  const std::optional<std::string> back_pointer = read_pointer_file(owner.registration / "gitdir");
  const std::optional<fs::path> back =
      back_pointer ? pointed_path(*back_pointer, "", owner.registration) : std::nullopt;
  if (!back) {
    return owner;
  }
  // A registration of another folder (its id taken again after this one was removed) is not
  // this folder's.
  owner.standing = same_file(*back, own_pointer) ? Standing::Registered : Standing::Forgotten;
  owner.back_pointer = *back_pointer;
  return owner;
}

// Whether the repository still registers the worktree after git was asked to remove it. An
// answer that cannot be read counts as registered: the folder is kept rather than orphaned.
bool still_registered(const Owner& owner) {
  if (is_missing(owner.registration)) {
    return false;
  }
  const std::optional<std::string> back_pointer = read_pointer_file(owner.registration / "gitdir");
  return !back_pointer || *back_pointer == owner.back_pointer;
}

} // namespace

bool remove_worktree_folder(const GitClient& client, const fs::path& worktree,
                            UnclearOwner unclear) {
  const Owner owner = owner_of(worktree);
  if (owner.standing == Standing::Unknown && unclear == UnclearOwner::Keep) {
    return false;
  }
  // Git forgets the worktree (the second --force also takes the lock a `worktree add` holds
  // while it runs, which a process killed half-way leaves behind) and removes its folder.
  if (owner.standing == Standing::Registered) {
    (void)run_git(
        client, owner.git_folder,
        {"worktree", "remove", "--force", "--force", text::decode_utf8_lossy(worktree.native())});
    if (still_registered(owner)) {
      return false;
    }
  }
  // Only now that no registration names it can the folder go: a registration whose folder is
  // gone keeps its branch checked out until the user repairs the repository by hand.
  std::error_code ignored;
  fs::remove_all(worktree, ignored);
  return true;
}

void remove_dead_worktrees(const GitClient& client, const fs::path& folder) {
  std::vector<fs::path> dead;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (left_by_dead_process(entry.path().filename().native())) {
      dead.push_back(entry.path());
    }
  }
  for (const fs::path& worktree : dead) {
    (void)remove_worktree_folder(client, worktree, UnclearOwner::Keep);
  }
}

} // namespace quillmark::git
