// Finds the constraint models that reference the records of selected bundles.
#include "revenue_sync/bundle_relations.h"

#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/soql_literals.h"
#include "metadata_types/path_safety.h"
#include "record_port/record_texts.h"
#include "revenue_sync/in_list_chunks.h"

namespace quillmark::revenue_sync {
namespace {

using record_port::record_text;
using BundlesById = std::map<std::string, std::set<std::string>>;

// Moves the error out of a failed result so it can be returned as this function's error type. The
// caller returns it at once and never reads `r` again.
template <typename T>
std::unexpected<record_port::RecordPortError>
fail(std::expected<T, record_port::RecordPortError>& r) {
  return std::unexpected(std::move(r.error()));
}

// Map keys come out in ascending order, so the chunks built from them, and the queries those
// chunks feed, follow Id order.
std::vector<std::string> keys_of(const BundlesById& map) {
  std::vector<std::string> keys;
  for (const auto& [key, names] : map) {
    keys.push_back(key);
  }
  return keys;
}

// Creates the entry for `id` when it is missing and unions the names into it, so an Id reached
// from two bundles carries both names.
void add_names(BundlesById& map, const std::string& id, const std::set<std::string>& names) {
  map[id].insert(names.begin(), names.end());
}

} // namespace

std::expected<BundleRelations, record_port::RecordPortError>
discover_bundle_relations(const record_port::RecordRestPort& port, std::string_view alias,
                          const std::set<std::string>& bundle_names,
                          const concurrency::CancellationProbe& probe) {
  BundleRelations relations;
  // An empty selection gives an empty result before any call to the port.
  if (bundle_names.empty()) {
    return relations;
  }
  auto describe = port.describe_object(alias, "ExpressionSet", probe);
  if (!describe) {
    return fail(describe);
  }
  // A describe that succeeds with no value means the org has no ExpressionSet object. That gives
  // an empty result rather than an error.
  if (!*describe) {
    return relations;
  }
  auto model_records = port.query_records(
      alias,
      "SELECT Id, Name, ApiName, ExpressionSetDefinition.NamespacePrefix FROM ExpressionSet "
      "WHERE UsageType = 'Constraint' ORDER BY ApiName",
      probe);
  if (!model_records) {
    return fail(model_records);
  }
  std::map<std::string, std::string> models;
  for (const json::Json& record : *model_records) {
    const auto id = record_text(record, "Id");
    const auto api_name = record_text(record, "ApiName");
    // Rows without an Id or ApiName are dropped, as are models with a namespace prefix and
    // ApiNames that fail is_safe_name. Only models that pass can become keys of the result.
    if (!id || !api_name ||
        record_port::json_text_field(record, "ExpressionSetDefinition", "NamespacePrefix") ||
        !metadata_types::is_safe_name(*api_name)) {
      continue;
    }
    models[*id] = *api_name;
  }
  if (models.empty()) {
    return relations;
  }
  // Unsafe bundle names are dropped before they reach a query; the rest keep the set's sorted
  // order.
  std::vector<std::string> names;
  for (const std::string& name : bundle_names) {
    if (metadata_types::is_safe_name(name)) {
      names.push_back(name);
    }
  }
  if (names.empty()) {
    return relations;
  }

  BundlesById bundles_by_id;
  for (const std::vector<std::string>& chunk : chunk_values(names)) {
    auto records = port.query_records(
        alias,
        fmt::format("SELECT Id, Name FROM Product2 WHERE Type = 'Bundle' AND Name IN ({}) "
                    "ORDER BY Id",
                    cli::soql_literal_list(chunk)),
        probe);
    if (!records) {
      return fail(records);
    }
    // Within a chunk only the first Id returned for a name is kept, and rows come back ordered by
    // Id. For two bundles both named Alpha with Ids a1 before a2, only a1 maps to Alpha. The
    // selected names form a set, so no name appears in two chunks.
    std::set<std::string> seen;
    for (const json::Json& record : *records) {
      const auto id = record_text(record, "Id");
      const auto name = record_text(record, "Name");
      if (id && name && seen.insert(*name).second) {
        bundles_by_id[*id].insert(*name);
      }
    }
  }

  // The key list is taken once before the loop, so only bundle Ids are queried as parents. Group,
  // component and child Ids added below are not walked further.
  for (const std::vector<std::string>& chunk : chunk_values(keys_of(bundles_by_id))) {
    const std::string in_list = cli::soql_literal_list(chunk);
    auto groups = port.query_records(
        alias,
        fmt::format("SELECT Id, ParentProductId FROM ProductComponentGroup WHERE ParentProductId "
                    "IN ({})",
                    in_list),
        probe);
    if (!groups) {
      return fail(groups);
    }
    for (const json::Json& record : *groups) {
      const auto id = record_text(record, "Id");
      const auto parent = record_text(record, "ParentProductId");
      if (id && parent) {
        // Copied before add_names writes into the same map, so the names read stay fixed even when
        // the target entry is the one being read.
        const std::set<std::string> parent_names = bundles_by_id[*parent];
        add_names(bundles_by_id, *id, parent_names);
      }
    }
    auto components = port.query_records(
        alias,
        fmt::format("SELECT Id, ParentProductId, ChildProductId FROM ProductRelatedComponent "
                    "WHERE ParentProductId IN ({})",
                    in_list),
        probe);
    if (!components) {
      return fail(components);
    }
    for (const json::Json& record : *components) {
      const auto id = record_text(record, "Id");
      const auto parent = record_text(record, "ParentProductId");
      if (!id || !parent) {
        continue;
      }
      // Both the component record and its child product inherit the parent bundle's names, so a
      // constraint row that references either one relates to the bundle. A component without a
      // child product only tags its own Id.
      const std::set<std::string> parent_names = bundles_by_id[*parent];
      if (const auto child = record_text(record, "ChildProductId")) {
        add_names(bundles_by_id, *child, parent_names);
      }
      add_names(bundles_by_id, *id, parent_names);
    }
  }

  // Every Id gathered so far (bundles, groups, components, child products) is matched against the
  // ReferenceObjectId of constraint rows.
  for (const std::vector<std::string>& chunk : chunk_values(keys_of(bundles_by_id))) {
    auto rows = port.query_records(
        alias,
        fmt::format("SELECT ExpressionSetId, ReferenceObjectId FROM ExpressionSetConstraintObj "
                    "WHERE ReferenceObjectId IN ({})",
                    cli::soql_literal_list(chunk)),
        probe);
    if (!rows) {
      return fail(rows);
    }
    for (const json::Json& record : *rows) {
      const auto model_id = record_text(record, "ExpressionSetId");
      const auto reference = record_text(record, "ReferenceObjectId");
      if (!model_id || !reference) {
        continue;
      }
      // A row counts only when its model passed the filter above and the referenced Id carries at
      // least one bundle name.
      const auto model = models.find(*model_id);
      const auto referenced = bundles_by_id.find(*reference);
      if (model == models.end() || referenced == bundles_by_id.end() ||
          referenced->second.empty()) {
        continue;
      }
      // Several rows for one model union their names. For example, rows that reference bundle
      // Alpha and a component of bundle Beta give that ApiName {Alpha, Beta}.
      relations[model->second].insert(referenced->second.begin(), referenced->second.end());
    }
  }
  return relations;
}

} // namespace quillmark::revenue_sync
