// The sentences of workspace failures.
#include "retrieval/workspace_error.h"

#include <fmt/format.h>

#include "text/utf8.h"

namespace quillmark::retrieval {
namespace {

// A lossy decode, so paths whose bytes are not valid UTF-8 still produce displayable text.
std::string shown(const std::filesystem::path& path) {
  return text::decode_utf8_lossy(path.native());
}

// One overload per alternative. Paths are passed through `shown`, while reason texts are inserted
// as stored.
struct WorkspaceErrorText {
  std::string operator()(const WorkspaceError::ApiVersionNotNumeric&) const {
    return "API version must be numeric";
  }
  std::string operator()(const WorkspaceError::NotDirectChild& error) const {
    return fmt::format("Plugin temp parent {} must be a direct child of trust anchor {}",
                       shown(error.temp_parent), shown(error.anchor));
  }
  std::string operator()(const WorkspaceError::ReplacedPath& error) const {
    return fmt::format("Refusing to use replaced workspace path {}: {}", shown(error.path),
                       error.reason);
  }
  std::string operator()(const WorkspaceError::InsecureTempParent& error) const {
    return fmt::format("Plugin temp parent {} is insecure: {}", shown(error.path), error.reason);
  }
  // Only the message is shown; the errno kept in `OsError` is not part of this sentence.
  std::string operator()(const WorkspaceError::Io& error) const { return error.message; }
};

} // namespace

std::string display_workspace_error(const WorkspaceError& error) {
  // Dispatches on the held alternative. A new alternative needs an overload here, or this line
  // stops compiling.
  return std::visit(WorkspaceErrorText{}, error.value);
}

} // namespace quillmark::retrieval
