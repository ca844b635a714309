// Reference discovery over the rows of one comparison.
#include "dependency/reference_discovery.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "dependency/business_rule_scanners.h"
#include "dependency/custom_field_scanners.h"
#include "dependency/document_reference_scan.h"
#include "dependency/expansion_step_rules.h"
#include "documents/layout_reader.h"
#include "documents/value_set_reader.h"
#include "domain/field_key.h"
#include "merging/expression_set_definition_versions.h"
#include "metadata_types/name_rules.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::dependency {
namespace {

using domain::ChangeKind;
using domain::ComparisonRow;

// At most this many missing names are listed per warning; the rest are counted as "(and N more)".
constexpr std::size_t kMissingNamesShown = 10;

// Object API name → the keys of its new custom field rows, in row order.
using NewFieldsByObject =
    std::map<std::string, std::vector<metadata_types::ComponentKey>, std::less<>>;

// A key is new only when it has a row and that row is an ADD; a missing key is not new.
bool is_new(const ComponentIndex& index, const metadata_types::ComponentKey& key) {
  const auto found = index.find(key);
  return found != index.end() && found->second == ChangeKind::ADD;
}

// The object part of a custom field name, as domain::field_key_from_name splits it.
std::string field_object(std::string_view field_name) {
  return domain::field_key_from_name(field_name).object_api_name;
}

// One pass of discovery: the rows, their index and what has been found so far.
class Discovery {
 public:
  // `rows` is held by reference and must outlive the pass. emplace keeps the first row for a
  // repeated key. New custom fields are grouped by object in row order for the new-field links
  // below.
  Discovery(const std::vector<ComparisonRow>& rows, domain::DependencyWarnings& warnings)
      : rows_(rows), warnings_(warnings) {
    for (const ComparisonRow& row : rows_) {
      index_.emplace(row.key(), row.change);
      if (row.type() == MetadataType::CustomField && row.change == ChangeKind::ADD) {
        new_fields_[field_object(row.name())].push_back(row.key());
      }
    }
  }

  // Every link goes through link_indexed_reference, so an edge needs a row for `from` and a new
  // `to`.
  void link(const metadata_types::ComponentKey& from, const metadata_types::ComponentKey& to) {
    link_indexed_reference(index_, dependencies_, from, to);
  }

  // Tooling edges are filtered by the same rule as any other link, so an edge to an unchanged or
  // missing component is dropped.
  void link_tooling(const domain::DependencyGraph& tooling) {
    for (const auto& [from, targets] : tooling) {
      for (const metadata_types::ComponentKey& to : targets) {
        link(from, to);
      }
    }
  }

  // A new field of an object that the target lacks needs the object.
  void link_new_fields_to_objects(const std::set<std::string>& missing_objects) {
    if (missing_objects.empty()) {
      return;
    }
    for (const ComparisonRow& row : rows_) {
      if (row.type() != MetadataType::CustomField || row.change != ChangeKind::ADD) {
        continue;
      }
      const std::string object = field_object(row.name());
      if (!missing_objects.contains(object)) {
        continue;
      }
      // The edge only lands when the object itself has an ADD row, because link requires a new
      // target.
      if (const auto kind = metadata_types::object_kind_from_api_name(object)) {
        link(row.key(), {*kind, object});
      }
    }
  }

  // A list view, record type, validation rule and the like needs its object, and a new object
  // brings its new fields, which the child may name.
  void link_object_children() {
    // Data-record types have no descriptor to ask, so they are tested first and skipped before
    // type_descriptor is called.
    for (const ComparisonRow& row : rows_) {
      if (row.type().is_data_record() ||
          !std::holds_alternative<metadata_types::ObjectChild>(
              metadata_types::type_descriptor(row.type()).path_template)) {
        continue;
      }
      const auto parts = metadata_types::split_dotted_name(row.name());
      if (!parts) {
        continue;
      }
      const auto kind = metadata_types::object_kind_from_api_name(parts->first);
      if (!kind) {
        continue;
      }
      const metadata_types::ComponentKey object{*kind, std::string(parts->first)};
      // A child of a new object links to every new field of that object as well as to the object,
      // since the child may name those fields.
      if (is_new(index_, object)) {
        link_all(row.key(), new_fields_of(object.name));
      }
      link(row.key(), object);
    }
  }

  void link_layouts() {
    // The cache lives for the whole pass, so every layout row can share what cached_layout_model
    // keeps for a layout.
    documents::LayoutModelCache cache;
    for (const ComparisonRow& row : rows_) {
      if (row.type() == MetadataType::Layout) {
        for (const auto& [object, field] : layout_candidates(cache, row)) {
          // Only local custom fields are linked; a standard or namespaced field has no new row to
          // need.
          if (metadata_types::is_namespaced_custom_name(field) || !field.ends_with("__c")) {
            continue;
          }
          // Layout candidates are joined back into "Object.Field" keys, the form custom field rows
          // use.
          link(row.key(), {MetadataType::CustomField, fmt::format("{}.{}", object, field)});
        }
      }
    }
  }

  void link_permission_set_groups() {
    const auto group_type = metadata_types::metadata_type_from_name("PermissionSetGroup");
    const auto set_type = metadata_types::metadata_type_from_name("PermissionSet");
    if (!group_type || !set_type) {
      return;
    }
    // Pairs are gathered first and linked afterwards; members are not filtered by namespace here,
    // since link drops any member that has no ADD row.
    std::vector<std::pair<metadata_types::ComponentKey, metadata_types::ComponentKey>> pairs;
    for (const ComparisonRow& row : rows_) {
      if (row.type() != *group_type) {
        continue;
      }
      const auto members =
          documents::read_permission_set_group_members(row.name(), row.snapshot.metadata);
      if (!members) {
        warn_unreadable_document(warnings_, "Permission Set Group", row.name());
        continue;
      }
      for (const std::string& member : *members) {
        pairs.emplace_back(row.key(), metadata_types::ComponentKey{*set_type, member});
      }
    }
    for (const auto& [from, to] : pairs) {
      link(from, to);
    }
  }

  // A custom metadata record needs its type object; the pair goes into collected_, which is linked
  // and then checked for missing targets.
  void collect_custom_metadata_records() {
    const auto record_type = metadata_types::metadata_type_from_name("CustomMetadata");
    if (!record_type) {
      return;
    }
    for (const ComparisonRow& row : rows_) {
      if (row.type() != *record_type) {
        continue;
      }
      const auto record =
          read_custom_metadata_record_or_warn(row.name(), row.snapshot.metadata, warnings_);
      if (!record) {
        continue;
      }
      if (const auto kind = metadata_types::object_kind_from_api_name(record->type_name)) {
        collected_.push_back({row.key(), {*kind, record->type_name}});
      }
    }
  }

  void collect_summary_keys() {
    for (const ComparisonRow& row : rows_) {
      if (row.type() != MetadataType::CustomField) {
        continue;
      }
      const auto found = scan_custom_field_summaries(row.name(), row.snapshot.metadata);
      if (!found) {
        warn_unreadable_document(warnings_, "custom field", row.name());
      } else if (found->summary_foreign_key) {
        // The foreign key names a custom field, so it is linked as a CustomField key.
        collected_.push_back({row.key(), {MetadataType::CustomField, *found->summary_foreign_key}});
      }
    }
  }

  void collect_expression_set_definitions() {
    const auto version_type =
        metadata_types::metadata_type_from_name("ExpressionSetDefinitionVersion");
    const auto definition_type = metadata_types::metadata_type_from_name("ExpressionSetDefinition");
    if (!version_type || !definition_type) {
      return;
    }
    // A blocked definition is deployed by its constraint model, not by a version's row.
    std::set<std::string, std::less<>> blocked;
    for (const ComparisonRow& row : rows_) {
      if (row.type() == *definition_type && !row.deployable) {
        blocked.insert(row.name());
      }
    }
    for (const ComparisonRow& row : rows_) {
      if (row.type() != *version_type) {
        continue;
      }
      const auto element = merging::read_expression_set_version_element(row.snapshot.metadata,
                                                                        "expressionSetDefinition");
      if (!element) {
        warn_unreadable_document(warnings_, "Expression Set", row.name());
        continue;
      }
      // A version document that has no expressionSetDefinition element needs nothing and gives no
      // warning.
      if (!*element) {
        continue;
      }
      const std::string& definition = (*element)->text;
      if (metadata_types::is_namespaced_name(definition)) {
        continue;
      }
      // The definition name must be a plain identifier; anything else is warned about with the
      // version as referrer.
      if (!metadata_types::is_plain_identifier(definition)) {
        warn_invalid_member_name(warnings_, "Expression Set Definition", definition,
                                 fmt::format("'{}'", row.name()));
        continue;
      }
      if (!blocked.contains(definition)) {
        collected_.push_back({row.key(), {*definition_type, definition}});
      }
    }
  }

  // Lookup targets go into lookups_, not collected_, because only lookups pull in a new target's
  // new fields in link_collected.
  void collect_lookup_targets() {
    for (const ComparisonRow& row : rows_) {
      if (row.type() != MetadataType::CustomField) {
        continue;
      }
      const auto found = scan_custom_field_lookups(row.name(), row.snapshot.metadata);
      if (!found) {
        warn_unreadable_document(warnings_, "custom field", row.name());
        continue;
      }
      for (const std::string& target : found->reference_targets) {
        if (const auto kind = metadata_types::object_kind_from_api_name(target)) {
          lookups_.push_back({row.key(), {*kind, target}});
        }
      }
    }
  }

  // A dataset link's source object is treated like a lookup target; a link without one needs
  // nothing.
  void collect_dataset_link_objects() {
    const auto link_type = metadata_types::metadata_type_from_name("DecisionTableDatasetLink");
    if (!link_type) {
      return;
    }
    for (const ComparisonRow& row : rows_) {
      if (row.type() != *link_type) {
        continue;
      }
      const auto found = scan_decision_table_link(row.name(), row.snapshot.metadata);
      if (!found) {
        warn_unreadable_document(warnings_, "Decision Table Dataset Link", row.name());
        continue;
      }
      if (!found->source_object) {
        continue;
      }
      if (const auto kind = metadata_types::object_kind_from_api_name(*found->source_object)) {
        lookups_.push_back({row.key(), {*kind, *found->source_object}});
      }
    }
  }

  // A lookup to a new object also needs the object's new fields, except the object's own
  // fields: a self-lookup must not pull in its siblings.
  void link_collected() {
    // The lookups are appended to collected_ so they are linked here and later checked by
    // warn_missing_references, which must run after this step.
    collected_.insert(collected_.end(), lookups_.begin(), lookups_.end());
    for (const ReferencePair& pair : collected_) {
      link(pair.from, pair.to);
    }
    for (const ReferencePair& pair : lookups_) {
      if (!is_new(index_, pair.to)) {
        continue;
      }
      // A field looking up its own object, such as Account.Parent__c to a new Account, skips the
      // new-field links so its siblings are not pulled in.
      if (pair.from.type == MetadataType::CustomField &&
          field_object(pair.from.name) == pair.to.name) {
        continue;
      }
      for (const metadata_types::ComponentKey& field : new_fields_of(pair.to.name)) {
        if (field != pair.from) {
          link(pair.from, field);
        }
      }
    }
  }

  // Unlike a reference by name, a document reference also needs a changed component that the
  // target already holds.
  void link_document_references() {
    // The scanned pairs are kept for warn_missing_references.
    scanned_ = scan_document_references(rows_, warnings_);
    std::set<metadata_types::ComponentKey> deployable_changes;
    for (const ComparisonRow& row : rows_) {
      // A permissions-only row, an unchanged row or one that cannot be deployed is not a change a
      // reference needs.
      if (row.deployable && row.change != ChangeKind::NO_CHANGE &&
          row.scope != domain::DeployScope::PERMISSIONS_ONLY) {
        deployable_changes.insert(row.key());
      }
    }
    for (const ReferencePair& pair : scanned_) {
      // These edges bypass link: the target may already exist in the target org as long as it is a
      // deployable change, while `from` still needs a row.
      if (pair.from != pair.to && index_.contains(pair.from) &&
          deployable_changes.contains(pair.to)) {
        dependencies_[pair.from].insert(pair.to);
      }
    }
  }

  void warn_missing_references() {
    std::map<metadata_types::ComponentKey, std::set<std::string>> missing;
    // A reference is reported unless its source row is unchanged, its target has a row, or the
    // target is namespaced; a source with no row at all is still reported.
    const auto note = [&](const ReferencePair& pair) {
      const auto from = index_.find(pair.from);
      if ((from != index_.end() && from->second == ChangeKind::NO_CHANGE) ||
          index_.contains(pair.to) || is_namespaced_reference(pair.to)) {
        return;
      }
      missing[pair.from].insert(
          fmt::format("{} {}", metadata_types::metadata_type_name(pair.to.type), pair.to.name));
    };
    std::for_each(collected_.begin(), collected_.end(), note);
    std::for_each(scanned_.begin(), scanned_.end(), note);
    // One warning per source in key order, its texts sorted and free of repeats by the std::set.
    for (const auto& [from, texts] : missing) {
      domain::push_dependency_warning(warnings_, missing_references_text(from, texts));
    }
  }

  // Moves the graph out, so the pass is finished after this call.
  domain::DependencyGraph take_dependencies() { return std::move(dependencies_); }

 private:
  const std::vector<metadata_types::ComponentKey>& new_fields_of(std::string_view object) const {
    // A static empty vector keeps the returned reference valid for an object without new fields.
    static const std::vector<metadata_types::ComponentKey> none;
    const auto found = new_fields_.find(object);
    return found == new_fields_.end() ? none : found->second;
  }

  void link_all(const metadata_types::ComponentKey& from,
                const std::vector<metadata_types::ComponentKey>& targets) {
    for (const metadata_types::ComponentKey& to : targets) {
      link(from, to);
    }
  }

  // (object, field) pairs a layout row places: a field item names its one field without the
  // document being read; a whole layout names its fields and its related lists' fields; a
  // related-list item names the fields of that list.
  static std::vector<std::pair<std::string, std::string>>
  layout_candidates(documents::LayoutModelCache& cache, const ComparisonRow& row) {
    // A row is either a whole layout or one of its items; for an item the layout name comes from
    // the parsed item key.
    const auto item = metadata_types::parse_layout_item_key(row.name());
    const std::string& layout = item ? item->layout_name : row.name();
    const std::size_t dash = layout.find('-');
    if (dash == std::string::npos) {
      return {};
    }
    const std::string object = layout.substr(0, dash);
    // A field item names its field directly, so its document is never read.
    if (item && item->kind == metadata_types::LayoutItemKind::Field) {
      return {{object, item->item_name}};
    }
    const auto& model =
        documents::cached_layout_model(cache, layout, row.snapshot.metadata, row.snapshot.path);
    if (!model) {
      return {};
    }
    std::vector<std::pair<std::string, std::string>> candidates;
    if (!item) {
      for (const auto& section : model->sections) {
        for (const auto& column : section.columns) {
          for (const auto& placed : column) {
            if (const auto* field = std::get_if<documents::LayoutFieldItem>(&placed)) {
              candidates.emplace_back(object, field->field);
            }
          }
        }
      }
      for (const auto& list : model->related_lists) {
        add_related_list_candidates(candidates, list);
      }
      return candidates;
    }
    // A related-list item matches its list by exact name; with no match it gives no candidates.
    const auto list = std::find_if(model->related_lists.begin(), model->related_lists.end(),
                                   [&](const documents::LayoutRelatedList& each) {
                                     return each.related_list == item->item_name;
                                   });
    if (list != model->related_lists.end()) {
      add_related_list_candidates(candidates, *list);
    }
    return candidates;
  }

  // A related list "Child.Lookup__c" shows the child object's records: its lookup field, its
  // columns and its sort field are fields of the child.
  static void add_related_list_candidates(std::vector<std::pair<std::string, std::string>>& out,
                                          const documents::LayoutRelatedList& list) {
    // A related list without '.' has no child object and gives nothing.
    const auto parts = metadata_types::split_dotted_name(list.related_list);
    if (!parts) {
      return;
    }
    std::vector<std::string> names;
    is_listed_custom_name(names, parts->second);
    for (const std::string& field : list.fields) {
      is_listed_custom_name(names, field);
    }
    if (list.sort_field) {
      is_listed_custom_name(names, *list.sort_field);
    }
    for (std::string& name : names) {
      out.emplace_back(std::string(parts->first), std::move(name));
    }
  }

  // A custom field key is "Object.Field", so its namespace is judged by is_namespaced_member; any
  // other key by is_namespaced_name.
  static bool is_namespaced_reference(const metadata_types::ComponentKey& key) {
    if (key.type == MetadataType::CustomField) {
      return metadata_types::is_namespaced_member(key.name);
    }
    return metadata_types::is_namespaced_name(key.name);
  }

  static std::string missing_references_text(const metadata_types::ComponentKey& from,
                                             const std::set<std::string>& texts) {
    // Data-record types have no descriptor, so their type name stands in for the singular label.
    const std::string_view label = from.type.is_data_record()
                                       ? metadata_types::metadata_type_name(from.type)
                                       : metadata_types::type_descriptor(from.type).singular_label;
    std::vector<std::string_view> shown;
    for (const std::string& text : texts) {
      if (shown.size() == kMissingNamesShown) {
        break;
      }
      shown.push_back(text);
    }
    // With 12 missing names, the first 10 in set order are listed and " (and 2 more)" follows.
    const std::string more = texts.size() > kMissingNamesShown
                                 ? fmt::format(" (and {} more)", texts.size() - kMissingNamesShown)
                                 : std::string();
    return fmt::format(
        "{} '{}' references components that have no row in this comparison and were not "
        "followed: {}{}.",
        label, from.name, fmt::join(shown, ", "), more);
  }

  const std::vector<ComparisonRow>& rows_;
  domain::DependencyWarnings& warnings_;
  ComponentIndex index_;
  NewFieldsByObject new_fields_;
  domain::DependencyGraph dependencies_;
  std::vector<ReferencePair> collected_;
  std::vector<ReferencePair> lookups_;
  std::vector<ReferencePair> scanned_;
};

} // namespace

// The edge is added only when `from` and `to` differ, `from` has a row and `to` is an ADD row.
void link_indexed_reference(const ComponentIndex& index, domain::DependencyGraph& dependencies,
                            const metadata_types::ComponentKey& from,
                            const metadata_types::ComponentKey& to) {
  if (from == to || !index.contains(from) || !is_new(index, to)) {
    return;
  }
  dependencies[from].insert(to);
}

DiscoveredReferences discover_document_references(
    const std::vector<ComparisonRow>& rows, const domain::DependencyDiscovery::Found* discovery,
    const std::set<std::string>& missing_objects, domain::DependencyWarnings& warnings) {
  // The steps run in a fixed order: every collect step must come before link_collected, and both
  // link_collected and link_document_references must come before warn_missing_references, which
  // reads collected_ and scanned_.
  Discovery pass(rows, warnings);
  if (discovery != nullptr) {
    pass.link_tooling(discovery->dependencies);
  }
  pass.link_new_fields_to_objects(missing_objects);
  pass.link_object_children();
  pass.link_layouts();
  pass.link_permission_set_groups();
  pass.collect_custom_metadata_records();
  pass.collect_summary_keys();
  pass.collect_expression_set_definitions();
  pass.collect_lookup_targets();
  pass.collect_dataset_link_objects();
  pass.link_collected();
  pass.link_document_references();
  pass.warn_missing_references();
  // Unresolved dependencies come from the tooling discovery unchanged, or are empty when there was
  // none.
  return {pass.take_dependencies(),
          discovery != nullptr ? discovery->unresolved : domain::UnresolvedDependencies{}};
}

} // namespace quillmark::dependency
