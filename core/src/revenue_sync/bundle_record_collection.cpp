// Reads the records of the selected product bundles from one org, in chunked queries.
#include "revenue_sync/bundle_record_collection.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/soql_literals.h"
#include "record_port/record_texts.h"
#include "revenue_sync/in_list_chunks.h"

namespace quillmark::revenue_sync {
namespace {

using record_port::record_text;
using Records = std::vector<json::Json>;
using NamesById = std::map<std::string, std::vector<std::string>>;

// Extras are appended after the compared fields in each SELECT. BasedOn.Code is the classification
// code that the model builder reads for the bundle and its children.
const std::vector<std::string>& product_extras() {
  static const std::vector<std::string> extras{"BasedOn.Code"};
  return extras;
}

// ParentProductId ties a group to its bundle in attach_to_parent; the names give the group its
// natural keys.
const std::vector<std::string>& group_extras() {
  static const std::vector<std::string> extras{"ParentProduct.Name", "ParentGroup.Name",
                                               "ParentProductId"};
  return extras;
}

// ChildProductId drives the child product query. The related names become the component key, group
// and selling models.
const std::vector<std::string>& component_extras() {
  static const std::vector<std::string> extras{"ParentProduct.Name",
                                               "ParentProductId",
                                               "ChildProductId",
                                               "ChildProduct.Name",
                                               "ChildProduct.Type",
                                               "ChildProductClassification.Code",
                                               "ProductComponentGroup.Name",
                                               "ProductRelationshipType.Name",
                                               "ParentSellingModel.Name",
                                               "ChildSellingModel.Name"};
  return extras;
}

// Product2Id is the member that attach_by_member looks up.
const std::vector<std::string>& option_extras() {
  static const std::vector<std::string> extras{"Product2.Name", "ProductSellingModel.Name",
                                               "Product2Id"};
  return extras;
}

// Pricebook2.IsStandard feeds the entry's standard flag, and Product2Id attaches the entry to
// bundles.
const std::vector<std::string>& entry_extras() {
  static const std::vector<std::string> extras{"Product2.Name", "Pricebook2.Name",
                                               "Pricebook2.IsStandard", "ProductSellingModel.Name",
                                               "Product2Id"};
  return extras;
}

// One query per chunk of `values`, the chunk's IN-list in the `{in}` place of the template.
template <typename OnRecord>
std::expected<void, record_port::RecordPortError>
query_in_chunks(const record_port::RecordRestPort& port, std::string_view alias,
                const std::vector<std::string>& values, const std::string& select_list,
                std::string_view tail_template, const concurrency::CancellationProbe& probe,
                OnRecord&& on_record) {
  for (const std::vector<std::string>& chunk : chunk_values(values)) {
    // The template is a runtime string with the named places {fields} and {in}. A template without
    // {fields} simply leaves that argument unused.
    const std::string soql =
        fmt::format(fmt::runtime(tail_template), fmt::arg("fields", select_list),
                    fmt::arg("in", cli::soql_literal_list(chunk)));
    auto records = port.query_records(alias, soql, probe);
    // The first failing chunk ends the call. Records of earlier chunks have already been handed to
    // on_record.
    if (!records) {
      return std::unexpected(std::move(records.error()));
    }
    for (json::Json& record : *records) {
      on_record(std::move(record));
    }
  }
  return {};
}

// The record joins the lists of every bundle its parent belongs to, and its own Id inherits the
// parent's bundles.
void attach_to_parent(json::Json record, NamesById& names_by_id,
                      std::map<std::string, Records>& lists) {
  // Records without a ParentProductId, or whose parent is tied to no bundle, are dropped.
  const std::optional<std::string> parent = record_text(record, "ParentProductId");
  if (!parent) {
    return;
  }
  const auto found = names_by_id.find(*parent);
  if (found == names_by_id.end() || found->second.empty()) {
    return;
  }
  // The list is copied because `own` is the same vector when a record's Id equals its parent Id.
  // Inserting a vector's own range into itself is not allowed.
  const std::vector<std::string> names = found->second;
  // Registering the record's own Id lets constraint rows that reference this group or component
  // reach the same bundles.
  if (const std::optional<std::string> id = record_text(record, "Id")) {
    std::vector<std::string>& own = names_by_id[*id];
    own.insert(own.end(), names.begin(), names.end());
  }
  for (const std::string& name : names) {
    // The record is copied into each bundle's list, since it may belong to several bundles.
    lists[name].push_back(record);
  }
}

// The record joins the lists of every bundle that the Id in `member` belongs to.
void attach_by_member(json::Json record, std::string_view member, const NamesById& names_by_id,
                      std::map<std::string, Records>& lists) {
  // Unlike attach_to_parent, this does not register the record's own Id.
  const std::optional<std::string> key = record_text(record, member);
  if (!key) {
    return;
  }
  const auto found = names_by_id.find(*key);
  if (found == names_by_id.end()) {
    return;
  }
  for (const std::string& name : found->second) {
    lists[name].push_back(record);
  }
}

} // namespace

std::string select_field_list(const std::vector<revenue_documents::BundleSchemaObject>& schema,
                              std::string_view object_api_name,
                              const std::vector<std::string>& extra_fields) {
  // Compared {"Name", "Family"} with extras {"BasedOn.Code"} gives "Id, Name, Family,
  // BasedOn.Code". Only the first matching schema object is used.
  std::string list = "Id";
  for (const revenue_documents::BundleSchemaObject& object : schema) {
    if (object.object_api_name == object_api_name) {
      for (const std::string& field : object.compared) {
        list += ", " + field;
      }
      break;
    }
  }
  for (const std::string& field : extra_fields) {
    list += ", " + field;
  }
  return list;
}

std::expected<BundleRecordCollection, record_port::RecordPortError>
collect_bundle_records(const record_port::RecordRestPort& port,
                       const BundleCollectionRequest& request,
                       const concurrency::CancellationProbe& probe) {
  BundleRecordCollection result;
  // With no names, no query is sent and the collection is empty.
  if (request.bundle_names.empty()) {
    return result;
  }
  const auto& schema = request.schema;
  // Reused for the child product query, so children carry the same compared fields as the bundles.
  const std::string product_fields = select_field_list(schema, "Product2", product_extras());

  // Bundle products, grouped by their trimmed name in the order returned.
  std::map<std::string, Records> by_name;
  const std::vector<std::string> names(request.bundle_names.begin(), request.bundle_names.end());
  // Within a query the records come in Id order, so front() of a shared name is the lowest Id that
  // query returned.
  if (auto done = query_in_chunks(
          port, request.alias, names, product_fields,
          "SELECT {fields} FROM Product2 WHERE Type = 'Bundle' AND Name IN ({in}) ORDER BY Id",
          probe,
          [&](json::Json record) {
            if (const std::optional<std::string> name = record_text(record, "Name")) {
              by_name[*name].push_back(std::move(record));
            }
          });
      !done) {
    return std::unexpected(std::move(done.error()));
  }

  NamesById names_by_id;
  std::map<std::string, json::Json> products;
  std::set<std::string> bundle_ids;
  for (auto& [name, records] : by_name) {
    // An ambiguous name is reported, yet its first record still stands for the bundle. The other
    // records' groups and components are never fetched.
    if (records.size() > 1) {
      result.ambiguities[name] =
          fmt::format("Ambiguous product bundle name: {} ({} records in {}).", name, records.size(),
                      request.org_label);
    }
    if (const std::optional<std::string> id = record_text(records.front(), "Id")) {
      names_by_id[*id].push_back(name);
      bundle_ids.insert(*id);
    }
    products.emplace(name, std::move(records.front()));
  }
  // Taken from the set, so the Ids are sorted and unique.
  const std::vector<std::string> bundle_id_list(bundle_ids.begin(), bundle_ids.end());

  std::map<std::string, Records> groups;
  if (auto done = query_in_chunks(
          port, request.alias, bundle_id_list,
          select_field_list(schema, "ProductComponentGroup", group_extras()),
          "SELECT {fields} FROM ProductComponentGroup WHERE ParentProductId IN ({in})", probe,
          [&](json::Json record) { attach_to_parent(std::move(record), names_by_id, groups); });
      !done) {
    return std::unexpected(std::move(done.error()));
  }
  std::map<std::string, Records> components;
  if (auto done = query_in_chunks(
          port, request.alias, bundle_id_list,
          select_field_list(schema, "ProductRelatedComponent", component_extras()),
          "SELECT {fields} FROM ProductRelatedComponent WHERE ParentProductId IN ({in})", probe,
          [&](json::Json record) { attach_to_parent(std::move(record), names_by_id, components); });
      !done) {
    return std::unexpected(std::move(done.error()));
  }

  // Child products, in the order the bundle's components first name them.
  std::map<std::string, std::vector<std::string>> child_ids_by_bundle;
  std::set<std::string> all_child_ids;
  for (const auto& [name, product] : products) {
    // The linear find keeps each bundle's child Ids in first-mention order. The set holds the
    // union, so a child shared by bundles is queried once.
    std::vector<std::string>& ids = child_ids_by_bundle[name];
    // operator[] gives an empty list for a bundle without components.
    for (const json::Json& component : components[name]) {
      const std::optional<std::string> child = record_text(component, "ChildProductId");
      if (child && std::find(ids.begin(), ids.end(), *child) == ids.end()) {
        ids.push_back(*child);
        all_child_ids.insert(*child);
      }
    }
  }
  std::map<std::string, json::Json> child_records;
  if (auto done = query_in_chunks(
          port, request.alias, std::vector<std::string>(all_child_ids.begin(), all_child_ids.end()),
          product_fields, "SELECT {fields} FROM Product2 WHERE Id IN ({in})", probe,
          [&](json::Json record) {
            if (const std::optional<std::string> id = record_text(record, "Id")) {
              child_records[*id] = std::move(record);
            }
          });
      !done) {
    return std::unexpected(std::move(done.error()));
  }
  // Child Ids are registered only after the group and component queries, which therefore attached
  // records to bundle Ids alone. From here on, options, entries and constraint rows of a child
  // reach every bundle that names it.
  for (const auto& [name, ids] : child_ids_by_bundle) {
    for (const std::string& id : ids) {
      names_by_id[id].push_back(name);
    }
  }

  // Selling model options and price book entries of the bundle products and their children.
  std::set<std::string> product_ids = bundle_ids;
  product_ids.insert(all_child_ids.begin(), all_child_ids.end());
  const std::string option_fields =
      select_field_list(schema, "ProductSellingModelOption", option_extras());
  const std::string entry_fields = select_field_list(schema, "PricebookEntry", entry_extras());
  std::map<std::string, Records> options;
  std::map<std::string, Records> entries;
  // Each chunk of bundle and child Ids is queried for options, then for entries; query_in_chunks
  // receives an already chunked list.
  for (const std::vector<std::string>& chunk :
       chunk_values(std::vector<std::string>(product_ids.begin(), product_ids.end()))) {
    if (auto done = query_in_chunks(
            port, request.alias, chunk, option_fields,
            "SELECT {fields} FROM ProductSellingModelOption WHERE Product2Id IN ({in})", probe,
            [&](json::Json record) {
              attach_by_member(std::move(record), "Product2Id", names_by_id, options);
            });
        !done) {
      return std::unexpected(std::move(done.error()));
    }
    if (auto done = query_in_chunks(
            port, request.alias, chunk, entry_fields,
            "SELECT {fields} FROM PricebookEntry WHERE Product2Id IN ({in})", probe,
            [&](json::Json record) {
              attach_by_member(std::move(record), "Product2Id", names_by_id, entries);
            });
        !done) {
      return std::unexpected(std::move(done.error()));
    }
  }

  std::map<std::string, Records> constraint_rows;
  // Without constraint models no rows are queried, and each bundle's tagged_by ends up empty.
  if (!request.constraint_models.empty()) {
    std::vector<std::string> attached;
    // Every Id tied to a bundle: the bundles, their groups and components with Ids, and the child
    // products.
    for (const auto& [id, bundle_names] : names_by_id) {
      if (!bundle_names.empty()) {
        attached.push_back(id);
      }
    }
    // The select list is empty because this template names its columns itself and has no {fields}
    // place.
    if (auto done = query_in_chunks(
            port, request.alias, attached, "",
            "SELECT Id, ConstraintModelTag, ConstraintModelTagType, ReferenceObjectId, "
            "ExpressionSetId FROM ExpressionSetConstraintObj WHERE ReferenceObjectId IN ({in})",
            probe,
            [&](json::Json record) {
              attach_by_member(std::move(record), "ReferenceObjectId", names_by_id,
                               constraint_rows);
            });
        !done) {
      return std::unexpected(std::move(done.error()));
    }
  }

  for (auto& [name, product] : products) {
    BundleRecordSet set;
    set.product.push_back(std::move(product));
    // The org's classifications and constraint models are copied into every bundle's set.
    set.classifications = request.classifications;
    set.groups = std::move(groups[name]);
    set.components = std::move(components[name]);
    // Children are looked up in first-mention order. Ids the query did not return are skipped, and
    // a shared child is copied into each bundle.
    for (const std::string& id : child_ids_by_bundle[name]) {
      if (const auto found = child_records.find(id); found != child_records.end()) {
        set.child_products.push_back(found->second);
      }
    }
    // operator[] yields an empty list for a bundle with no options, entries or rows. Each list is
    // moved out once, since names are unique.
    set.selling_model_options = std::move(options[name]);
    set.price_book_entries = std::move(entries[name]);
    set.constraint_rows = std::move(constraint_rows[name]);
    set.constraint_models = request.constraint_models;
    result.record_sets.emplace(name, std::move(set));
  }
  return result;
}

} // namespace quillmark::revenue_sync
