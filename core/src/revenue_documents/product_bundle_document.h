// The product-bundle document: one bundle of one org with its related records, the models that
// tag it and the fields that were compared, in the system's own XML format.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "revenue_documents/document_conventions.h"

namespace quillmark::revenue_documents {

// Which fields of one record object were compared, and which only one org has.
struct BundleSchemaObject {
  std::string object_api_name{};
  std::vector<std::string> compared{};
  std::vector<std::string> omitted_source{};
  std::vector<std::string> omitted_target{};

  friend bool operator==(const BundleSchemaObject&, const BundleSchemaObject&) = default;
};

// Records of an object left out because no natural key names them.
struct UnresolvedCount {
  std::string object_api_name{};
  std::uint64_t count = 0;

  friend bool operator==(const UnresolvedCount&, const UnresolvedCount&) = default;
};

struct BundleClassification {
  std::string code{};
  std::optional<std::string> parent{};
  FieldMap fields{};

  friend bool operator==(const BundleClassification&, const BundleClassification&) = default;
};

struct BundleGroup {
  std::string name{};
  std::optional<std::string> parent{};
  FieldMap fields{};

  friend bool operator==(const BundleGroup&, const BundleGroup&) = default;
};

struct ChildProduct {
  std::string name{};

  friend bool operator==(const ChildProduct&, const ChildProduct&) = default;
};

struct ChildClassification {
  std::string code{};

  friend bool operator==(const ChildClassification&, const ChildClassification&) = default;
};

using ComponentChild = std::variant<ChildProduct, ChildClassification>;

struct BundleComponent {
  ComponentChild child{};
  std::optional<std::string> group{};
  std::optional<std::string> relationship_type{};
  std::optional<std::string> parent_selling_model{};
  std::optional<std::string> child_selling_model{};
  FieldMap fields{};

  friend bool operator==(const BundleComponent&, const BundleComponent&) = default;
};

struct BundleChildProduct {
  std::string name{};
  std::optional<std::string> based_on{};
  FieldMap fields{};
  // The child product is itself a bundle.
  bool bundle = false;

  friend bool operator==(const BundleChildProduct&, const BundleChildProduct&) = default;
};

struct BundleSellingModelOption {
  std::string product{};
  std::string selling_model{};
  FieldMap fields{};

  friend bool operator==(const BundleSellingModelOption&,
                         const BundleSellingModelOption&) = default;
};

struct BundlePriceBookEntry {
  std::string product{};
  std::string price_book{};
  std::optional<std::string> selling_model{};
  std::optional<std::string> currency{};
  FieldMap fields{};
  // The entry belongs to the standard price book.
  bool standard = false;

  friend bool operator==(const BundlePriceBookEntry&, const BundlePriceBookEntry&) = default;
};

// The bundle's own Product2 record.
struct BundleProduct {
  std::optional<std::string> based_on{};
  FieldMap fields{};

  friend bool operator==(const BundleProduct&, const BundleProduct&) = default;
};

// Records name one another by natural keys, never by Salesforce Ids. Lists keep the order in
// which they were built or read.
struct ProductBundleDocument {
  std::vector<BundleSchemaObject> schema_objects{};
  std::vector<UnresolvedCount> unresolved_counts{};
  std::vector<BundleClassification> classifications{};
  std::vector<BundleGroup> groups{};
  std::vector<BundleComponent> components{};
  std::vector<BundleChildProduct> child_products{};
  std::vector<BundleSellingModelOption> selling_model_options{};
  std::vector<BundlePriceBookEntry> price_book_entries{};
  // Constraint-model API names.
  std::vector<std::string> tagged_by{};
  BundleProduct product{};

  friend bool operator==(const ProductBundleDocument&, const ProductBundleDocument&) = default;
};

// The whole document; all nine sections are written, also when empty. Never fails.
std::string write_product_bundle_document(const ProductBundleDocument& document);

// The model, or the first fault of the text.
std::expected<ProductBundleDocument, DocumentReadError>
read_product_bundle_document(std::string_view text);

// A compared or omitted text as names: none when the text is blank, else the untrimmed text split
// at every ", " with the pieces kept as they are.
std::vector<std::string> split_name_list(std::string_view text);

// The constraint models listed under <taggedBy>, found by a plain text scan of the document.
std::set<std::string> bundle_tagging_model_names(std::string_view document_text);

} // namespace quillmark::revenue_documents
