// The records a product-bundle transfer may write, built from the bundle documents, with the
// natural keys that recognise the same row in another org.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "revenue_documents/document_conventions.h"

namespace quillmark::bundle_transfer {

// The six objects of a bundle, in the order the transfer writes them: parents first.
enum class BundleObject : std::uint8_t {
  ProductClassification = 0,
  Product2 = 1,
  ProductComponentGroup = 2,
  ProductRelatedComponent = 3,
  ProductSellingModelOption = 4,
  PricebookEntry = 5,
};

inline constexpr std::size_t kBundleObjectCount = 6;

inline constexpr BundleObject kBundleObjects[kBundleObjectCount] = {
    BundleObject::ProductClassification,     BundleObject::Product2,
    BundleObject::ProductComponentGroup,     BundleObject::ProductRelatedComponent,
    BundleObject::ProductSellingModelOption, BundleObject::PricebookEntry,
};

std::string_view bundle_object_api_name(BundleObject object);

struct ClassificationKey {
  std::string code;
  friend auto operator<=>(const ClassificationKey&, const ClassificationKey&) = default;
};

struct ProductKey {
  std::string name;
  friend auto operator<=>(const ProductKey&, const ProductKey&) = default;
};

struct GroupKey {
  std::string product;
  std::string group;
  friend auto operator<=>(const GroupKey&, const GroupKey&) = default;
};

// The child is a product's name or a classification's code; the key does not say which.
struct RelatedComponentKey {
  std::string product;
  std::string child;
  std::optional<std::string> group;
  friend auto operator<=>(const RelatedComponentKey&, const RelatedComponentKey&) = default;
};

struct SellingModelOptionKey {
  std::string product;
  std::string selling_model;
  friend auto operator<=>(const SellingModelOptionKey&, const SellingModelOptionKey&) = default;
};

struct PriceBookEntryKey {
  std::string product;
  std::string price_book;
  std::optional<std::string> selling_model;
  std::optional<std::string> currency;
  friend auto operator<=>(const PriceBookEntryKey&, const PriceBookEntryKey&) = default;
};

// The alternatives stand in BundleObject order, so comparing keys orders them by object first;
// std::optional sorts an absent field before any present one, and strings compare byte-wise.
using BundleRecordKey = std::variant<ClassificationKey, ProductKey, GroupKey, RelatedComponentKey,
                                     SellingModelOptionKey, PriceBookEntryKey>;

BundleObject key_object(const BundleRecordKey& key);

// The key's first text: the code, the product name, or the parent product's name.
const std::string& first_key_text(const BundleRecordKey& key);

// A reference field that points at another transfer record.
struct RecordReference {
  std::string field;
  BundleRecordKey target;
  friend bool operator==(const RecordReference&, const RecordReference&) = default;
};

struct RelationshipTypeLookup {
  std::string name;
  friend bool operator==(const RelationshipTypeLookup&, const RelationshipTypeLookup&) = default;
};

struct SellingModelLookup {
  std::string name;
  friend bool operator==(const SellingModelLookup&, const SellingModelLookup&) = default;
};

// With `standard` set the target's standard price book is meant, whatever the name says.
struct PriceBookLookup {
  std::string name;
  bool standard = false;
  friend bool operator==(const PriceBookLookup&, const PriceBookLookup&) = default;
};

// Target records the transfer never creates, found by name.
using LookupTarget = std::variant<RelationshipTypeLookup, SellingModelLookup, PriceBookLookup>;

struct ReferenceLookup {
  std::string field;
  LookupTarget target;
  friend bool operator==(const ReferenceLookup&, const ReferenceLookup&) = default;
};

struct TransferRecord {
  std::vector<RecordReference> references;
  std::vector<ReferenceLookup> lookups;
  BundleRecordKey key;
  // Parent hops above the record: classifications and groups only.
  std::uint64_t depth = 0;
  revenue_documents::FieldMap fields;
  std::set<std::string> bundles;
  friend bool operator==(const TransferRecord&, const TransferRecord&) = default;
};

struct UnreadableBundle {
  std::string bundle;
  std::string message;
  friend bool operator==(const UnreadableBundle&, const UnreadableBundle&) = default;
};

struct TransferRecords {
  // By object, then depth, then key: the order in which the transfer writes.
  std::vector<TransferRecord> records;
  std::vector<UnreadableBundle> unreadable;
};

// One row as read from an org.
struct OrgRecord {
  std::string id;
  // Reference fields, spelled as the describe spells them, whose related record the row cannot
  // see while the field holds a value; target reads only.
  std::vector<std::string> dangling_references;
  std::optional<std::string> key_value;
  // Document field name to the row's value.
  std::map<std::string, std::string> values;
  // Reference field name to the row's value; target reads only.
  std::map<std::string, std::string> reference_ids;
  friend bool operator==(const OrgRecord&, const OrgRecord&) = default;
};

// Several records under one key mean the org holds duplicates.
using RecordsByNaturalKey = std::map<BundleRecordKey, std::vector<OrgRecord>>;

// (object API name, key field API name, key value).
struct KeyValueSlot {
  std::string object;
  std::string field;
  std::string value;
  friend auto operator<=>(const KeyValueSlot&, const KeyValueSlot&) = default;
};

using RecordsByKeyValue = std::map<KeyValueSlot, std::vector<OrgRecord>>;

// Bundle name to the text of its product-bundle document.
using BundleDocuments = std::map<std::string, std::string>;

// Never fails as a whole: a document that cannot be read is listed in `unreadable` and adds
// nothing.
TransferRecords build_transfer_records(const BundleDocuments& documents);

// Parent hops from `start` through `parents`, stopping at the first text already passed, so a
// cycle ends the count.
std::uint64_t parent_chain_depth(const std::string& start,
                                 const std::map<std::string, std::string>& parents);

} // namespace quillmark::bundle_transfer
