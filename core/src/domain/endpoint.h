// One side of a comparison: an org or a branch of a git repository.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "domain/authorized_org.h"

namespace quillmark::domain {

struct GitBranch {
  // Never empty.
  std::string name;
  // The remote's name for a remote branch; absent for a local branch.
  std::optional<std::string> remote;
  // The branch a branch still to be created starts from.
  std::optional<std::string> base;
  // The repository's checked-out branch.
  bool is_current = false;
  // The branch does not exist yet; a deployment creates it.
  bool create = false;

  friend bool operator==(const GitBranch&, const GitBranch&) = default;
};

struct GitEndpoint {
  // The repository folder.
  std::string path;
  GitBranch branch;

  friend bool operator==(const GitEndpoint&, const GitEndpoint&) = default;
};

// An org endpoint that arrives in a request carries only its alias; a stored one is the
// matching record of the org list.
using Endpoint = std::variant<AuthorizedOrg, GitEndpoint>;

} // namespace quillmark::domain
