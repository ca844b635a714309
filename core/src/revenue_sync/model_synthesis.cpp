// Synthesises constraint-model documents of one org from its ExpressionSet records.
#include "revenue_sync/model_synthesis.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/soql_literals.h"
#include "metadata_types/path_safety.h"
#include "record_port/record_texts.h"
#include "revenue_sync/in_list_chunks.h"

namespace quillmark::revenue_sync {
namespace {

using record_port::json_text_field;
using record_port::record_text;

// Selects only constraint-usage expression sets, ordered by ApiName, with the definition's
// namespace prefix so that namespaced models can be filtered out.
constexpr std::string_view kConstraintModelQuery =
    "SELECT Id, Name, ApiName, ExpressionSetDefinition.NamespacePrefix FROM ExpressionSet "
    "WHERE UsageType = 'Constraint' ORDER BY ApiName";

template <typename T>
std::unexpected<record_port::RecordPortError>
model_failure(std::expected<T, record_port::RecordPortError>& r) {
  return std::unexpected(std::move(r.error()));
}

// A missing or non-text member becomes an empty string rather than a skipped record.
std::string text_or_empty(const json::Json& record, std::string_view member) {
  return record_text(record, member).value_or(std::string());
}

// One query per chunk of Ids; `add` gets each record.
template <typename Add>
std::expected<void, record_port::RecordPortError>
resolve_kind(const record_port::RecordRestPort& port, const std::string& org,
             std::string_view soql_template, const std::string& in_list,
             const concurrency::CancellationProbe& probe, Add&& add) {
  // The template's single {} placeholder is filled with the quoted Id list at run time. A port
  // failure returns before `add` sees any record.
  auto records = port.query_records(org, fmt::format(fmt::runtime(soql_template), in_list), probe);
  if (!records) {
    return model_failure(records);
  }
  for (const json::Json& record : *records) {
    add(record);
  }
  return {};
}

// Version records in the order returned; false when a model text came back as an object.
std::expected<bool, record_port::RecordPortError>
read_versions(const record_port::RecordRestPort& port, const SynthesisSide& side,
              const std::string& model, SynthesisReport& report, ConstraintModelEntry& entry,
              const concurrency::CancellationProbe& probe) {
  // The model name is escaped before it is placed inside the quoted literal, and versions come
  // back in VersionNumber order.
  auto records = port.query_records(
      side.org,
      fmt::format("SELECT Id, DeveloperName, Status, VersionNumber, "
                  "ExpressionSetDefinition.DeveloperName FROM ExpressionSetDefinitionVersion "
                  "WHERE ExpressionSetDefinition.DeveloperName = '{}' ORDER BY VersionNumber",
                  cli::escape_soql_literal(model)),
      probe);
  if (!records) {
    return model_failure(records);
  }
  for (const json::Json& record : *records) {
    // Versions without a DeveloperName are skipped. A version without an Id is still kept, with
    // empty model text.
    const std::optional<std::string> developer_name = record_text(record, "DeveloperName");
    if (!developer_name) {
      continue;
    }
    std::string model_text;
    if (const std::optional<std::string> id = record_text(record, "Id")) {
      auto text = port.read_constraint_model_text(side.org, *id, probe);
      if (!text) {
        return model_failure(text);
      }
      // The first version whose text is not text replaces the model's blocked reason and stops
      // reading. The caller then drops the partly filled entry.
      if (!*text) {
        report.blocked_rows[{metadata_types::MetadataType::ConstraintModel, model}] = fmt::format(
            "The constraint model language of version {} of {} in {} came back as an object "
            "instead of text.",
            *developer_name, model, side.label);
        return false;
      }
      model_text = std::move(**text);
    }
    // The definition-version shell is looked up by developer name in the side's shell map; without
    // a match the field stays empty.
    const auto shell = side.definition_versions.find(*developer_name);
    entry.versions.push_back(
        {*developer_name, text_or_empty(record, "Status"),
         shell == side.definition_versions.end() ? std::string() : shell->second,
         std::move(model_text)});
  }
  return true;
}

} // namespace

std::expected<ConstraintModelIndex, record_port::RecordPortError>
read_constraint_model_index(const record_port::RecordRestPort& port, const SynthesisSide& side,
                            SidePass pass, bool models_selected, SynthesisReport& report,
                            const concurrency::CancellationProbe& probe) {
  ConstraintModelIndex index;
  // When models are selected, check_model_objects has already handled a missing ExpressionSet.
  // Otherwise existence is checked here, and a missing object gives an empty index, noted only on
  // the source pass.
  if (!models_selected) {
    auto describe = port.describe_object(side.org, "ExpressionSet", probe);
    if (!describe) {
      return model_failure(describe);
    }
    if (!*describe) {
      if (pass == SidePass::Source) {
        report.lines.push_back(fmt::format(
            "<taggedBy> is empty: the object ExpressionSet does not exist in {}.", side.label));
      }
      return index;
    }
  }
  auto records = port.query_records(side.org, kConstraintModelQuery, probe);
  if (!records) {
    return model_failure(records);
  }
  // Namespaced models and rows without an Id or ApiName are skipped. If two rows share an ApiName,
  // the later Id wins in id_by_api_name, while both Ids stay in api_name_by_id.
  for (const json::Json& record : *records) {
    const std::optional<std::string> id = record_text(record, "Id");
    const std::optional<std::string> api_name = record_text(record, "ApiName");
    if (!id || !api_name || json_text_field(record, "ExpressionSetDefinition", "NamespacePrefix")) {
      continue;
    }
    index.api_name_by_id[*id] = *api_name;
    index.id_by_api_name[*api_name] = *id;
  }
  return index;
}

std::set<std::string>
collect_reference_object_ids(const std::vector<ConstraintModelEntry>& entries) {
  // A set, so each referenced Id is resolved once across all models, in sorted order.
  std::set<std::string> ids;
  for (const ConstraintModelEntry& entry : entries) {
    for (const json::Json& row : entry.constraint_rows) {
      if (std::optional<std::string> id = record_text(row, "ReferenceObjectId")) {
        ids.insert(std::move(*id));
      }
    }
  }
  return ids;
}

std::expected<ReferencePairs, record_port::RecordPortError>
resolve_reference_pairs(const record_port::RecordRestPort& port, const std::string& org,
                        const std::set<std::string>& ids,
                        const concurrency::CancellationProbe& probe) {
  ReferencePairs pairs;
  // Each chunk is queried against the four objects in turn with the same Id list. An Id found by a
  // later query replaces the pairs from an earlier one, and an empty Id set makes no query.
  for (const std::vector<std::string>& chunk :
       chunk_values(std::vector<std::string>(ids.begin(), ids.end()))) {
    const std::string in_list = cli::soql_literal_list(chunk);
    if (auto done = resolve_kind(
            port, org, "SELECT Id, Name, Type FROM Product2 WHERE Id IN ({})", in_list, probe,
            [&](const json::Json& record) {
              const auto id = record_text(record, "Id");
              const auto name = record_text(record, "Name");
              if (id && name) {
                // Only a Type of exactly "Bundle" gives productBundle; any other or missing Type
                // gives product.
                pairs[*id] = {
                    {record_text(record, "Type") == "Bundle" ? "productBundle" : "product", *name}};
              }
            });
        !done) {
      return model_failure(done);
    }
    if (auto done =
            resolve_kind(port, org, "SELECT Id, Code FROM ProductClassification WHERE Id IN ({})",
                         in_list, probe,
                         [&](const json::Json& record) {
                           const auto id = record_text(record, "Id");
                           const auto code = record_text(record, "Code");
                           if (id && code) {
                             pairs[*id] = {{"classification", *code}};
                           }
                         });
        !done) {
      return model_failure(done);
    }
    if (auto done = resolve_kind(
            port, org,
            "SELECT Id, Name, ParentProduct.Name FROM ProductComponentGroup WHERE Id IN ({})",
            in_list, probe,
            [&](const json::Json& record) {
              const auto id = record_text(record, "Id");
              const auto name = record_text(record, "Name");
              if (!id || !name) {
                return;
              }
              // A group is described by its parent bundle name when the query returned it, then by
              // its own name.
              std::vector<ReferencePair> list;
              if (auto bundle = json_text_field(record, "ParentProduct", "Name")) {
                list.emplace_back("productBundle", std::move(*bundle));
              }
              list.emplace_back("group", *name);
              pairs[*id] = std::move(list);
            });
        !done) {
      return model_failure(done);
    }
    if (auto done = resolve_kind(
            port, org,
            "SELECT Id, ParentProduct.Name, ProductComponentGroup.Name, ChildProduct.Name, "
            "ChildProductClassification.Code FROM ProductRelatedComponent WHERE Id IN ({})",
            in_list, probe,
            [&](const json::Json& record) {
              const auto id = record_text(record, "Id");
              if (!id) {
                return;
              }
              // A component lists its bundle and group when present, then either its child product
              // or, failing that, its child classification. A component with none of these gets an
              // empty list.
              std::vector<ReferencePair> list;
              if (auto bundle = json_text_field(record, "ParentProduct", "Name")) {
                list.emplace_back("productBundle", std::move(*bundle));
              }
              if (auto group = json_text_field(record, "ProductComponentGroup", "Name")) {
                list.emplace_back("group", std::move(*group));
              }
              if (auto child = json_text_field(record, "ChildProduct", "Name")) {
                list.emplace_back("childProduct", std::move(*child));
              } else if (auto code =
                             json_text_field(record, "ChildProductClassification", "Code")) {
                list.emplace_back("childClassification", std::move(*code));
              }
              pairs[*id] = std::move(list);
            });
        !done) {
      return model_failure(done);
    }
  }
  return pairs;
}

// The tag takes the resolved pairs of its referenced Id. When no pairs exist (unknown Id or an
// empty list), the raw Id is kept as unresolved. A row without a reference has neither.
revenue_documents::ConstraintModelTag constraint_tag_from_record(const json::Json& row,
                                                                 const ReferencePairs& pairs) {
  revenue_documents::ConstraintModelTag tag;
  const std::optional<std::string> reference = record_text(row, "ReferenceObjectId");
  if (reference) {
    if (const auto found = pairs.find(*reference); found != pairs.end()) {
      tag.further_attributes = found->second;
    }
  }
  tag.type = text_or_empty(row, "ConstraintModelTagType");
  tag.tag = text_or_empty(row, "ConstraintModelTag");
  if (tag.further_attributes.empty() && reference) {
    tag.unresolved = *reference;
  }
  return tag;
}

std::expected<void, record_port::RecordPortError>
synthesize_model_documents(const record_port::RecordRestPort& port, const SynthesisSide& side,
                           SidePass pass, const std::set<std::string>& model_names,
                           const ConstraintModelIndex& index, SynthesisReport& report,
                           std::map<std::string, std::string>& documents,
                           const concurrency::CancellationProbe& probe) {
  // Models are visited in the sorted order of the name set. Unsafe names are reported on the
  // source pass only, and names missing from this side's index are skipped silently, so that side
  // writes no document for them.
  std::vector<ConstraintModelEntry> entries;
  for (const std::string& name : model_names) {
    if (!metadata_types::is_safe_name(name)) {
      if (pass == SidePass::Source) {
        report.lines.push_back(
            fmt::format("{} is not a valid record row name and was skipped.", name));
      }
      continue;
    }
    const auto id = index.id_by_api_name.find(name);
    if (id == index.id_by_api_name.end()) {
      continue;
    }
    ConstraintModelEntry entry;
    entry.name = name;
    auto complete = read_versions(port, side, name, report, entry, probe);
    if (!complete) {
      return model_failure(complete);
    }
    // A model blocked by read_versions gets no constraint rows and no document on this side.
    if (!*complete) {
      continue;
    }
    // The model's Id from the index is escaped into a quoted literal to fetch all of its
    // constraint rows.
    auto rows = port.query_records(
        side.org,
        fmt::format("SELECT Id, ConstraintModelTag, ConstraintModelTagType, ReferenceObjectId, "
                    "ExpressionSetId FROM ExpressionSetConstraintObj WHERE ExpressionSetId = '{}'",
                    cli::escape_soql_literal(id->second)),
        probe);
    if (!rows) {
      return model_failure(rows);
    }
    entry.constraint_rows = std::move(*rows);
    const auto definition = side.definitions.find(name);
    entry.definition = definition == side.definitions.end() ? std::string() : definition->second;
    entries.push_back(std::move(entry));
  }
  // References are resolved once for all kept models after the loop, so the lookup queries are
  // shared across models.
  auto pairs =
      resolve_reference_pairs(port, side.org, collect_reference_object_ids(entries), probe);
  if (!pairs) {
    return model_failure(pairs);
  }
  // Documents are built in entry order. Definition and versions are moved out of the entries, and
  // each constraint row becomes one tag in row order.
  for (ConstraintModelEntry& entry : entries) {
    revenue_documents::ConstraintModelDocument document;
    document.name = entry.name;
    document.definition = std::move(entry.definition);
    document.versions = std::move(entry.versions);
    for (const json::Json& row : entry.constraint_rows) {
      document.tags.push_back(constraint_tag_from_record(row, *pairs));
    }
    store_document(report, {metadata_types::MetadataType::ConstraintModel, entry.name}, side.label,
                   revenue_documents::write_constraint_model_document(document), documents);
  }
  return {};
}

} // namespace quillmark::revenue_sync
