// The temporary worktrees that deployments of processes no longer running left behind, removed
// through the repository each belongs to.
#pragma once

#include <filesystem>
#include <string_view>

#include "git/git_client.h"

namespace quillmark::git {

// Every temporary worktree folder is named this, then "{process id}-{counter}".
inline constexpr std::string_view kTemporaryWorktreePrefix = "git-worktree-";

// Looks at each temporary worktree folder in `folder` whose process is gone. The folder is shared
// by every repository deployed into, so each worktree is removed by the repository its own `.git`
// file names, once that repository's registration confirms it points back at the folder; the
// folder itself is deleted only when its repository no longer knows it. A folder whose owner
// cannot be made out is left as it stands.
void remove_dead_worktrees(const GitClient& client, const std::filesystem::path& folder);

} // namespace quillmark::git
