// Writing the chosen comparison rows into the work folder of a branch deployment: the project
// file, each component's files in the package directory that holds it, container children
// merged into their documents, changed permission documents, and stale bundle files removed.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/comparison_row.h"
#include "git/git_client.h"
#include "git/layout.h"
#include "git/repository_error.h"

namespace quillmark::git {

// One deployed component; its status is always "succeeded" and its message empty.
struct ComponentDeployOutcome {
  metadata_types::ComponentKey key;
  domain::ChangeKind change = domain::ChangeKind::NO_CHANGE;

  friend bool operator==(const ComponentDeployOutcome&, const ComponentDeployOutcome&) = default;
};

// The changed permission documents of the deployment, by container.
using PermissionDocuments = std::map<PermissionName, std::string>;

struct WrittenComponents {
  // Repository-relative paths written or removed, for staging.
  std::set<std::string> paths;
  std::vector<ComponentDeployOutcome> outcomes;
};

std::expected<WrittenComponents, RepositoryError>
write_components(const GitClient& client, const std::filesystem::path& root,
                 const std::filesystem::path& work_folder,
                 const std::vector<domain::ComparisonRow>& rows,
                 const PermissionDocuments& permission_documents);

} // namespace quillmark::git
