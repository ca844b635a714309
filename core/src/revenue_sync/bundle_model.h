// Turns the records of one product bundle, as one org holds them, into the product-bundle
// document model: natural keys in place of Ids, values as texts, lists in key order.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "revenue_documents/product_bundle_document.h"
#include "revenue_sync/bundle_record_collection.h"

namespace quillmark::revenue_sync {

// Which record a product related component names: a child product before a classification.
struct BundleComponentKey {
  enum class ChildKind { ChildProduct, ChildClassification };
  ChildKind kind = ChildKind::ChildProduct;
  std::string child;
  std::optional<std::string> group;

  friend std::strong_ordering operator<=>(const BundleComponentKey&,
                                          const BundleComponentKey&) = default;
  friend bool operator==(const BundleComponentKey&, const BundleComponentKey&) = default;
};

// None when the component names neither a child product nor a child classification.
std::optional<BundleComponentKey> bundle_component_key(const json::Json& component);

// "product {}" or "classification {}", then " in group {}" when the component has a group.
std::string component_key_text(const BundleComponentKey& key);

// One entry per listed field whose member is a string (untrimmed), a boolean or a number; null,
// arrays, objects and missing members give none.
revenue_documents::FieldMap record_field_texts(const json::Json& record,
                                               const std::vector<std::string>& fields);

// None when the bundle product has no name.
std::optional<revenue_documents::ProductBundleDocument>
build_bundle_model_from_records(const BundleRecordSet& records,
                                const std::vector<revenue_documents::BundleSchemaObject>& schema);

} // namespace quillmark::revenue_sync
