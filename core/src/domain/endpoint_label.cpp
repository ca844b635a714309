// Labels an org or git endpoint for display.
#include "domain/endpoint_label.h"

#include <variant>

#include <fmt/format.h>

#include "domain/path_file_name.h"

namespace quillmark::domain {

std::string endpoint_label(const Endpoint& endpoint) {
  if (const auto* org = std::get_if<AuthorizedOrg>(&endpoint)) {
    return org->alias;
  }
  const auto& git = std::get<GitEndpoint>(endpoint);
  return fmt::format("{}@{}", path_file_name(git.path).value_or(std::string{}), git.branch.name);
}

} // namespace quillmark::domain
