// The port adapters of the Revenue Cloud documents and constraint models: the synthesis of
// product-bundle and constraint-model documents into a comparison's projects, the constraint
// models that tag selected bundles, the constraint-model transfer after a deployment, and the
// listing and switching of expression set versions. Each builds a record port over the CLI for
// the length of one call.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app_ports/app_ports.h"
#include "cli/gateway.h"
#include "progress/progress_reporter.h"

namespace quillmark::server::ports {

inline constexpr std::string_view kVersionDefinitionNameInvalidText =
    "The expression set definition name is not a valid API name.";

// The documents `<root>/<folder>/<name>.<suffix>-meta.xml`, by name. A missing folder, an
// unreadable file or a file name that is not UTF-8 leaves the entry out.
std::map<std::string, std::string> read_synthesized_documents(const std::filesystem::path& root,
                                                              std::string_view folder,
                                                              std::string_view suffix);

// Writes each document below `root`, replacing what is there; the texts of the documents that
// could not be written, in path order. The others are written all the same.
std::vector<std::string>
write_synthesized_documents(const std::filesystem::path& root,
                            const std::map<std::string, std::string>& documents);

// Reports retrievingMetadata once per selected kind, reads the expression set documents the
// comparison already holds, synthesizes and writes the documents of both orgs.
decltype(app_ports::AppPorts::bundle_document_writer)
make_bundle_document_writer(std::shared_ptr<progress::ProgressReporter> reporter,
                            std::shared_ptr<const cli::CliGateway> gateway);

// The constraint models of the org that tag any of the bundles.
decltype(app_ports::AppPorts::bundle_relation_reader)
make_bundle_relation_reader(std::shared_ptr<const cli::CliGateway> gateway);

// One entry per model; reports deployingRecords with each model's name.
decltype(app_ports::AppPorts::model_transferrer)
make_model_transferrer(std::shared_ptr<progress::ProgressReporter> reporter,
                       std::shared_ptr<const cli::CliGateway> gateway);

// The two below name the org alias as the detail of a CLI failure.
decltype(app_ports::AppPorts::expression_set_version_lister)
make_expression_set_version_lister(std::shared_ptr<const cli::CliGateway> gateway);
decltype(app_ports::AppPorts::expression_set_version_activator)
make_expression_set_version_activator(std::shared_ptr<const cli::CliGateway> gateway);

} // namespace quillmark::server::ports
