// The Revenue Cloud document and constraint-model adapters over the record port of the CLI.
#include "main/ports/revenue_document_ports.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <variant>

#include <fmt/format.h>

#include "cli/catalogs/record_listings.h"
#include "main/ports/cli_port_context.h"
#include "main/ports/cli_record_rest_port.h"
#include "main/ports/permission_and_version_conversions.h"
#include "main/ports/port_error_conversions.h"
#include "metadata_types/name_rules.h"
#include "metadata_types/path_safety.h"
#include "metadata_types/type_catalogue.h"
#include "revenue_sync/bundle_relations.h"
#include "revenue_sync/bundle_synthesis.h"
#include "revenue_sync/model_transfer.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace quillmark::server::ports {
namespace {

namespace fs = std::filesystem;
using progress::ProgressStage;

// Bundle relations are read before the comparison knows its own API version; the records they
// read exist alike in every version from this one on.
constexpr std::string_view kRelationApiVersion = "65.0";

// An Operation error with the record port's message, or the plain cancellation.
app_ports::WorkflowError record_error_to_workflow_error(const record_port::RecordPortError& error) {
  // A cancelled record call becomes the bare cancellation; otherwise the error is read as
  // RecordPortFailed, and its text becomes an Operation failure.
  if (std::holds_alternative<record_port::RecordPortCancelled>(error)) {
    return app_ports::cancelled_error();
  }
  return app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation,
                                       std::get<record_port::RecordPortFailed>(error).text);
}

// The folder and suffix of a type with one flat document per component; a type this build
// lacks or stores otherwise is a fault of the build, not of the input.
metadata_types::Flat flat_location_of(std::string_view package_xml_name) {
  // Throwing rather than returning an error keeps this out of the user's failures: both callers
  // pass fixed type names.
  const auto type = metadata_types::metadata_type_from_manifest_name(package_xml_name);
  if (!type) {
    throw std::logic_error(fmt::format("{} is not a known metadata type", package_xml_name));
  }
  // Only a Flat path template carries a single folder and suffix for the type; any other template
  // kind is rejected.
  const auto* flat =
      std::get_if<metadata_types::Flat>(&metadata_types::type_descriptor(*type).path_template);
  if (flat == nullptr) {
    throw std::logic_error(
        fmt::format("{} descriptor is not PathTemplate::Flat", package_xml_name));
  }
  return *flat;
}

// The CLI takes a blank org name for a fault of the caller; from here it is a request that names
// no org.
constexpr std::string_view kOrgRequiredText = "This operation requires a Salesforce org endpoint.";

// This is Validation, not Operation: the request itself lacks an org, so no CLI call is made.
app_ports::WorkflowError org_required_error() {
  return app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Validation, kOrgRequiredText);
}

// The user name of a resolved org, else the alias it was chosen by.
std::string cli_org(const std::string& username, const std::string& alias) {
  // For example, a blank username with alias "dev" gives "dev", and a non-blank username is used
  // as it is. If both are blank the result is blank, which the callers check.
  return text::is_blank(username) ? alias : username;
}

std::optional<std::string> read_whole_file(const fs::path& path) {
  // The file is opened in binary so its bytes are read unchanged; a file that cannot be opened
  // gives nullopt.
  std::ifstream stream(path, std::ios::binary);
  if (!stream) {
    return std::nullopt;
  }
  std::ostringstream text;
  text << stream.rdbuf();
  // Only a read error on the file stream counts as a failure, so an empty file yields an empty
  // text.
  if (stream.bad()) {
    return std::nullopt;
  }
  return std::move(text).str();
}

bool write_whole_file(const fs::path& path, std::string_view text) {
  std::error_code error;
  // Missing parent folders are created first; if that fails, nothing is opened and false is
  // returned.
  fs::create_directories(path.parent_path(), error);
  if (error) {
    return false;
  }
  // Truncating replaces any earlier document at the path.
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing before testing the stream makes a failed flush count, as well as a failed open or
  // write.
  stream.close();
  return static_cast<bool>(stream);
}

revenue_sync::SynthesisSide synthesis_side(std::string org, std::string label,
                                           const fs::path& folder,
                                           const metadata_types::Flat& definitions,
                                           const metadata_types::Flat& versions) {
  // Each side's existing definition and version documents are read from its own folder, keyed by
  // component name, before the synthesis runs.
  return revenue_sync::SynthesisSide{
      .org = std::move(org),
      .label = std::move(label),
      .definitions = read_synthesized_documents(folder, definitions.folder, definitions.suffix),
      .definition_versions = read_synthesized_documents(folder, versions.folder, versions.suffix),
  };
}

} // namespace

std::map<std::string, std::string>
read_synthesized_documents(const fs::path& root, std::string_view folder, std::string_view suffix) {
  // For suffix "x" the pattern is ".x-meta.xml", so "Foo.x-meta.xml" is stored under "Foo".
  const std::string pattern = fmt::format(".{}-meta.xml", suffix);
  std::map<std::string, std::string> documents;
  std::error_code error;
  fs::directory_iterator entries(root / folder, error);
  // A folder that cannot be opened gives an empty map rather than an error.
  if (error) {
    return documents;
  }
  for (const fs::directory_entry& entry : entries) {
    const std::string file_name = entry.path().filename().string();
    std::error_code kind_error;
    // Along with non-regular files, this skips entries whose kind cannot be determined, names that
    // are not UTF-8 and files with another ending.
    if (!entry.is_regular_file(kind_error) || !text::validate_utf8(file_name) ||
        !file_name.ends_with(pattern)) {
      continue;
    }
    // A file that cannot be read is left out without a message; the other entries are still
    // collected.
    if (auto text = read_whole_file(entry.path())) {
      documents.insert_or_assign(file_name.substr(0, file_name.size() - pattern.size()),
                                 std::move(*text));
    }
  }
  return documents;
}

std::vector<std::string>
write_synthesized_documents(const fs::path& root,
                            const std::map<std::string, std::string>& documents) {
  std::vector<std::string> failures;
  // Keys are paths relative to root. An unsafe one is reported and skipped, and the loop goes on,
  // so one bad name does not stop the rest.
  for (const auto& [relative_path, text] : documents) {
    if (!metadata_types::is_safe_relative_path(relative_path, false)) {
      failures.push_back(fmt::format(
          "Could not prepare the document for '{}'; the name is not a safe file path on this "
          "platform.",
          relative_path));
      continue;
    }
    // A write failure is recorded as a sentence naming the path, in the map's path order.
    if (!write_whole_file(root / relative_path, text)) {
      failures.push_back(
          fmt::format("Could not write the synthesized document for '{}'.", relative_path));
    }
  }
  return failures;
}

decltype(app_ports::AppPorts::bundle_document_writer)
make_bundle_document_writer(std::shared_ptr<progress::ProgressReporter> reporter,
                            std::shared_ptr<const cli::CliGateway> gateway) {
  return [reporter = std::move(reporter), gateway = std::move(gateway)](
             const app_ports::BundleDocumentRequest& request, app_ports::Probe probe)
             -> std::expected<app_ports::RevenueCloudDocumentsResult, app_ports::WorkflowError> {
    // There is one progress report per selected kind, sent before the org check, so a request that
    // fails for a missing org has still reported progress.
    if (!request.bundle_names.empty()) {
      reporter->report_progress(ProgressStage::RetrievingMetadata, std::nullopt, std::nullopt,
                                "ProductBundle");
    }
    if (!request.model_names.empty()) {
      reporter->report_progress(ProgressStage::RetrievingMetadata, std::nullopt, std::nullopt,
                                "ConstraintModel");
    }
    const std::string source_org = cli_org(request.source_username, request.source_alias);
    const std::string target_org = cli_org(request.target_username, request.target_alias);
    // Orgs are required only when a bundle or model is selected; an empty request goes on to
    // synthesis as it is.
    if ((!request.bundle_names.empty() || !request.model_names.empty()) &&
        (text::is_blank(source_org) || text::is_blank(target_org))) {
      return std::unexpected(org_required_error());
    }
    // The folders and suffixes of the two expression set types come from the catalogue and decide
    // which files synthesis_side reads.
    const metadata_types::Flat definitions = flat_location_of("ExpressionSetDefinition");
    const metadata_types::Flat versions = flat_location_of("ExpressionSetDefinitionVersion");
    const revenue_sync::SynthesisRequest synthesis{
        .source = synthesis_side(source_org, request.source_alias, request.source_folder,
                                 definitions, versions),
        .target = synthesis_side(target_org, request.target_alias, request.target_folder,
                                 definitions, versions),
        .bundle_names = request.bundle_names,
        .model_names = request.model_names,
        .api_version = request.api_version,
    };
    // A record port is built for this call with the request's API version and released when the
    // call returns.
    const auto port = make_cli_record_rest_port(request.api_version, gateway);
    auto report = revenue_sync::synthesize_bundle_documents(*port, synthesis, probe);
    // Nothing is written unless the synthesis succeeds.
    if (!report) {
      return std::unexpected(record_error_to_workflow_error(report.error()));
    }
    app_ports::RevenueCloudDocumentsResult result{
        .warnings = std::move(report->lines),
        .type_failures = std::move(report->blocked_types),
        .component_failures = std::move(report->blocked_rows),
    };
    // The synthesis report's lines come first among the warnings, then the write failures of the
    // source folder, then those of the target folder.
    for (const auto& [folder, documents] :
         {std::pair{&request.source_folder, &report->source_documents},
          std::pair{&request.target_folder, &report->target_documents}}) {
      std::vector<std::string> failures = write_synthesized_documents(*folder, *documents);
      std::move(failures.begin(), failures.end(), std::back_inserter(result.warnings));
    }
    return result;
  };
}

decltype(app_ports::AppPorts::bundle_relation_reader)
make_bundle_relation_reader(std::shared_ptr<const cli::CliGateway> gateway) {
  return [gateway = std::move(gateway)](std::string_view alias,
                                        const std::set<std::string>& bundle_names,
                                        app_ports::Probe probe)
             -> std::expected<std::set<std::string>, app_ports::WorkflowError> {
    if (text::is_blank(alias)) {
      return std::unexpected(org_required_error());
    }
    // The fixed relation version is used because the comparison's own version is not known at this
    // point.
    const auto port = make_cli_record_rest_port(std::string(kRelationApiVersion), gateway);
    auto relations = revenue_sync::discover_bundle_relations(*port, alias, bundle_names, probe);
    if (!relations) {
      return std::unexpected(record_error_to_workflow_error(relations.error()));
    }
    std::set<std::string> models;
    // Only the model names are kept; the bundles each model tags are dropped, and the set removes
    // duplicates.
    for (const auto& [model, bundles] : *relations) {
      models.insert(model);
    }
    return models;
  };
}

decltype(app_ports::AppPorts::model_transferrer)
make_model_transferrer(std::shared_ptr<progress::ProgressReporter> reporter,
                       std::shared_ptr<const cli::CliGateway> gateway) {
  return
      [reporter = std::move(reporter), gateway = std::move(gateway)](
          const app_ports::ModelTransferRequest& request,
          app_ports::Probe probe) -> std::expected<std::vector<app_ports::ModelTransferReportEntry>,
                                                   app_ports::WorkflowError> {
        if (text::is_blank(request.target_org)) {
          return std::unexpected(org_required_error());
        }
        const auto port = make_cli_record_rest_port(request.api_version, gateway);
        // The reporter is captured by reference: it belongs to the enclosing closure, which lives
        // for the whole call. The transfer calls this callback with a model name.
        const revenue_sync::ModelProgress progress = [&reporter](std::string_view model_name) {
          reporter->report_progress(ProgressStage::DeployingRecords, std::nullopt, std::nullopt,
                                    model_name);
        };
        // The transfer reports a cancellation model by model, so that the notes say what had
        // already reached the target; it has no failure of its own.
        std::vector<app_ports::ModelTransferReportEntry> entries;
        // Every outcome, successful or not, becomes one entry in the order the transfer returns
        // them. This adapter fails only for a blank target org.
        for (revenue_sync::ModelTransferOutcome& outcome : revenue_sync::transfer_constraint_model(
                 *port, request.target_org, request.models, progress, probe)) {
          entries.push_back(
              {std::move(outcome.model_name), std::move(outcome.message), outcome.succeeded});
        }
        return entries;
      };
}

decltype(app_ports::AppPorts::expression_set_version_lister)
make_expression_set_version_lister(std::shared_ptr<const cli::CliGateway> gateway) {
  return [gateway = std::move(gateway)](std::string_view alias, std::string_view definition,
                                        app_ports::Probe probe)
             -> std::expected<std::vector<app_ports::ExpressionSetVersionRecord>,
                              app_ports::WorkflowError> {
    // The name goes into the query as it is, so only a plain identifier may.
    if (!metadata_types::is_plain_identifier(definition)) {
      // The name check comes before the alias check, so an invalid name is reported as Operation
      // even when the alias is blank.
      return std::unexpected(app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation,
                                                           kVersionDefinitionNameInvalidText));
    }
    if (text::is_blank(alias)) {
      return std::unexpected(org_required_error());
    }
    // The definition is quoted into the query unchanged, which the plain identifier check above
    // allows.
    const std::string query = fmt::format(
        "SELECT Id, ApiName, IsActive FROM ExpressionSetVersion WHERE ExpressionSet.ApiName = '{}'",
        definition);
    auto records =
        cli::catalogs::list_revenue_cloud_records(catalog_context(gateway), alias, query, probe);
    if (!records) {
      // A CLI failure is converted with cli_error_to_workflow_error and then given the alias as
      // its detail.
      return std::unexpected(
          attach_alias_detail(cli_error_to_workflow_error(records.error()), alias));
    }
    return read_expression_set_versions(*records);
  };
}

decltype(app_ports::AppPorts::expression_set_version_activator)
make_expression_set_version_activator(std::shared_ptr<const cli::CliGateway> gateway) {
  return [gateway = std::move(gateway)](
             std::string_view alias, std::string_view api_version, std::string_view version_id,
             bool active, app_ports::Probe probe) -> std::expected<void, app_ports::WorkflowError> {
    if (text::is_blank(alias)) {
      return std::unexpected(org_required_error());
    }
    // After the blank alias check, the result of set_expression_set_version_active is returned
    // unchanged.
    return set_expression_set_version_active(gateway, api_version, alias, version_id, active,
                                             probe);
  };
}

} // namespace quillmark::server::ports
