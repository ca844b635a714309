// The permission retrieve: named permission sets and profiles of a source and a target org,
// fetched by two CLI retrieves running at once into the two projects of one private workspace,
// and handed back only after their files have passed the checks of the file validation.
#pragma once

#include <expected>
#include <memory>
#include <string_view>

#include "cli/gateway.h"
#include "concurrency/cancellation_probe.h"
#include "retrieval/permission_file_validation.h"
#include "retrieval/permission_manifest.h"
#include "retrieval/retrieve.h"

namespace quillmark::retrieval {

struct PermissionRetrieveResult {
  // Releasing the result releases the workspace, which removes every retrieved file.
  std::shared_ptr<Workspace> workspace;
  // Exactly one validated file per requested key of each side.
  PermissionFiles source_files;
  PermissionFiles target_files;
};

// API version "65.0", 600 seconds per command, a new directory lister.
RetrieveSettings new_permission_retrieve_settings(WorkspaceLocation location,
                                                  std::shared_ptr<const cli::CliGateway> gateway);

// Blocks until both sides have ended. The first failure of the two sides wins and stops the
// other side's command; every failure after the workspace exists removes it.
std::expected<PermissionRetrieveResult, RetrieveFailure>
retrieve_permission_metadata(const RetrieveSettings& settings, std::string_view source_alias,
                             std::string_view target_alias, const PermissionKeys& source_keys,
                             const PermissionKeys& target_keys, const PermissionSubjects& subjects,
                             const concurrency::CancellationProbe& probe);

// One side: nothing at all without keys; otherwise the CLI retrieve between identity checks of
// the project root, then the validation of its files.
std::expected<PermissionFiles, MetadataRetrieveError>
retrieve_permission_side(const cli::CliGateway& gateway, std::string_view alias,
                         const std::filesystem::path& project_root, const PermissionKeys& keys,
                         const std::optional<ProjectRootIdentity>& identity,
                         std::chrono::seconds timeout, const concurrency::CancellationProbe& probe,
                         const DirectoryLister& lister);

} // namespace quillmark::retrieval
