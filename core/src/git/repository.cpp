// Repository inspection, initialisation and branches.
#include "git/repository.h"

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <sys/stat.h>

#include "git/package_directories.h"
#include "git/repository_files.h"
#include "text/white_space.h"

namespace quillmark::git {
namespace {

// Used both alone, when the folder cannot be examined, and as a prefix to git's own message when
// it cannot be listed.
constexpr std::string_view kPermissionDeniedDetail =
    "The folder cannot be read: permission denied.";

// After a non-zero exit of a command where the folder may be at fault: git's own failure when
// git is broken, else the operation's own error built from the message.
template <typename MakeOwn>
RepositoryError folder_or_git_failure(const GitClient& client, const process::ProcessOutput& output,
                                      const std::filesystem::path& folder, MakeOwn make_own) {
  // git_own_failure decides from the message whether git itself is at fault; that error wins, and
  // only otherwise does make_own turn the message into the operation's error.
  const std::string message = describe_git_failure(output, {folder});
  if (std::optional<RepositoryError> own = git_own_failure(client, message)) {
    return std::move(*own);
  }
  return make_own(message);
}

// stat follows symbolic links, so a link to a directory counts; any stat failure answers false.
bool is_directory_following(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool is_regular_following(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

// Before running git, the folder's own status gives clearer errors. ENOENT or ENOTDIR means
// missing, EACCES means denied, and a non-directory is refused. Other stat errors, and folders
// that can be entered but not listed, still go to git.
std::expected<void, RepositoryError>
validate_repository_folder(const GitClient& client, const std::filesystem::path& folder) {
  // Becomes false only when opendir fails with EACCES; git may still recognise such a folder, so
  // it is only noted.
  bool readable = true;
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      return std::unexpected(not_a_repository_error("The path does not exist."));
    }
    if (errno == EACCES) {
      return std::unexpected(not_a_repository_error(kPermissionDeniedDetail));
    }
  } else if (!S_ISDIR(status.st_mode)) {
    return std::unexpected(not_a_repository_error("The path is a file, not a folder."));
  } else if (DIR* listing = ::opendir(folder.c_str()); listing != nullptr) {
    ::closedir(listing);
  } else if (errno == EACCES) {
    readable = false;
  }
  // A zero exit from `rev-parse --git-dir` means git sees a repository here, whether a work tree
  // or bare.
  auto output = run_git(client, folder, {"rev-parse", "--git-dir"});
  // Git could not be run at all, as opposed to git exiting non-zero.
  if (!output) {
    return std::unexpected(repository_error_from_run(output.error()));
  }
  if (output->exit_code == 0) {
    return {};
  }
  return std::unexpected(
      folder_or_git_failure(client, *output, folder, [&](const std::string& message) {
        // When the folder could not be listed, the permission sentence is put before git's message
        // so the likely cause comes first.
        if (readable) {
          return not_a_repository_error(message);
        }
        return not_a_repository_error(text_with_detail(kPermissionDeniedDetail, message));
      }));
}

std::expected<std::string, RepositoryError>
resolve_repository_root(const GitClient& client, const std::filesystem::path& folder) {
  // `--show-toplevel` prints the work tree's root followed by a newline.
  auto output = run_git(client, folder, {"rev-parse", "--show-toplevel"});
  if (!output) {
    return std::unexpected(repository_error_from_run(output.error()));
  }
  if (output->exit_code != 0) {
    return std::unexpected(
        folder_or_git_failure(client, *output, folder, [](const std::string& message) {
          return not_a_repository_error(message);
        }));
  }
  const std::string_view root = text::trim_white_space(output->stdout);
  // A zero exit with empty output yields the bare not-a-repository sentence, because an empty
  // detail adds nothing.
  if (root.empty()) {
    return std::unexpected(not_a_repository_error(""));
  }
  return std::string{root};
}

std::expected<bool, RepositoryError> is_bare_repository(const GitClient& client,
                                                        const std::filesystem::path& folder) {
  // Only output that trims to exactly "true" counts as bare; anything else is false.
  auto output = run_git(client, folder, {"rev-parse", "--is-bare-repository"});
  if (!output) {
    return std::unexpected(repository_error_from_run(output.error()));
  }
  if (output->exit_code != 0) {
    // Unlike validation, any non-zero exit here is GitFailed, since the folder has already been
    // checked by this point.
    return std::unexpected(
        RepositoryError{RepositoryErrorKind::GitFailed, describe_git_failure(*output, {folder})});
  }
  return text::trim_white_space(output->stdout) == "true";
}

std::expected<std::optional<std::string>, RepositoryError>
current_branch(const GitClient& client, const std::filesystem::path& folder) {
  // symbolic-ref exits non-zero on a detached HEAD, and such an exit is answered with no branch
  // rather than an error. Only a run that fails outright is an error.
  auto output = run_git(client, folder, {"symbolic-ref", "--short", "HEAD"});
  if (!output) {
    return std::unexpected(repository_error_from_run(output.error()));
  }
  const std::string_view name = text::trim_white_space(output->stdout);
  if (output->exit_code != 0 || name.empty()) {
    return std::optional<std::string>{};
  }
  return std::optional<std::string>{std::string{name}};
}

namespace {

// Git prints one remote name per line; blank lines are skipped.
std::expected<std::vector<std::string>, RepositoryError>
list_remote_names(const GitClient& client, const std::filesystem::path& folder) {
  auto output = run_git(client, folder, {"remote"});
  if (!output) {
    return std::unexpected(repository_error_from_run(output.error()));
  }
  if (output->exit_code != 0) {
    return std::unexpected(
        RepositoryError{RepositoryErrorKind::GitFailed, describe_git_failure(*output, {folder})});
  }
  std::vector<std::string> names;
  std::string_view rest = output->stdout;
  while (!rest.empty()) {
    // find answers npos on a last line without a newline, so min caps the end at the text's size.
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view name = text::trim_white_space(rest.substr(0, end));
    if (!name.empty()) {
      names.emplace_back(name);
    }
    // Capping at the size empties `rest` after the last line and ends the loop.
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return names;
}

// Where the remote ends in "<remote>/<branch>": after the longest remote of the repository that
// prefixes it (a remote name may hold a slash, as team/origin does), else at the first slash
// (a remote-tracking branch left behind by a removed remote).
std::size_t remote_end(std::string_view remote_and_branch,
                       const std::vector<std::string>& remotes) {
  // With remotes {origin, team/origin}, "team/origin/main" gives 11, splitting as team/origin and
  // main. With no matching remote, find('/') gives the first slash, or npos when there is none.
  std::size_t longest = 0;
  for (const std::string& remote : remotes) {
    // The remote must be followed by '/', so "origin" does not claim "origin2/x", and something
    // must follow that slash.
    if (remote.size() > longest && remote_and_branch.size() > remote.size() &&
        remote_and_branch.starts_with(remote) && remote_and_branch[remote.size()] == '/') {
      longest = remote.size();
    }
  }
  return longest > 0 ? longest : remote_and_branch.find('/');
}

} // namespace

std::expected<std::vector<GitBranch>, RepositoryError>
list_branches(const GitClient& client, const std::filesystem::path& folder,
              const std::optional<std::string>& current) {
  // Full reference names, so local and remote-tracking refs are told apart by prefix.
  auto output = run_git(client, folder,
                        {"for-each-ref", "--format=%(refname)", "refs/heads", "refs/remotes"});
  if (!output) {
    return std::unexpected(repository_error_from_run(output.error()));
  }
  if (output->exit_code != 0) {
    return std::unexpected(
        RepositoryError{RepositoryErrorKind::GitFailed, describe_git_failure(*output, {folder})});
  }
  constexpr std::string_view kHeads = "refs/heads/";
  constexpr std::string_view kRemotes = "refs/remotes/";
  std::vector<GitBranch> branches;
  // Asked only when a remote-tracking branch is listed, so a repository without remotes costs
  // no second git run.
  std::optional<std::vector<std::string>> remotes;
  std::string_view rest = output->stdout;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    line = text::trim_white_space(line);
    // A bare "refs/heads/" with no name after it is skipped.
    if (line.starts_with(kHeads) && line.size() > kHeads.size()) {
      const std::string name{line.substr(kHeads.size())};
      // The current branch is matched by exact local name, so remote-tracking entries are never
      // marked current.
      const bool is_current = current.has_value() && *current == name;
      branches.push_back({name, std::nullopt, is_current});
    } else if (line.starts_with(kRemotes)) {
      // Fetched once, at the first remote-tracking ref, and reused for every later one.
      if (!remotes) {
        auto listed = list_remote_names(client, folder);
        if (!listed) {
          return std::unexpected(std::move(listed.error()));
        }
        remotes = std::move(*listed);
      }
      const std::string_view remote_and_branch = line.substr(kRemotes.size());
      const std::size_t slash = remote_end(remote_and_branch, *remotes);
      // Skipped cases: no slash, an empty remote part, an empty branch part, or the symbolic
      // "<remote>/HEAD". For example, "origin/HEAD" is dropped, while "origin/feature/x" is kept
      // with remote "origin".
      if (slash == std::string_view::npos || slash == 0 || slash + 1 == remote_and_branch.size() ||
          remote_and_branch.substr(slash + 1) == "HEAD") {
        continue;
      }
      branches.push_back(
          {std::string{remote_and_branch}, std::string{remote_and_branch.substr(0, slash)}, false});
    }
  }
  return branches;
}

std::expected<bool, RepositoryError> check_branch_name(const GitClient& client,
                                                       const std::filesystem::path& folder,
                                                       std::string_view name) {
  // A blank name gives false without running git; a failed git run is still an error.
  if (text::is_blank(name)) {
    return false;
  }
  // A non-zero exit from `check-ref-format --branch` means git refuses the name.
  auto output = run_git(client, folder, {"check-ref-format", "--branch", std::string{name}});
  if (!output) {
    return std::unexpected(repository_error_from_run(output.error()));
  }
  return output->exit_code == 0;
}

namespace {

// Strips "<remote>/" only when the name begins with exactly that and something follows. With
// remote "origin", "origin/feature/x" becomes "feature/x"; any other name comes back unchanged.
std::string local_name_of(const std::string& name, const std::optional<std::string>& remote) {
  if (remote && name.size() > remote->size() && name.starts_with(*remote) &&
      name[remote->size()] == '/') {
    return name.substr(remote->size() + 1);
  }
  return name;
}

} // namespace

std::string local_branch_name(const domain::GitBranch& branch) {
  return local_name_of(branch.name, branch.remote);
}

std::string local_branch_name(const GitBranch& branch) {
  return local_name_of(branch.name, branch.remote);
}

std::expected<RepositoryInspection, RepositoryError>
inspect_git_repository(const GitClient& client, const std::filesystem::path& root) {
  // Validation comes first, so a folder that is not a repository gets its own error before the
  // branch queries run.
  if (auto valid = validate_repository_folder(client, root); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  auto current = current_branch(client, root);
  if (!current) {
    return std::unexpected(std::move(current.error()));
  }
  auto branches = list_branches(client, root, *current);
  if (!branches) {
    return std::unexpected(std::move(branches.error()));
  }
  // An unnamed HEAD, whether detached or unborn, reads the project file at "HEAD".
  const RepositoryRef reference =
      new_repository_ref(client, root.string(), current->value_or("HEAD"));
  // Only whether the file is there matters here, so a file past the project file's limit is
  // taken as present from its size rather than read whole.
  const auto project_file =
      read_repository_file(reference, "sfdx-project.json", kProjectFileSizeLimit);
  // Every error other than FileTooLarge, including a missing file or a git failure, counts as no
  // project file rather than failing the inspection.
  const bool has_project_file =
      project_file.has_value() || project_file.error().kind == RepositoryErrorKind::FileTooLarge;
  return RepositoryInspection{std::move(*branches), std::move(*current), has_project_file};
}

bool is_outside_repository(const std::filesystem::path& folder) {
  if (!is_directory_following(folder)) {
    return false;
  }
  std::error_code error;
  // Canonicalising resolves links and "..", so the walk below climbs the folder's real ancestors.
  const std::filesystem::path canonical = std::filesystem::canonical(folder, error);
  if (error) {
    return false;
  }
  std::filesystem::path current = canonical;
  while (true) {
    // A folder that looks like a bare git directory (a HEAD file plus objects and refs
    // directories) counts as inside a repository.
    if (is_regular_following(current / "HEAD") && is_directory_following(current / "objects") &&
        is_directory_following(current / "refs")) {
      return false;
    }
    struct stat status {};
    // lstat does not follow links, so a ".git" of any kind stops the walk. So does any lstat
    // failure other than ENOENT, since a ".git" there cannot be ruled out.
    if (::lstat((current / ".git").c_str(), &status) == 0 || errno != ENOENT) {
      return false;
    }
    std::filesystem::path parent = current.parent_path();
    // Reaching the filesystem root without finding a git directory means the folder is outside any
    // repository.
    if (parent == current || parent.empty()) {
      return true;
    }
    current = std::move(parent);
  }
}

bool check_git_repository_folder(const GitClient& client, const std::filesystem::path& folder) {
  // Short-circuits, so git's version is probed only for a folder that qualifies.
  return is_outside_repository(folder) && probe_git_version(client);
}

std::expected<void, RepositoryError> init_git_repository(const GitClient& client,
                                                         const std::filesystem::path& folder) {
  // The same walk guards initialisation, so git never creates a repository nested inside another
  // one.
  if (!is_outside_repository(folder)) {
    return std::unexpected(
        RepositoryError{RepositoryErrorKind::InitRefused, std::string{kInitRefusedText}});
  }
  auto output = run_git(client, folder, {"init"});
  if (!output) {
    return std::unexpected(repository_error_from_run(output.error()));
  }
  if (output->exit_code != 0) {
    return std::unexpected(
        folder_or_git_failure(client, *output, folder, [](const std::string& message) {
          return RepositoryError{RepositoryErrorKind::GitFailed, message};
        }));
  }
  // Git's success is not taken at its word: if no ".git" appears in the folder, initialisation is
  // reported as not done.
  struct stat status {};
  if (::lstat((folder / ".git").c_str(), &status) != 0) {
    return std::unexpected(
        RepositoryError{RepositoryErrorKind::InitRefused, std::string{kInitNotCreatedText}});
  }
  return {};
}

std::expected<std::string, RepositoryError>
repository_root_of(const GitClient& client, const std::filesystem::path& folder) {
  if (auto valid = validate_repository_folder(client, folder); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  auto bare = is_bare_repository(client, folder);
  if (!bare) {
    return std::unexpected(std::move(bare.error()));
  }
  // A bare repository's root is the folder as given, not canonicalised; the others use git's top
  // level.
  if (*bare) {
    return folder.string();
  }
  return resolve_repository_root(client, folder);
}

} // namespace quillmark::git
