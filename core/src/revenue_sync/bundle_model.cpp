// Builds the product-bundle document model of one bundle from its org records.
#include "revenue_sync/bundle_model.h"

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "record_port/record_texts.h"

namespace quillmark::revenue_sync {
namespace {

using record_port::json_text_field;
using record_port::record_text;
using revenue_documents::BundleSchemaObject;

const std::vector<std::string>& compared_fields(const std::vector<BundleSchemaObject>& schema,
                                                std::string_view object_api_name) {
  static const std::vector<std::string> none;
  for (const BundleSchemaObject& object : schema) {
    // Returns the compared list of the first schema object with this name, or a reference to a
    // function-local static empty list. Either way the caller gets a reference that stays valid,
    // and an absent object makes record_field_texts give an empty map.
    if (object.object_api_name == object_api_name) {
      return object.compared;
    }
  }
  return none;
}

// The defaulted ordering compares the product name first, then the selling model name, and this
// sets the order of document.selling_model_options.
struct SellingModelOptionKey {
  std::string product;
  std::string selling_model;
  friend auto operator<=>(const SellingModelOptionKey&, const SellingModelOptionKey&) = default;
};

// Members compare in declaration order, and an empty optional sorts before any value. So for the
// same product, book and model, an entry without a currency comes before one with a currency.
struct PriceBookEntryKey {
  std::string product;
  std::string price_book;
  std::optional<std::string> selling_model;
  std::optional<std::string> currency;
  friend auto operator<=>(const PriceBookEntryKey&, const PriceBookEntryKey&) = default;
};

// Both names are required; a record missing either gets no key and is counted as dropped by keyed.
std::optional<SellingModelOptionKey> selling_model_option_key(const json::Json& record) {
  auto product = json_text_field(record, "Product2", "Name");
  auto model = json_text_field(record, "ProductSellingModel", "Name");
  if (!product || !model) {
    return std::nullopt;
  }
  return SellingModelOptionKey{std::move(*product), std::move(*model)};
}

// Product and price book names are required. Selling model and currency are optional parts of the
// key and stay none when absent.
std::optional<PriceBookEntryKey> price_book_entry_key(const json::Json& record) {
  auto product = json_text_field(record, "Product2", "Name");
  auto book = json_text_field(record, "Pricebook2", "Name");
  if (!product || !book) {
    return std::nullopt;
  }
  return PriceBookEntryKey{std::move(*product), std::move(*book),
                           json_text_field(record, "ProductSellingModel", "Name"),
                           record_text(record, "CurrencyIsoCode")};
}

// The records that have a key, stably sorted by it, and the number dropped for lacking one.
template <typename Key, typename KeyOf>
std::pair<std::vector<std::pair<Key, const json::Json*>>, std::uint64_t>
keyed(const std::vector<json::Json>& records, KeyOf key_of) {
  // The pointers point into `records`, so the caller's record vectors must outlive the returned
  // list.
  std::vector<std::pair<Key, const json::Json*>> list;
  std::uint64_t dropped = 0;
  for (const json::Json& record : records) {
    if (std::optional<Key> key = key_of(record)) {
      list.emplace_back(std::move(*key), &record);
    } else {
      ++dropped;
    }
  }
  // The stable sort keeps query order among equal keys, so two groups both named "Options" stay in
  // the order returned. Duplicates are not merged; each becomes its own document entry.
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return {std::move(list), dropped};
}

// Key function for groups and child products; a record without a Name is dropped.
std::optional<std::string> name_of(const json::Json& record) {
  return record_text(record, "Name");
}

// Every code the bundle uses and all ancestors the org's classifications reach, each once.
std::set<std::string> classification_codes(const BundleRecordSet& records,
                                           const std::optional<std::string>& based_on,
                                           const std::map<std::string, const json::Json*>& index) {
  // Seeds are the bundle's own BasedOn code, the child products' BasedOn codes and the components'
  // classification codes.
  std::set<std::string> codes;
  if (based_on) {
    codes.insert(*based_on);
  }
  for (const json::Json& child : records.child_products) {
    if (auto code = json_text_field(child, "BasedOn", "Code")) {
      codes.insert(std::move(*code));
    }
  }
  for (const json::Json& component : records.components) {
    if (auto code = json_text_field(component, "ChildProductClassification", "Code")) {
      codes.insert(std::move(*code));
    }
  }
  // Breadth-first walk up the parent links. insert().second is true only for a new code, so each
  // code is queued once and a cycle ends: seed "A" with parent "B" whose parent is "A" stops after
  // "B".
  std::deque<std::string> work(codes.begin(), codes.end());
  while (!work.empty()) {
    const std::string code = std::move(work.front());
    work.pop_front();
    const auto found = index.find(code);
    // A code the org's classifications lack stays in the result but has no parent to follow.
    if (found == index.end()) {
      continue;
    }
    std::optional<std::string> parent =
        json_text_field(*found->second, "ParentProductClassification", "Code");
    if (parent && codes.insert(*parent).second) {
      work.push_back(std::move(*parent));
    }
  }
  return codes;
}

} // namespace

std::optional<BundleComponentKey> bundle_component_key(const json::Json& component) {
  BundleComponentKey key;
  // Checking the child product first means a component that names both is keyed as a product.
  // classification_codes still collects its classification code.
  if (auto product = json_text_field(component, "ChildProduct", "Name")) {
    key.kind = BundleComponentKey::ChildKind::ChildProduct;
    key.child = std::move(*product);
  } else if (auto code = json_text_field(component, "ChildProductClassification", "Code")) {
    key.kind = BundleComponentKey::ChildKind::ChildClassification;
    key.child = std::move(*code);
  } else {
    return std::nullopt;
  }
  // The group is part of the key, so the same child with no group and in group "X" gives two
  // distinct keys.
  key.group = json_text_field(component, "ProductComponentGroup", "Name");
  return key;
}

std::string component_key_text(const BundleComponentKey& key) {
  // Child "Widget" of kind product in group "Options" gives "product Widget in group Options".
  std::string text = fmt::format(
      "{} {}",
      key.kind == BundleComponentKey::ChildKind::ChildProduct ? "product" : "classification",
      key.child);
  if (key.group) {
    text += fmt::format(" in group {}", *key.group);
  }
  return text;
}

revenue_documents::FieldMap record_field_texts(const json::Json& record,
                                               const std::vector<std::string>& fields) {
  revenue_documents::FieldMap map;
  for (const std::string& field : fields) {
    if (std::optional<std::string> value = record_port::json_scalar_field(record, field)) {
      // emplace does not overwrite, so a field listed twice keeps its first value.
      map.emplace(field, std::move(*value));
    }
  }
  return map;
}

std::optional<revenue_documents::ProductBundleDocument>
build_bundle_model_from_records(const BundleRecordSet& records,
                                const std::vector<BundleSchemaObject>& schema) {
  namespace rd = revenue_documents;
  // Only the front record is read. Without a named bundle product, no document is built at all.
  if (records.product.empty() || !record_text(records.product.front(), "Name")) {
    return std::nullopt;
  }
  auto [groups, groups_dropped] = keyed<std::string>(records.groups, name_of);
  auto [components, components_dropped] =
      keyed<BundleComponentKey>(records.components, bundle_component_key);
  auto [children, children_dropped] = keyed<std::string>(records.child_products, name_of);
  auto [options, options_dropped] =
      keyed<SellingModelOptionKey>(records.selling_model_options, selling_model_option_key);
  auto [entries, entries_dropped] =
      keyed<PriceBookEntryKey>(records.price_book_entries, price_book_entry_key);

  rd::ProductBundleDocument document;
  document.schema_objects = schema;
  // Only nonzero drop counts are reported, in this fixed order. Dropped child products are counted
  // under "Product2".
  for (const auto& [object, count] :
       {std::pair<std::string_view, std::uint64_t>{"ProductComponentGroup", groups_dropped},
        {"ProductRelatedComponent", components_dropped},
        {"Product2", children_dropped},
        {"ProductSellingModelOption", options_dropped},
        {"PricebookEntry", entries_dropped}}) {
    if (count != 0) {
      document.unresolved_counts.push_back({std::string(object), count});
    }
  }

  // Maps each classification code to its record. A later record with the same code replaces an
  // earlier one, and records without a Code are not indexed.
  std::map<std::string, const json::Json*> index;
  for (const json::Json& classification : records.classifications) {
    if (std::optional<std::string> code = record_text(classification, "Code")) {
      index[*code] = &classification;
    }
  }
  const std::optional<std::string> based_on =
      json_text_field(records.product.front(), "BasedOn", "Code");
  // The std::set yields ascending code order. Codes with no org record produce no classification
  // entry.
  for (const std::string& code : classification_codes(records, based_on, index)) {
    const auto found = index.find(code);
    if (found == index.end()) {
      continue;
    }
    const json::Json& record = *found->second;
    // Dereferencing the Code is sound because only records with a Code entered the index.
    document.classifications.push_back(
        {*record_text(record, "Code"),
         json_text_field(record, "ParentProductClassification", "Code"),
         record_field_texts(record, compared_fields(schema, "ProductClassification"))});
  }
  for (const auto& [name, record] : groups) {
    document.groups.push_back(
        {name, json_text_field(*record, "ParentGroup", "Name"),
         record_field_texts(*record, compared_fields(schema, "ProductComponentGroup"))});
  }
  for (const auto& [key, record] : components) {
    rd::BundleComponent component;
    if (key.kind == BundleComponentKey::ChildKind::ChildProduct) {
      component.child = rd::ChildProduct{key.child};
    } else {
      component.child = rd::ChildClassification{key.child};
    }
    component.group = key.group;
    component.relationship_type = json_text_field(*record, "ProductRelationshipType", "Name");
    component.parent_selling_model = json_text_field(*record, "ParentSellingModel", "Name");
    component.child_selling_model = json_text_field(*record, "ChildSellingModel", "Name");
    component.fields =
        record_field_texts(*record, compared_fields(schema, "ProductRelatedComponent"));
    document.components.push_back(std::move(component));
  }
  for (const auto& [name, record] : children) {
    document.child_products.push_back(
        {name, json_text_field(*record, "BasedOn", "Code"),
         record_field_texts(*record, compared_fields(schema, "Product2")),
         record_text(*record, "Type") == "Bundle"});
  }
  for (const auto& [key, record] : options) {
    document.selling_model_options.push_back(
        {key.product, key.selling_model,
         record_field_texts(*record, compared_fields(schema, "ProductSellingModelOption"))});
  }
  for (const auto& [key, record] : entries) {
    // IsStandard is read from the nested Pricebook2 object. The flag is false unless that member
    // exists and is the JSON boolean true.
    const json::Json* book = json::find_member(*record, "Pricebook2");
    const json::Json* standard =
        book != nullptr && book->is_object() ? json::find_member(*book, "IsStandard") : nullptr;
    document.price_book_entries.push_back(
        {key.product, key.price_book, key.selling_model, key.currency,
         record_field_texts(*record, compared_fields(schema, "PricebookEntry")),
         standard != nullptr && standard->is_boolean() && standard->get<bool>()});
  }
  // The set removes duplicate model names and sorts them. Rows whose ExpressionSetId is missing or
  // not among the org's constraint models add nothing.
  std::set<std::string> tagged_by;
  for (const json::Json& row : records.constraint_rows) {
    if (std::optional<std::string> id = record_text(row, "ExpressionSetId")) {
      if (const auto found = records.constraint_models.find(*id);
          found != records.constraint_models.end()) {
        tagged_by.insert(found->second);
      }
    }
  }
  document.tagged_by.assign(tagged_by.begin(), tagged_by.end());
  document.product.based_on = based_on;
  // The bundle product uses the same Product2 compared list as the child products.
  document.product.fields =
      record_field_texts(records.product.front(), compared_fields(schema, "Product2"));
  return document;
}

} // namespace quillmark::revenue_sync
