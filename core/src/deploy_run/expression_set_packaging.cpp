// Rewrites Active version statuses and packages constraint models as expression set definitions.
#include "deploy_run/expression_set_packaging.h"

#include <map>
#include <set>
#include <variant>

#include <fmt/format.h>

#include "merging/expression_set_definition_versions.h"
#include "metadata_types/name_rules.h"
#include "metadata_types/type_catalogue.h"
#include "revenue_documents/constraint_model_document.h"
#include "text/white_space.h"

namespace quillmark::deploy_run {
namespace {

using domain::ComparisonRow;
using packaging::DeployOutcomeRow;
using packaging::DeployOutcomeStatus;
using VersionListing =
    std::expected<std::vector<app_ports::ExpressionSetVersionRecord>, std::string>;

// Carries the row's name, type and change kind, so the outcome shows where it came from.
DeployOutcomeRow failure_row(const ComparisonRow& row, std::string message) {
  return {row.name(), row.type(), std::move(message), row.change, DeployOutcomeStatus::FAILED};
}

// An error with no messages yields an empty string instead of reading past the end.
std::string packaging_first_message(const app_ports::WorkflowError& error) {
  return error.messages.empty() ? std::string() : error.messages.front();
}

// Only a cancellation is passed up as an error; any other listing failure becomes a note or a
// failure row.
bool packaging_was_cancelled(const app_ports::WorkflowError& error) {
  return error.kind == app_ports::WorkflowErrorKind::Cancelled;
}

// Null whenever the target side holds anything but an AuthorizedOrg; both public steps then treat
// the target as not an org.
const domain::AuthorizedOrg* target_org(const comparison::ComparisonContents& session) {
  return std::get_if<domain::AuthorizedOrg>(&session.target_side);
}

std::string join_names(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) {
    joined += joined.empty() ? name : ", " + name;
  }
  return joined;
}

std::string version_read_failure(const app_ports::AppPorts& ports, std::string_view error) {
  return fmt::format("The Expression Set Definition Version document could not be read: {}.",
                     app_ports::display_message(ports, error));
}

// The row's document: rewritten, left alone with a note, or a failure row.
struct VersionRowOutcome {
  std::optional<std::string> note;
  std::optional<std::string> failure;
  std::optional<PendingActivation> pending;
  std::optional<std::string> rewritten;
};

} // namespace

// Builds one sentence from the kept count and the names left out. For example, kept 2 and left_out
// {"V3"} gives "2 versions travel Inactive; 1 active in the target was left out of the package:
// V3." Kept 0 with nothing left out gives "No versions travel in the package."
std::string versions_note(std::size_t kept, const std::vector<std::string>& left_out) {
  const std::size_t left = left_out.size();
  const std::string names = join_names(left_out);
  if (left == 0) {
    if (kept == 0) {
      return "No versions travel in the package.";
    }
    if (kept == 1) {
      return "1 version travels Inactive.";
    }
    return fmt::format("All {} versions travel Inactive.", kept);
  }
  if (kept == 0) {
    if (left == 1) {
      return fmt::format("1 version is active in the target and was left out of the package: {}.",
                         names);
    }
    return fmt::format(
        "All {} versions are active in the target and were left out of the package: {}.", left,
        names);
  }
  const std::string first = kept == 1 ? std::string("1 version travels Inactive")
                                      : fmt::format("{} versions travel Inactive", kept);
  const std::string second =
      left == 1
          ? fmt::format("1 active in the target was left out of the package: {}.", names)
          : fmt::format("{} active in the target were left out of the package: {}.", left, names);
  return first + "; " + second;
}

// Only in Best Effort to an org target, on production only when allowed, and when the version type
// exists. A qualifying row whose document says Active is checked against the target's versions of
// its parent definition. If the target runs exactly one other active version, the row's status is
// rewritten to Inactive, with a note and a pending activation. Documents that cannot be read or
// rewritten become failure rows and leave the batch.
std::expected<VersionRewriteResult, app_ports::WorkflowError>
rewrite_version_status(const app_ports::AppPorts& ports,
                       const comparison::ComparisonContents& session,
                       std::vector<ComparisonRow>& batch, domain::DeployMode mode,
                       const concurrency::CancellationProbe& probe) {
  VersionRewriteResult result;
  const domain::AuthorizedOrg* org = target_org(session);
  // True only for these two classes; any other class turns the step off.
  const bool production_allowed =
      session.target_org_class == comparison::TargetOrgClass::NonProduction ||
      (session.target_org_class == comparison::TargetOrgClass::Production &&
       session.allow_best_effort_on_production);
  const std::optional<metadata_types::MetadataType> version_type =
      metadata_types::metadata_type_from_name("ExpressionSetDefinitionVersion");
  if (mode != domain::DeployMode::BEST_EFFORT || org == nullptr || !production_allowed ||
      !version_type) {
    return result;
  }
  // Keyed by definition name and storing failures too, so each definition is listed once. A failed
  // listing's message is reused for every version of that definition.
  std::map<std::string, VersionListing> listings;
  // Rows are collected here and erased after the loop, because the loop holds references into
  // batch.
  std::set<metadata_types::ComponentKey> removed;
  for (ComparisonRow& row : batch) {
    // Takes only changed, deployable rows that are not user-edited, with FULL or TRACKING_ONLY
    // scope.
    const bool qualifies = row.type() == *version_type &&
                           (row.scope == domain::DeployScope::FULL ||
                            row.scope == domain::DeployScope::TRACKING_ONLY) &&
                           row.deployable && row.change != domain::ChangeKind::NO_CHANGE &&
                           !row.edited;
    if (!qualifies) {
      continue;
    }
    const std::string& document = row.snapshot.metadata;
    auto status = merging::read_expression_set_version_element(document, "status");
    if (!status) {
      result.failure_rows.push_back(failure_row(row, version_read_failure(ports, status.error())));
      removed.insert(row.key());
      continue;
    }
    // A missing status element, or any status other than exactly "Active", leaves the document as
    // it is.
    if (!*status || (*status)->text != "Active") {
      continue;
    }
    auto parent = merging::read_expression_set_version_parent(document);
    if (!parent) {
      result.failure_rows.push_back(failure_row(row, version_read_failure(ports, parent.error())));
      removed.insert(row.key());
      continue;
    }
    if (!*parent) {
      result.notes[row.key()] =
          "Status left as it is: the document names no expression set definition.";
      continue;
    }
    const std::string definition = **parent;
    // An invalid name gets a note before it can reach the listing call.
    if (!metadata_types::is_plain_identifier(definition)) {
      result.notes[row.key()] =
          "Status left as it is: the definition name is not a valid API name.";
      continue;
    }
    auto cached = listings.find(definition);
    if (cached == listings.end()) {
      // Cancellation is checked only before a real listing call, not on a cache hit.
      if (auto cancelled = app_ports::check_cancelled(probe)) {
        return std::unexpected(std::move(*cancelled));
      }
      auto listed = ports.expression_set_version_lister(org->alias, definition, probe);
      if (!listed && packaging_was_cancelled(listed.error())) {
        return std::unexpected(std::move(listed.error()));
      }
      // A non-cancellation failure is stored as its display message and then reported in the note
      // below.
      VersionListing entry = listed ? VersionListing(std::move(*listed))
                                    : VersionListing(std::unexpected(app_ports::display_message(
                                          ports, packaging_first_message(listed.error()))));
      cached = listings.emplace(definition, std::move(entry)).first;
    }
    if (!cached->second) {
      result.notes[row.key()] =
          fmt::format("Status left as it is: the target's active version could not be read ({}).",
                      cached->second.error());
      continue;
    }
    std::vector<const app_ports::ExpressionSetVersionRecord*> active;
    for (const auto& version : *cached->second) {
      if (version.is_active) {
        active.push_back(&version);
      }
    }
    // With no active version in the target, the document travels Active unchanged.
    if (active.empty()) {
      continue;
    }
    // Two or more active versions give no single one to replace, so the status is left as it is
    // with a note.
    if (active.size() > 1) {
      result.notes[row.key()] =
          fmt::format("Status left as it is: the target lists {} active versions of {}.",
                      active.size(), definition);
      continue;
    }
    // The target already runs this same version as active, so keeping it Active changes nothing
    // there.
    if (active.front()->api_name == row.name()) {
      continue;
    }
    auto rewritten = merging::deactivate_expression_set_version(document);
    if (!rewritten) {
      result.failure_rows.push_back(
          failure_row(row, version_read_failure(ports, rewritten.error())));
      removed.insert(row.key());
      continue;
    }
    // An empty result means the document needed no change, so no note or activation is recorded.
    if (!*rewritten) {
      continue;
    }
    row.snapshot.metadata = std::move((*rewritten)->text);
    result.notes[row.key()] =
        fmt::format("Status Active rewritten to Inactive: the target runs {} as active.",
                    active.front()->api_name);
    // Records this row, its definition, its name and the target's active version id and name that
    // it displaced.
    result.pending_activations.push_back(
        {row.key(), definition, row.name(), active.front()->id, active.front()->api_name});
  }
  if (!removed.empty()) {
    // One erase over the batch keeps the order of the remaining rows.
    std::erase_if(batch, [&](const ComparisonRow& row) { return removed.contains(row.key()); });
  }
  return result;
}

// Turns each constraint model row into an ExpressionSetDefinition row, built from the model's
// definition document. Versions active in the target are taken out of that document, and the rest
// travel Inactive. A target that is not an org, or a missing definition type, fails every row.
// Otherwise a failure affects only its own row, and only a cancellation ends the step.
std::expected<ModelPackagingResult, app_ports::WorkflowError> package_versions_and_models(
    const app_ports::AppPorts& ports, const comparison::ComparisonContents& session,
    const std::vector<ComparisonRow>& model_rows, const concurrency::CancellationProbe& probe) {
  ModelPackagingResult result;
  if (model_rows.empty()) {
    return result;
  }
  const domain::AuthorizedOrg* org = target_org(session);
  if (org == nullptr) {
    for (const ComparisonRow& row : model_rows) {
      result.failure_rows.push_back(
          failure_row(row, "Constraint models are transferred to an org target only."));
    }
    return result;
  }
  const std::optional<metadata_types::MetadataType> definition_type =
      metadata_types::metadata_type_from_name("ExpressionSetDefinition");
  if (!definition_type) {
    for (const ComparisonRow& row : model_rows) {
      result.failure_rows.push_back(
          failure_row(row, "The ExpressionSetDefinition type is not available in this build."));
    }
    return result;
  }
  for (const ComparisonRow& row : model_rows) {
    const std::string& name = row.name();
    const auto read_failure = [&](std::string_view error) {
      return fmt::format("The Constraint Model document could not be read: {}.",
                         app_ports::display_message(ports, error));
    };
    auto document = revenue_documents::read_constraint_model_document(row.snapshot.metadata);
    if (!document) {
      result.failure_rows.push_back(failure_row(row, read_failure(document.error().message)));
      continue;
    }
    if (text::is_blank(document->definition)) {
      result.failure_rows.push_back(failure_row(
          row, fmt::format("The comparison carries no definition document for {}; nothing was "
                           "deployed.",
                           name)));
      continue;
    }
    // The name becomes a file name and a listing argument, so it must be a plain identifier.
    if (!metadata_types::is_plain_identifier(name)) {
      result.failure_rows.push_back(failure_row(
          row, fmt::format("The Constraint Model name {} is not a valid API name; nothing was "
                           "deployed.",
                           name)));
      continue;
    }
    // For the name Pricing this gives
    // expressionSetDefinition/Pricing.expressionSetDefinition-meta.xml.
    const std::filesystem::path package_path =
        std::filesystem::path("expressionSetDefinition") /
        fmt::format("{}.expressionSetDefinition-meta.xml", name);
    if (auto cancelled = app_ports::check_cancelled(probe)) {
      return std::unexpected(std::move(*cancelled));
    }
    // Unlike rewrite_version_status there is no cache, so each model row lists its versions once.
    auto listed = ports.expression_set_version_lister(org->alias, name, probe);
    if (!listed) {
      if (packaging_was_cancelled(listed.error())) {
        return std::unexpected(std::move(listed.error()));
      }
      result.failure_rows.push_back(failure_row(
          row,
          fmt::format("The target's versions of {} could not be listed: {}.", name,
                      app_ports::display_message(ports, packaging_first_message(listed.error())))));
      continue;
    }
    std::set<std::string> active;
    for (const auto& version : *listed) {
      if (version.is_active) {
        active.insert(version.api_name);
      }
    }
    // Every version the target lists as active is removed from the definition document.
    auto deactivated =
        merging::deactivate_expression_set_definition_versions(document->definition, active);
    if (!deactivated) {
      result.failure_rows.push_back(failure_row(row, read_failure(deactivated.error())));
      continue;
    }
    const std::filesystem::path& model_path = row.snapshot.path;
    // Goes up two levels from the model's path. For a/b/M the definition goes under a, and for
    // b/M, whose grandparent is empty, only the package path is used.
    const std::filesystem::path parents = model_path.parent_path().parent_path();
    const bool has_two_parents = model_path.has_parent_path() &&
                                 model_path.parent_path().has_parent_path() && !parents.empty();
    // The new row is always FULL scope, deployable and marked changed, and it keeps the model's
    // edited flag and change kind.
    ComparisonRow definition{
        .snapshot = {.key = {*definition_type, name},
                     .path = has_two_parents ? parents / package_path : package_path,
                     .metadata = deactivated->text},
        .deployable = true,
        .definition_changed = true,
        .edited = row.edited,
        .change = row.change,
        .scope = domain::DeployScope::FULL,
    };
    // Unnamed versions count as kept. With kept 1, unnamed 1 and removed {"V2"}, this reads "2
    // versions travel Inactive; 1 active in the target was left out of the package: V2."
    const std::string note =
        versions_note(deactivated->kept.size() + deactivated->unnamed, deactivated->removed);
    // Keyed by the new definition's key, so a later model row with the same name replaces the
    // earlier entry.
    result.models.insert_or_assign(
        definition.key(), PackagedModel{row.key(), note, row.snapshot.metadata, row.change});
    result.definition_rows.push_back(std::move(definition));
  }
  return result;
}

} // namespace quillmark::deploy_run
