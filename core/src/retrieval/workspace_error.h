// The failure of preparing, checking or removing a private workspace, with the sentence shown.
#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "platform/os_error.h"

namespace quillmark::retrieval {

struct WorkspaceError {
  struct ApiVersionNotNumeric {};
  struct NotDirectChild {
    std::filesystem::path temp_parent;
    std::filesystem::path anchor;
  };
  struct ReplacedPath {
    std::filesystem::path path;
    std::string reason;
  };
  struct InsecureTempParent {
    std::filesystem::path path;
    std::string reason;
  };
  // The system's reason is kept for diagnosis; the user sees the fixed message alone.
  struct Io {
    std::string message;
    platform::OsError error;
  };

  std::variant<ApiVersionNotNumeric, NotDirectChild, ReplacedPath, InsecureTempParent, Io> value;
};

// "Plugin temp parent {} must be a direct child of trust anchor {}" and the other sentences;
// paths are shown whole, with bytes that are not UTF-8 replaced by U+FFFD.
std::string display_workspace_error(const WorkspaceError& error);

} // namespace quillmark::retrieval
