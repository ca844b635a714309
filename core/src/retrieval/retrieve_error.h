// The failure of every metadata retrieve, and that failure together with the failures of the
// workspace clean-up that followed it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "domain/permission_container_kind.h"
#include "retrieval/workspace_error.h"

namespace quillmark::retrieval {

struct MetadataRetrieveError {
  struct Cancelled {};
  // The outputs and the detail travel for the log and diagnosis; the sentence shows neither.
  struct RetrieveFailed {
    std::string alias;
    std::int32_t exit_code = 0;
    std::optional<std::int64_t> status;
    bool timed_out = false;
    std::string stdout;
    std::string stderr;
    std::optional<std::string> detail;
  };
  struct InvalidResponse {
    std::string alias;
    std::string reason;
  };
  struct NoMetadataOutput {
    std::string alias;
    std::filesystem::path metadata_root;
    std::vector<std::string> problems;
  };
  struct WorkspacePreparation {
    WorkspaceError error;
  };
  struct CouldNotRun {
    std::string alias;
    std::string detail;
  };
  struct InvalidPermissionMetadata {
    std::string alias;
    std::string component;
    std::string reason;
    domain::PermissionContainerKind kind;
  };
  struct Message {
    std::string text;
  };

  std::variant<Cancelled, RetrieveFailed, InvalidResponse, NoMetadataOutput, WorkspacePreparation,
               CouldNotRun, InvalidPermissionMetadata, Message>
      value;

  bool is_cancelled() const { return std::holds_alternative<Cancelled>(value); }
};

// A clean-up failure never replaces the retrieve failure: it travels beside it.
struct RetrieveFailure {
  MetadataRetrieveError error;
  std::vector<WorkspaceError> cleanup_failures;
};

std::string display_metadata_retrieve_error(const MetadataRetrieveError& error);

} // namespace quillmark::retrieval
