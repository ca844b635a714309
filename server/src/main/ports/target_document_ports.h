// The port adapters that fetch the target's current documents of chosen layouts and custom
// fields, from an org or a branch, so that a deployment changes only the parts the user chose of
// them.
#pragma once

#include <filesystem>
#include <memory>

#include "app_ports/app_ports.h"
#include "cli/gateway.h"
#include "git/git_client.h"
#include "metadata_types/metadata_type.h"
#include "progress/progress_reporter.h"

namespace quillmark::server::ports {

// An org target: reports `retrievingMetadata`, retrieves the named components of `type` (by the
// org's alias) into a private workspace, reads each document that came back and removes the
// workspace. A component the org lacks, and a document that cannot be read as UTF-8 text, is
// absent from the answer. A failed retrieve carries the workspace's clean-up failure after its
// own text.
// A git target: reads each document from the first package directory of the branch that holds
// it, without progress and without the CLI; a component no directory holds, and every one of a
// branch without sfdx-project.json, is absent. The reads stop at the probe's cancellation, which
// is answered as the run's cancellation.
decltype(app_ports::AppPorts::metadata_retriever) make_target_document_retriever(
    std::filesystem::path workspace_root, std::shared_ptr<progress::ProgressReporter> reporter,
    std::shared_ptr<const cli::CliGateway> gateway, std::shared_ptr<const git::GitClient> client,
    metadata_types::MetadataType type);

} // namespace quillmark::server::ports
