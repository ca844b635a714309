// The port adapters that fetch the target org's current documents of chosen layouts and custom
// fields, so that a deployment changes only the parts the user chose of them.
#pragma once

#include <filesystem>
#include <memory>

#include "app_ports/app_ports.h"
#include "cli/gateway.h"
#include "metadata_types/metadata_type.h"

namespace quillmark::server::ports {

// Retrieves the named components of `type` from the target org into a private workspace, reads
// each document that came back and removes the workspace; a component the org lacks is absent
// from the answer. A git target is refused.
decltype(app_ports::AppPorts::metadata_retriever)
make_target_document_retriever(std::filesystem::path workspace_root,
                               std::shared_ptr<const cli::CliGateway> gateway,
                               metadata_types::MetadataType type);

} // namespace quillmark::server::ports
