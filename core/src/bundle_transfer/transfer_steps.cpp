// Key labels, transfer steps, unmet dependencies and key indexes of the bundle record transfer.
#include "bundle_transfer/transfer_steps.h"

#include <algorithm>

#include <fmt/format.h>

#include "bundle_transfer/overloaded.h"
#include "org_preparation/external_keys.h"
#include "text/white_space.h"

namespace quillmark::bundle_transfer {
namespace {

// Returns a copy of the mapped value, or nullopt when no key equals the name exactly.
std::optional<std::string> find_name(const std::map<std::string, std::string>& names,
                                     const std::string& name) {
  const auto it = names.find(name);
  if (it == names.end()) {
    return std::nullopt;
  }
  return it->second;
}

// A key value that is missing or only white space counts as none, so such records are neither
// collected nor indexed by key.
bool has_key_value(const OrgRecord& record) {
  return record.key_value.has_value() && !text::is_blank(*record.key_value);
}

} // namespace

// Each key kind is labelled with its object's API name and its natural key parts. A related
// component names its group only when it has one.
std::string record_key_label(const BundleRecordKey& key) {
  return std::visit(
      Overloaded{
          [](const ClassificationKey& k) {
            return fmt::format("ProductClassification {}", k.code);
          },
          [](const ProductKey& k) { return fmt::format("Product2 {}", k.name); },
          [](const GroupKey& k) {
            return fmt::format("ProductComponentGroup {} of {}", k.group, k.product);
          },
          [](const RelatedComponentKey& k) {
            if (k.group.has_value()) {
              return fmt::format("ProductRelatedComponent {} in group {} of {}", k.child, *k.group,
                                 k.product);
            }
            return fmt::format("ProductRelatedComponent {} of {}", k.child, k.product);
          },
          [](const SellingModelOptionKey& k) {
            return fmt::format("ProductSellingModelOption {} / {}", k.product, k.selling_model);
          },
          [](const PriceBookEntryKey& k) {
            return fmt::format("PricebookEntry {} in {}", k.product, k.price_book);
          },
      },
      key);
}

// The std::map orders steps by BundleObject, then by depth, and each step keeps its records in
// list order. Steps hold references into records, so that vector must outlive the steps and must
// not reallocate meanwhile.
std::vector<TransferStep> group_transfer_steps(const std::vector<TransferRecord>& records) {
  std::map<std::pair<BundleObject, std::uint64_t>, TransferStep> steps;
  for (const TransferRecord& record : records) {
    const BundleObject object = key_object(record.key);
    // try_emplace creates a step only for a new (object, depth) pair, so object and depth are set
    // once.
    auto [it, inserted] = steps.try_emplace({object, record.depth});
    if (inserted) {
      it->second.object = object;
      it->second.depth = record.depth;
    }
    it->second.records.push_back(std::cref(record));
  }
  std::vector<TransferStep> ordered;
  ordered.reserve(steps.size());
  for (auto& [position, step] : steps) {
    ordered.push_back(std::move(step));
  }
  return ordered;
}

std::optional<std::string> resolve_lookup(const LookupTarget& target,
                                          const TransferReferenceData& reference_data) {
  // Each lookup kind searches its own name map. A standard price book lookup ignores the name and
  // returns standard_price_book_id as it stands.
  return std::visit(Overloaded{
                        [&](const RelationshipTypeLookup& lookup) {
                          return find_name(reference_data.relationship_types, lookup.name);
                        },
                        [&](const SellingModelLookup& lookup) {
                          return find_name(reference_data.selling_models, lookup.name);
                        },
                        [&](const PriceBookLookup& lookup) {
                          if (lookup.standard) {
                            return reference_data.standard_price_book_id;
                          }
                          return find_name(reference_data.price_books, lookup.name);
                        },
                    },
                    target);
}

std::optional<UnmetDependency> find_unmet_dependency(const TransferRecord& record,
                                                     const TargetIds& target_ids,
                                                     const TransferReferenceData& reference_data) {
  // Returns at the first unmet need. A referenced record with no target Id is reported before any
  // lookup, so a record missing both reports the reference.
  for (const RecordReference& reference : record.references) {
    if (!target_ids.contains(reference.target)) {
      return UnmetDependency{reference.target};
    }
  }
  for (const ReferenceLookup& lookup : record.lookups) {
    if (!resolve_lookup(lookup.target, reference_data).has_value()) {
      return UnmetDependency{lookup.target};
    }
  }
  return std::nullopt;
}

// A record key reads "<label> was not created". A lookup names the reference data the target
// lacks.
std::string describe_missing_dependency(const UnmetDependency& dependency) {
  if (const auto* key = std::get_if<BundleRecordKey>(&dependency)) {
    return fmt::format("{} was not created", record_key_label(*key));
  }
  return std::visit(
      Overloaded{
          [](const RelationshipTypeLookup& lookup) {
            return fmt::format("no product relationship type named {} in the target", lookup.name);
          },
          [](const SellingModelLookup& lookup) {
            return fmt::format("no product selling model named {} in the target", lookup.name);
          },
          [](const PriceBookLookup& lookup) {
            if (lookup.standard) {
              return std::string("the target has no standard price book");
            }
            return fmt::format("no price book named {} in the target", lookup.name);
          },
      },
      std::get<LookupTarget>(dependency));
}

// Sets make each object's texts distinct and sorted. Objects appear in BundleObject order, and
// only when some record belongs to them.
std::vector<std::pair<BundleObject, std::vector<std::string>>>
collect_key_values_by_object(const std::vector<TransferRecord>& records) {
  std::map<BundleObject, std::set<std::string>> values;
  for (const TransferRecord& record : records) {
    values[key_object(record.key)].insert(first_key_text(record.key));
  }
  std::vector<std::pair<BundleObject, std::vector<std::string>>> result;
  result.reserve(values.size());
  for (auto& [object, texts] : values) {
    result.emplace_back(object, std::vector<std::string>(texts.begin(), texts.end()));
  }
  return result;
}

// Reference and lookup field names share one set, so a name used by both appears once.
std::vector<std::string> reference_fields_of_kind(const std::vector<TransferRecord>& records,
                                                  BundleObject object) {
  std::set<std::string> fields;
  for (const TransferRecord& record : records) {
    if (key_object(record.key) != object) {
      continue;
    }
    for (const RecordReference& reference : record.references) {
      fields.insert(reference.field);
    }
    for (const ReferenceLookup& lookup : record.lookups) {
      fields.insert(lookup.field);
    }
  }
  return {fields.begin(), fields.end()};
}

void add_reference_select_fields(std::vector<std::string>& select,
                                 const std::vector<ReferencePair>& pairs) {
  // The linear search keeps select's order and appends new entries at the end. The pair
  // {ParentProductId, ParentProduct} adds "ParentProductId" and "ParentProduct.Id" unless they are
  // already present.
  const auto append_missing = [&select](std::string text) {
    if (std::find(select.begin(), select.end(), text) == select.end()) {
      select.push_back(std::move(text));
    }
  };
  for (const auto& [field, relationship] : pairs) {
    append_missing(field);
    append_missing(fmt::format("{}.Id", relationship));
  }
}

// Any Id that is not exactly 18 characters, such as a 15-character one, gives no key.
std::optional<std::string> external_key_from_id(std::string_view record_id) {
  if (record_id.size() != 18) {
    return std::nullopt;
  }
  return org_preparation::reverse_text(record_id);
}

// Objects without a key field are skipped. For each source row the set takes both the key value
// the row holds and the value derived from its Id by external_key_from_id.
KeyValuesByObject collect_source_key_values(const TransferSchemas& schemas,
                                            const RecordsByNaturalKey& source_records) {
  KeyValuesByObject values;
  for (const auto& [key, records] : source_records) {
    const BundleObject object = key_object(key);
    if (find_key_field(schemas, bundle_object_api_name(object)) == nullptr) {
      continue;
    }
    std::set<std::string>& object_values = values[object];
    for (const OrgRecord& record : records) {
      if (has_key_value(record)) {
        object_values.insert(*record.key_value);
      }
      if (std::optional<std::string> external_key = external_key_from_id(record.id)) {
        object_values.insert(std::move(*external_key));
      }
    }
  }
  return values;
}

// Only objects with a key field are indexed. Rows without a usable key value are left out. Rows
// sharing one (object, field, value) slot all go into that slot's vector.
TargetKeyIndex index_target_records_by_key(const RecordsByNaturalKey& target_records,
                                           const TransferSchemas& schemas) {
  TargetKeyIndex index;
  for (const auto& [key, records] : target_records) {
    const std::string_view object = bundle_object_api_name(key_object(key));
    const TransferKeyField* key_field = find_key_field(schemas, object);
    if (key_field == nullptr) {
      continue;
    }
    for (const OrgRecord& record : records) {
      if (has_key_value(record)) {
        index[KeyValueSlot{std::string(object), key_field->field, *record.key_value}].push_back(
            record);
      }
    }
  }
  return index;
}

// Merges rows from another read into the index. A row whose Id the slot already holds is skipped,
// so the same row read twice is kept once. Each check scans the slot linearly.
void merge_target_key_index(TargetKeyIndex& index, const RecordsByKeyValue& by_key_value) {
  for (const auto& [slot, records] : by_key_value) {
    std::vector<OrgRecord>& entry = index[slot];
    for (const OrgRecord& record : records) {
      const bool known = std::any_of(entry.begin(), entry.end(),
                                     [&](const OrgRecord& held) { return held.id == record.id; });
      if (!known) {
        entry.push_back(record);
      }
    }
  }
}

} // namespace quillmark::bundle_transfer
