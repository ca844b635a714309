// Reads the records that make up the selected product bundles from one org: the bundle
// products, their groups, components, child products, selling model options, price book
// entries and the constraint rows that reference any of them.
#pragma once

#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "concurrency/cancellation_probe.h"
#include "json/json.h"
#include "record_port/record_rest_port.h"
#include "revenue_documents/product_bundle_document.h"

namespace quillmark::revenue_sync {

// The records of one bundle as one org holds them, each list in the order the queries returned.
struct BundleRecordSet {
  // Exactly one record, the bundle's own Product2 record; a list only so that this header needs
  // no more than the JSON declaration.
  std::vector<json::Json> product;
  // Every classification of the org, the same list for every bundle.
  std::vector<json::Json> classifications;
  std::vector<json::Json> groups;
  std::vector<json::Json> components;
  // Named by the components, in the order they first name them, each once.
  std::vector<json::Json> child_products;
  std::vector<json::Json> selling_model_options;
  std::vector<json::Json> price_book_entries;
  std::vector<json::Json> constraint_rows;
  // ExpressionSet Id to ApiName of the org's own constraint models.
  std::map<std::string, std::string> constraint_models;
};

struct BundleRecordCollection {
  std::map<std::string, BundleRecordSet> record_sets;
  // Bundle name to the ambiguity message of a name that several bundle products share.
  std::map<std::string, std::string> ambiguities;
};

// `Id`, the compared fields of the schema object named `object_api_name` (none when the schema
// has no such object), then `extra_fields`, joined with ", ".
std::string select_field_list(const std::vector<revenue_documents::BundleSchemaObject>& schema,
                              std::string_view object_api_name,
                              const std::vector<std::string>& extra_fields);

struct BundleCollectionRequest {
  std::string alias;
  // Only used in the ambiguity message.
  std::string org_label;
  std::set<std::string> bundle_names;
  std::vector<revenue_documents::BundleSchemaObject> schema;
  std::vector<json::Json> classifications;
  std::map<std::string, std::string> constraint_models;
};

// The first port failure ends the call unchanged; records that lack the members tying them to
// a bundle are dropped silently.
std::expected<BundleRecordCollection, record_port::RecordPortError>
collect_bundle_records(const record_port::RecordRestPort& port,
                       const BundleCollectionRequest& request,
                       const concurrency::CancellationProbe& probe);

} // namespace quillmark::revenue_sync
