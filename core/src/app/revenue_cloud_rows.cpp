// Record, expression set, warning and origin rules of Revenue Cloud rows.
#include "app/revenue_cloud_rows.h"

#include <set>

#include <fmt/format.h>

#include "app/comparison_session_assembly.h"
#include "metadata_types/type_catalogue.h"
#include "revenue_documents/constraint_model_document.h"
#include "revenue_documents/product_bundle_document.h"

namespace quillmark::app {
namespace {

using domain::ComparisonRow;
using metadata_types::MetadataType;

bool is_record_built(const ComparisonRow& row) {
  return row.type() == MetadataType::ProductBundle || row.type() == MetadataType::ConstraintModel;
}

void block(ComparisonRow& row, std::string_view reason) {
  row.deployable = false;
  row.block_reason = std::string(reason);
}

// A row that earlier steps blocked, for example through a non-deployable type, is made deployable
// again here and loses its block reason.
void carry_as_records(ComparisonRow& row) {
  row.deployable = true;
  row.block_reason.reset();
  row.scope = domain::DeployScope::RECORDS;
}

// The reason a row may not carry records, if any; the documents' own failures come first.
std::optional<std::string_view>
record_block_reason(const ComparisonRow& row,
                    const app_ports::RevenueCloudDocumentsResult& documents,
                    comparison::TargetOrgClass target_class, bool allow_best_effort_on_production) {
  // The checks run in a fixed order: a failure of this component, then a failure of its whole
  // type, then the target class; so a failed document wins even on a non-production target.
  if (const auto failed = documents.component_failures.find(row.key());
      failed != documents.component_failures.end()) {
    return failed->second;
  }
  if (const auto failed = documents.type_failures.find(row.type());
      failed != documents.type_failures.end()) {
    return failed->second;
  }
  switch (target_class) {
  case comparison::TargetOrgClass::NonProduction:
    return std::nullopt;
  // A production target allows records only with the best-effort setting on; without it the
  // production text is returned.
  case comparison::TargetOrgClass::Production:
    if (allow_best_effort_on_production) {
      return std::nullopt;
    }
    return kProductionTargetRecordsText;
  // Unconfirmed falls through to the final return, as does any class the switch does not name, so
  // records are blocked unless the class is shown to be non-production or production with the
  // setting on.
  case comparison::TargetOrgClass::Unconfirmed:
    break;
  }
  return kUnconfirmedTargetRecordsText;
}

} // namespace

void apply_record_rule(std::vector<ComparisonRow>& rows,
                       const app_ports::RevenueCloudDocumentsResult& documents,
                       comparison::TargetOrgClass target_class,
                       bool allow_best_effort_on_production) {
  for (ComparisonRow& row : rows) {
    if (!is_record_built(row)) {
      continue;
    }
    if (const auto reason =
            record_block_reason(row, documents, target_class, allow_best_effort_on_production)) {
      block(row, *reason);
    } else {
      carry_as_records(row);
    }
  }
}

// Only model rows that are still deployable count, which relies on apply_record_rule having
// already run; their version names come from the model documents.
void apply_expression_set_rule(std::vector<ComparisonRow>& rows) {
  std::set<std::string, std::less<>> model_names;
  std::set<std::string, std::less<>> version_names;
  for (const ComparisonRow& row : rows) {
    if (row.type() == MetadataType::ConstraintModel && row.deployable) {
      model_names.insert(row.name());
      version_names.merge(revenue_documents::constraint_model_version_names(row.snapshot.metadata));
    }
  }
  // A name the catalogue does not know gives an empty optional that never equals a row's type, so
  // that kind of row is simply never blocked.
  const auto definition = metadata_types::metadata_type_from_name("ExpressionSetDefinition");
  const auto version = metadata_types::metadata_type_from_name("ExpressionSetDefinitionVersion");
  for (ComparisonRow& row : rows) {
    if ((row.type() == definition && model_names.contains(row.name())) ||
        (row.type() == version && version_names.contains(row.name()))) {
      block(row, kCarriedByConstraintModelText);
    }
  }
}

void push_bundle_warnings(const std::vector<ComparisonRow>& rows,
                          domain::DependencyWarnings& warnings) {
  // Every model row counts here, blocked or not, so a bundle whose tagging model is compared but
  // blocked gets no warning.
  std::set<std::string, std::less<>> compared_models;
  for (const ComparisonRow& row : rows) {
    if (row.type() == MetadataType::ConstraintModel) {
      compared_models.insert(row.name());
    }
  }
  for (const ComparisonRow& row : rows) {
    if (row.type() != MetadataType::ProductBundle) {
      continue;
    }
    // One warning is pushed for each bundle and tagging model pair whose model has no row; a
    // bundle tagged by two absent models yields two warnings.
    for (const std::string& model :
         revenue_documents::bundle_tagging_model_names(row.snapshot.metadata)) {
      if (!compared_models.contains(model)) {
        domain::push_dependency_warning(
            warnings,
            fmt::format("Product bundle {} is tagged by constraint model {}, which is not in this "
                        "comparison.",
                        row.name(), model));
      }
    }
  }
}

void add_bundle_origins(const std::vector<ComparisonRow>& rows, domain::ReferenceOrigins& origins) {
  domain::ReferenceOrigins first_bundles;
  // emplace keeps the first bundle met for each model, so the order of bundle_model_links decides
  // which bundle becomes the origin when several tag one model.
  for (const auto& [bundle, models] : bundle_model_links(rows)) {
    for (const metadata_types::ComponentKey& model : models) {
      first_bundles.emplace(model, bundle);
    }
  }
  // Origins found in the documents themselves stay.
  origins.merge(first_bundles);
}

} // namespace quillmark::app
