// What a repository inspection tells the client about a folder that holds a usable repository.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillmark::app_ports {

struct GitBranchInfo {
  std::string name;
  // The remote's name for a remote-tracking branch; absent for a local branch.
  std::optional<std::string> remote;
  bool is_current = false;

  friend bool operator==(const GitBranchInfo&, const GitBranchInfo&) = default;
};

struct GitRepoStatus {
  // In the order git lists them: local branches, then remote-tracking ones.
  std::vector<GitBranchInfo> branches;
  std::optional<std::string> current_branch;
  // Whether sfdx-project.json can be read at the current branch.
  bool sfdx_project = false;

  friend bool operator==(const GitRepoStatus&, const GitRepoStatus&) = default;
};

} // namespace quillmark::app_ports
