// Turning product-bundle documents into transfer records: one record per row to write, shared
// records once, parents before children.
#include "bundle_transfer/transfer_records.h"

#include <algorithm>
#include <iterator>

#include "revenue_documents/product_bundle_document.h"

namespace quillmark::bundle_transfer {
namespace {

using revenue_documents::ProductBundleDocument;

// Indexed by the numeric BundleObject value, so its order must match the enum's.
constexpr std::string_view kObjectApiNames[kBundleObjectCount] = {
    "ProductClassification",     "Product2",
    "ProductComponentGroup",     "ProductRelatedComponent",
    "ProductSellingModelOption", "PricebookEntry",
};

using ParentMap = std::map<std::string, std::string>;

// Later elements win when a code or name occurs twice.
template <typename Element, typename NameOf>
ParentMap parent_map(const std::vector<Element>& elements, NameOf name_of) {
  // Only elements with a parent get an entry. A name without an entry ends parent_chain_depth's
  // walk.
  ParentMap parents;
  for (const Element& element : elements) {
    if (element.parent.has_value()) {
      // insert_or_assign lets a later element overwrite an earlier one with the same name.
      parents.insert_or_assign(name_of(element), *element.parent);
    }
  }
  return parents;
}

// Merges the records of every document into one map keyed by natural key, so each key yields
// exactly one record. take_sorted then turns the map into the write order.
class RecordCollector {
 public:
  // Every row kind but the bundle's own product keeps its first occurrence and only learns the
  // new bundle's name.
  void add_shared(TransferRecord record) {
    // try_emplace copies the record only when the key is new. Otherwise fields, references,
    // lookups and depth stay from the first occurrence and only bundles are unioned. For example,
    // classification C1 in bundles A and B gives one record with A's fields and bundles {A, B}.
    auto [it, inserted] = records_.try_emplace(record.key, record);
    if (!inserted) {
      it->second.bundles.insert(record.bundles.begin(), record.bundles.end());
    }
  }

  // A bundle's own product defines its Product2 record, even when an earlier bundle listed the
  // same product as a child.
  void add_bundle_product(TransferRecord record) {
    // Replaces whatever earlier record the key holds but keeps its bundles. For example, if bundle
    // Kit lists Lamp as a child and the Lamp bundle comes later, the record takes Lamp's own
    // fields with bundles {Kit, Lamp}. If Lamp comes first, Kit's child listing goes through
    // add_shared and keeps Lamp's own record.
    auto it = records_.find(record.key);
    if (it == records_.end()) {
      records_.emplace(record.key, std::move(record));
      return;
    }
    record.bundles.insert(it->second.bundles.begin(), it->second.bundles.end());
    it->second = std::move(record);
  }

  // Moves the records out of the map, leaving moved-from values, so it is meant to be called once.
  std::vector<TransferRecord> take_sorted() {
    std::vector<TransferRecord> records;
    records.reserve(records_.size());
    for (auto& [key, record] : records_) {
      records.push_back(std::move(record));
    }
    // The map already orders by key, so a stable sort by object and depth gives the full order.
    std::stable_sort(
        records.begin(), records.end(), [](const TransferRecord& a, const TransferRecord& b) {
          // Within one object, lower depth comes first. Records with equal depth keep map key
          // order, so a root classification precedes its child, and all classifications precede
          // every Product2.
          return std::pair{key_object(a.key), a.depth} < std::pair{key_object(b.key), b.depth};
        });
    return records;
  }

 private:
  std::map<BundleRecordKey, TransferRecord> records_;
};

// The record starts in this bundle only, with no references or lookups and depth 0, for the caller
// to fill.
TransferRecord record_of(BundleRecordKey key, const std::string& bundle,
                         const revenue_documents::FieldMap& fields) {
  TransferRecord record{.references = {},
                        .lookups = {},
                        .key = std::move(key),
                        .depth = 0,
                        .fields = fields,
                        .bundles = {bundle}};
  return record;
}

void add_based_on(TransferRecord& record, const std::optional<std::string>& based_on) {
  if (based_on.has_value()) {
    // The BasedOnId reference resolves through the classification's code.
    record.references.push_back({"BasedOnId", ClassificationKey{*based_on}});
  }
}

void add_selling_model_lookup(TransferRecord& record, std::string_view field,
                              const std::optional<std::string>& selling_model) {
  if (selling_model.has_value()) {
    record.lookups.push_back({std::string(field), SellingModelLookup{*selling_model}});
  }
}

void add_document(RecordCollector& collector, const std::string& bundle,
                  const ProductBundleDocument& document) {
  // Built before the loop, so each element's depth follows parents across the whole document list,
  // not only earlier elements.
  const ParentMap classification_parents =
      parent_map(document.classifications, [](const auto& c) { return c.code; });
  const ParentMap group_parents = parent_map(document.groups, [](const auto& g) { return g.name; });

  for (const auto& classification : document.classifications) {
    TransferRecord record =
        record_of(ClassificationKey{classification.code}, bundle, classification.fields);
    if (classification.parent.has_value()) {
      record.references.push_back(
          {"ParentProductClassificationId", ClassificationKey{*classification.parent}});
    }
    // For example, if A has no parent, B's parent is A and C's parent is B, the depths are 0, 1
    // and 2.
    record.depth = parent_chain_depth(classification.code, classification_parents);
    collector.add_shared(std::move(record));
  }

  // The bundle's own product is keyed by the bundle name.
  TransferRecord product = record_of(ProductKey{bundle}, bundle, document.product.fields);
  add_based_on(product, document.product.based_on);
  collector.add_bundle_product(std::move(product));

  for (const auto& child : document.child_products) {
    TransferRecord record = record_of(ProductKey{child.name}, bundle, child.fields);
    add_based_on(record, child.based_on);
    collector.add_shared(std::move(record));
  }

  for (const auto& group : document.groups) {
    // Group keys include the bundle, so a group name used in two bundles gives two separate
    // records.
    TransferRecord record = record_of(GroupKey{bundle, group.name}, bundle, group.fields);
    record.references.push_back({"ParentProductId", ProductKey{bundle}});
    if (group.parent.has_value()) {
      record.references.push_back({"ParentGroupId", GroupKey{bundle, *group.parent}});
    }
    record.depth = parent_chain_depth(group.name, group_parents);
    collector.add_shared(std::move(record));
  }

  for (const auto& component : document.components) {
    // The alternative held by the variant decides the reference field: ChildProductId or
    // ChildProductClassificationId.
    const auto* product_child = std::get_if<revenue_documents::ChildProduct>(&component.child);
    const std::string& child =
        product_child != nullptr
            ? product_child->name
            : std::get<revenue_documents::ChildClassification>(component.child).code;
    TransferRecord record =
        record_of(RelatedComponentKey{bundle, child, component.group}, bundle, component.fields);
    record.references.push_back({"ParentProductId", ProductKey{bundle}});
    if (product_child != nullptr) {
      record.references.push_back({"ChildProductId", ProductKey{child}});
    } else {
      record.references.push_back({"ChildProductClassificationId", ClassificationKey{child}});
    }
    if (component.group.has_value()) {
      record.references.push_back({"ProductComponentGroupId", GroupKey{bundle, *component.group}});
    }
    if (component.relationship_type.has_value()) {
      record.lookups.push_back(
          {"ProductRelationshipTypeId", RelationshipTypeLookup{*component.relationship_type}});
    }
    add_selling_model_lookup(record, "ParentSellingModelId", component.parent_selling_model);
    add_selling_model_lookup(record, "ChildSellingModelId", component.child_selling_model);
    collector.add_shared(std::move(record));
  }

  for (const auto& option : document.selling_model_options) {
    TransferRecord record = record_of(SellingModelOptionKey{option.product, option.selling_model},
                                      bundle, option.fields);
    record.references.push_back({"Product2Id", ProductKey{option.product}});
    record.lookups.push_back({"ProductSellingModelId", SellingModelLookup{option.selling_model}});
    collector.add_shared(std::move(record));
  }

  for (const auto& entry : document.price_book_entries) {
    // An absent selling model or currency is part of the key, so an entry without them is distinct
    // from one with them.
    TransferRecord record = record_of(
        PriceBookEntryKey{entry.product, entry.price_book, entry.selling_model, entry.currency},
        bundle, entry.fields);
    record.references.push_back({"Product2Id", ProductKey{entry.product}});
    // The standard flag travels with the lookup, so the target's standard price book is meant
    // whatever the name.
    record.lookups.push_back({"Pricebook2Id", PriceBookLookup{entry.price_book, entry.standard}});
    add_selling_model_lookup(record, "ProductSellingModelId", entry.selling_model);
    collector.add_shared(std::move(record));
  }
}

} // namespace

std::string_view bundle_object_api_name(BundleObject object) {
  // No bounds check; values 0 to 5 are the only valid indexes.
  return kObjectApiNames[static_cast<std::size_t>(object)];
}

BundleObject key_object(const BundleRecordKey& key) {
  // The variant index equals the enum value because the alternatives are declared in BundleObject
  // order.
  return static_cast<BundleObject>(key.index());
}

const std::string& first_key_text(const BundleRecordKey& key) {
  return std::visit(
      [](const auto& k) -> const std::string& {
        using Key = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<Key, ClassificationKey>) {
          return k.code;
        } else if constexpr (std::is_same_v<Key, ProductKey>) {
          return k.name;
        } else {
          // All four compound keys begin with the product name.
          return k.product;
        }
      },
      key);
}

// Documents are visited in byte order of bundle name, which decides whose copy add_shared keeps
// for a shared key. An unreadable document is recorded and contributes no records.
TransferRecords build_transfer_records(const BundleDocuments& documents) {
  TransferRecords result;
  RecordCollector collector;
  for (const auto& [bundle, text] : documents) {
    auto document = revenue_documents::read_product_bundle_document(text);
    if (!document.has_value()) {
      result.unreadable.push_back({bundle, document.error().message});
      continue;
    }
    add_document(collector, bundle, *document);
  }
  result.records = collector.take_sorted();
  return result;
}

std::uint64_t parent_chain_depth(const std::string& start,
                                 const std::map<std::string, std::string>& parents) {
  std::uint64_t count = 0;
  // The views point into start and into the values of parents, both unchanged while the loop runs.
  // find builds a std::string copy from the current view.
  std::set<std::string_view> passed;
  std::string_view current = start;
  for (auto it = parents.find(std::string(current)); it != parents.end();
       it = parents.find(std::string(current))) {
    // Stops at the first name visited twice. For the cycle A→B, B→A starting at A, the count is 2;
    // for a self-parent A→A it is 1.
    if (!passed.insert(current).second) {
      break;
    }
    current = it->second;
    ++count;
  }
  return count;
}

} // namespace quillmark::bundle_transfer
