// The port adapter that retrieves one org side of a comparison into a workspace, and where such
// workspaces are made.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "app_ports/app_ports.h"
#include "cli/gateway.h"
#include "progress/progress_reporter.h"
#include "retrieval/workspace.h"

namespace quillmark::server::ports {

// The workspace root made absolute (against the current folder) and lexically normalised,
// nothing read from disk, as the trust anchor; its `tideloom` folder as the temp parent. The
// error is the sentence of a temp parent that is not directly inside the anchor.
std::expected<retrieval::WorkspaceLocation, std::string>
workspace_location(const std::filesystem::path& workspace_root);

// Reports `retrievingMetadata` (for a reused workspace only when the side has something to
// fetch) and retrieves the side with a 600-second limit per CLI command.
decltype(app_ports::AppPorts::object_retriever)
make_object_retriever(std::filesystem::path workspace_root,
                      std::shared_ptr<progress::ProgressReporter> reporter,
                      std::shared_ptr<const cli::CliGateway> gateway);

} // namespace quillmark::server::ports
