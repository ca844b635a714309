// The temporary worktrees that deployments of processes no longer running left behind, removed
// through the repository each belongs to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "git/git_client.h"

namespace quillmark::git {

// Every temporary worktree folder is named this, then "{process id}-{counter}".
inline constexpr std::string_view kTemporaryWorktreePrefix = "git-worktree-";

enum class UnclearOwner : std::uint8_t { Keep, Delete };

// Removes the temporary worktree folder `worktree` through the repository its own `.git` file
// names, once that repository's registration confirms it points back at the folder, and deletes
// the folder only when no registration names it any more (a registration whose folder is gone
// would hold its branch as checked out). A folder whose owner cannot be made out is kept or
// deleted as `unclear` says. Returns whether the folder went.
bool remove_worktree_folder(const GitClient& client, const std::filesystem::path& worktree,
                            UnclearOwner unclear);

// Looks at each temporary worktree folder in `folder` whose process is gone. The folder is shared
// by every repository deployed into, so each worktree is removed by the repository its own `.git`
// file names, once that repository's registration confirms it points back at the folder; the
// folder itself is deleted only when its repository no longer knows it. A folder whose owner
// cannot be made out is left as it stands.
void remove_dead_worktrees(const GitClient& client, const std::filesystem::path& folder);

} // namespace quillmark::git
