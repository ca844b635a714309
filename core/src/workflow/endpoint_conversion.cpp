// Conversion of request endpoints.
#include "workflow/endpoint_conversion.h"

namespace quillmark::workflow {

// An org copies its alias, username, org id and instance URL. A git endpoint converts its
// repository path to a string and copies the branch fields.
domain::Endpoint to_domain_endpoint(const Endpoint& endpoint) {
  if (const auto* org = std::get_if<OrgEndpoint>(&endpoint)) {
    domain::AuthorizedOrg converted;
    converted.alias = org->alias;
    converted.username = org->username;
    converted.org_id = org->org_id;
    converted.instance_url = org->instance_url;
    return converted;
  }
  const auto& git = std::get<GitEndpoint>(endpoint);
  domain::GitBranch branch{git.branch.name, git.branch.remote, git.branch.base,
                           git.branch.is_current, git.branch.create};
  // A remote branch without a remote name gets kDefaultRemoteName.
  if (git.branch.kind == BranchKind::Remote && !branch.remote) {
    branch.remote = std::string(kDefaultRemoteName);
  }
  // A local branch drops any remote, even one the request named.
  if (git.branch.kind == BranchKind::Local) {
    branch.remote.reset();
  }
  return domain::GitEndpoint{git.repository.string(), std::move(branch)};
}

} // namespace quillmark::workflow
