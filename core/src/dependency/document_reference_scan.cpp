// Reading every row's document for the components it names.
#include "dependency/document_reference_scan.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "dependency/business_rule_scanners.h"
#include "dependency/custom_field_scanners.h"
#include "dependency/expansion_step_rules.h"
#include "dependency/expression_set_scanners.h"
#include "documents/value_set_reader.h"
#include "metadata_types/name_rules.h"
#include "metadata_types/type_catalogue.h"
#include "revenue_documents/product_bundle_document.h"

namespace quillmark::dependency {
namespace {

using domain::ComparisonRow;

// The reader refuses a record name that is not "Type.Record" before it reads the document.
bool refuses_record_name(const documents::MetadataDocumentError& error) {
  // Only an Invalid error whose detail carries this phrase counts; any other error kind or wording
  // is reported as an unreadable document instead.
  const auto* invalid = std::get_if<documents::MetadataDocumentError::Invalid>(&error.error);
  return invalid != nullptr && invalid->detail.find("must be Type.Record") != std::string::npos;
}

// A name that a retrieval can ask for and that no managed package owns.
bool is_followable_name(std::string_view name) {
  // A namespaced name belongs to a managed package, so it is dropped even when it is a valid
  // member name.
  return !metadata_types::is_namespaced_name(name) && is_valid_member_name(name);
}

// The pairs of one scan, with the warnings they share.
class PairCollector {
 public:
  // The collector keeps references to the rows and the warnings, so both must outlive it;
  // scan_document_references keeps them alive for the whole scan.
  PairCollector(const std::vector<ComparisonRow>& rows, domain::DependencyWarnings& warnings)
      : rows_(rows), warnings_(warnings) {}

  // Runs `read` over every row of one of `types`, in row order; a failed read is reported
  // with the document label and the row names nothing.
  template <typename Read>
  void each_row(std::initializer_list<std::optional<MetadataType>> types, std::string_view document,
                Read read) {
    // Rows are visited in their given order, which is why pairs come out in row order within each
    // scan step.
    for (const ComparisonRow& row : rows_) {
      if (!is_one_of(row.type(), types)) {
        continue;
      }
      // Every callback returns false before adding any pair, so an unreadable document adds only
      // the warning.
      if (!read(row)) {
        warn_unreadable_document(warnings_, document, row.name());
      }
    }
  }

  // The pair runs from the row's key to the named component; duplicate pairs and pairs back to the
  // row itself are kept here.
  void add(const ComparisonRow& row, MetadataType type, std::string_view name) {
    pairs_.push_back({row.key(), {type, std::string(name)}});
  }

  // (CustomObject, CustomMetadataType or PlatformEvent by the name's suffix); nothing for a
  // standard object or a managed package's object.
  void add_object(const ComparisonRow& row, std::string_view object) {
    if (const auto kind = metadata_types::object_kind_from_api_name(object)) {
      add(row, *kind, object);
    }
  }

  // Each name that a retrieval can ask for and that no managed package owns.
  void add_followable(const ComparisonRow& row, MetadataType type,
                      const std::set<std::string>& names) {
    // The names come from a std::set, so their pairs are added in sorted order.
    for (const std::string& name : names) {
      if (is_followable_name(name)) {
        add(row, type, name);
      }
    }
  }

  // Field names are added as given, without the followable check that add_followable applies.
  void add_fields(const ComparisonRow& row, const std::set<std::string>& fields) {
    for (const std::string& field : fields) {
      add(row, MetadataType::CustomField, field);
    }
  }

  // Exposed for the scans that push their own warnings or walk the rows themselves, such as custom
  // metadata records and product bundles.
  domain::DependencyWarnings& warnings() { return warnings_; }
  const std::vector<ComparisonRow>& rows() const { return rows_; }
  // Moves the pairs out, so it is called once, at the end of a scan.
  std::vector<ReferencePair> take() { return std::move(pairs_); }

 private:
  // An empty optional never matches, so a type missing from the catalogue selects no rows.
  static bool is_one_of(MetadataType type,
                        std::initializer_list<std::optional<MetadataType>> types) {
    for (const auto& candidate : types) {
      if (candidate && *candidate == type) {
        return true;
      }
    }
    return false;
  }

  const std::vector<ComparisonRow>& rows_;
  domain::DependencyWarnings& warnings_;
  std::vector<ReferencePair> pairs_;
};

// The catalogue's generic types that documents name, looked up once per scan.
struct ReferencedTypes {
  // Each member is an empty optional when the catalogue lacks that type, and the scans that need
  // it return early.
  std::optional<MetadataType> context_definition =
      metadata_types::metadata_type_from_name("ContextDefinition");
  std::optional<MetadataType> global_value_set =
      metadata_types::metadata_type_from_name("GlobalValueSet");
  std::optional<MetadataType> decision_table =
      metadata_types::metadata_type_from_name("DecisionTable");
  std::optional<MetadataType> custom_metadata =
      metadata_types::metadata_type_from_name("CustomMetadata");
  std::optional<MetadataType> expression_set_definition =
      metadata_types::metadata_type_from_name("ExpressionSetDefinition");
  std::optional<MetadataType> expression_set_version =
      metadata_types::metadata_type_from_name("ExpressionSetDefinitionVersion");
  std::optional<MetadataType> pricing_recipe =
      metadata_types::metadata_type_from_name("PricingRecipe");
  std::optional<MetadataType> dataset_link =
      metadata_types::metadata_type_from_name("DecisionTableDatasetLink");
};

// The named context definitions are added without the followable check, so namespaced names are
// kept.
void scan_context_definitions(PairCollector& collector, const ReferencedTypes& types) {
  if (!types.context_definition) {
    return;
  }
  collector.each_row(
      {types.context_definition}, "Context Definition", [&](const ComparisonRow& row) {
        const auto found = scan_context_definition_references(row.name(), row.snapshot.metadata);
        if (!found) {
          return false;
        }
        collector.add_fields(row, found->field_references);
        for (const std::string& object : found->mapped_objects) {
          collector.add_object(row, object);
        }
        for (const std::string& name : found->context_definition_names) {
          collector.add(row, *types.context_definition, name);
        }
        return true;
      });
}

// The outer result carries a read failure; the inner optional is empty for a field that names no
// global value set, which still counts as read.
void scan_global_value_sets(PairCollector& collector, const ReferencedTypes& types) {
  if (!types.global_value_set) {
    return;
  }
  collector.each_row({MetadataType::CustomField}, "custom field", [&](const ComparisonRow& row) {
    const auto value_set = documents::read_field_value_set_name(row.name(), row.snapshot.metadata);
    if (!value_set) {
      return false;
    }
    if (*value_set && is_followable_name(**value_set)) {
      collector.add(row, *types.global_value_set, **value_set);
    }
    return true;
  });
}

// Decision tables give fields as given and objects by kind; objects with no kind are dropped.
void scan_decision_tables(PairCollector& collector, const ReferencedTypes& types) {
  if (!types.decision_table) {
    return;
  }
  collector.each_row({types.decision_table}, "Decision Table", [&](const ComparisonRow& row) {
    const auto found = scan_decision_table_references(row.name(), row.snapshot.metadata);
    if (!found) {
      return false;
    }
    collector.add_fields(row, found->custom_fields);
    for (const std::string& object : found->custom_objects) {
      collector.add_object(row, object);
    }
    return true;
  });
}

// CustomField is a fixed enumerator, so unlike the catalogue-driven scans this one needs no lookup
// and always runs.
void scan_lookup_filters(PairCollector& collector) {
  collector.each_row({MetadataType::CustomField}, "custom field", [&](const ComparisonRow& row) {
    const auto found = scan_custom_field_lookups(row.name(), row.snapshot.metadata);
    if (!found) {
      return false;
    }
    collector.add_fields(row, found->filter_fields);
    return true;
  });
}

// A summary adds its summarized field, when it has one, and each filter field.
void scan_summaries(PairCollector& collector) {
  collector.each_row({MetadataType::CustomField}, "custom field", [&](const ComparisonRow& row) {
    const auto found = scan_custom_field_summaries(row.name(), row.snapshot.metadata);
    if (!found) {
      return false;
    }
    if (found->summarized_field) {
      collector.add(row, MetadataType::CustomField, *found->summarized_field);
    }
    collector.add_fields(row, found->filter_fields);
    return true;
  });
}

// This scan walks rows() itself instead of each_row so that a bad record name gets its own warning
// text rather than the generic unreadable one.
void scan_custom_metadata_records(PairCollector& collector, const ReferencedTypes& types) {
  if (!types.custom_metadata) {
    return;
  }
  for (const ComparisonRow& row : collector.rows()) {
    if (row.type() != *types.custom_metadata) {
      continue;
    }
    // The reader reports its own failures, with a text of its own for a bad record name.
    if (const auto record = read_custom_metadata_record_or_warn(row.name(), row.snapshot.metadata,
                                                                collector.warnings())) {
      // A failed read was already warned about and adds nothing.
      collector.add_fields(row, record->fields);
    }
  }
}

void scan_expression_sets(PairCollector& collector, const ReferencedTypes& types) {
  // Both target types must be known, and at least one of the two expression set types; an unknown
  // one is an empty optional that each_row never matches.
  if (!types.decision_table || !types.context_definition ||
      (!types.expression_set_definition && !types.expression_set_version)) {
    return;
  }
  collector.each_row(
      {types.expression_set_definition, types.expression_set_version}, "Expression Set",
      [&](const ComparisonRow& row) {
        const auto found = scan_expression_set_context_refs(row.name(), row.snapshot.metadata);
        if (!found) {
          return false;
        }
        collector.add_followable(row, *types.decision_table, found->decision_table_names);
        for (const std::string& context : found->context_definition_names) {
          // Context definitions here only need a valid member name, so namespaced ones are kept,
          // while decision table names must also be followable.
          if (is_valid_member_name(context)) {
            collector.add(row, *types.context_definition, context);
          }
        }
        return true;
      });
}

void scan_pricing_recipes(PairCollector& collector, const ReferencedTypes& types) {
  // Procedures become expression set definitions and lookup tables become decision tables, both
  // filtered by is_followable_name.
  if (!types.pricing_recipe || !types.expression_set_definition || !types.decision_table) {
    return;
  }
  collector.each_row({types.pricing_recipe}, "Pricing Recipe", [&](const ComparisonRow& row) {
    const auto found = scan_pricing_recipe_references(row.name(), row.snapshot.metadata);
    if (!found) {
      return false;
    }
    collector.add_followable(row, *types.expression_set_definition, found->procedure_names);
    collector.add_followable(row, *types.decision_table, found->lookup_table_names);
    return true;
  });
}

void scan_dataset_links(PairCollector& collector, const ReferencedTypes& types) {
  if (!types.dataset_link || !types.decision_table) {
    return;
  }
  collector.each_row(
      {types.dataset_link}, "Decision Table Dataset Link", [&](const ComparisonRow& row) {
        const auto found = scan_decision_table_link(row.name(), row.snapshot.metadata);
        if (!found) {
          return false;
        }
        // A link with no table name, or one that is not followable, adds nothing but still counts
        // as read.
        if (found->decision_table_name && is_followable_name(*found->decision_table_name)) {
          collector.add(row, *types.decision_table, *found->decision_table_name);
        }
        return true;
      });
}

void scan_product_bundles(PairCollector& collector) {
  // The bundles present in this comparison decide, for each child bundle, between a pair and a
  // warning; the transparent comparator allows lookup without building a new key.
  std::set<std::string, std::less<>> bundle_names;
  for (const ComparisonRow& row : collector.rows()) {
    if (row.type() == MetadataType::ProductBundle) {
      bundle_names.insert(row.name());
    }
  }
  collector.each_row(
      {MetadataType::ProductBundle}, "Product Bundle", [&](const ComparisonRow& row) {
        const auto document =
            revenue_documents::read_product_bundle_document(row.snapshot.metadata);
        if (!document) {
          return false;
        }
        for (const auto& child : document->child_products) {
          // Children that are not bundles, and a bundle listing itself, are skipped, so no
          // self-pair comes from this scan.
          if (!child.bundle || child.name == row.name()) {
            continue;
          }
          if (bundle_names.contains(child.name)) {
            collector.add(row, MetadataType::ProductBundle, child.name);
          } else {
            // push_dependency_warning drops a repeat of the same text, so one missing child met
            // twice under the same parent warns once.
            domain::push_dependency_warning(
                collector.warnings(),
                fmt::format(
                    "Product bundle {} contains bundle {}, which is not in this comparison.",
                    row.name(), child.name));
          }
        }
        return true;
      });
}

} // namespace

// The steps run in this fixed order, which is the section order of the returned pairs and the
// order their warnings are appended in.
std::vector<ReferencePair> scan_document_references(const std::vector<ComparisonRow>& rows,
                                                    domain::DependencyWarnings& warnings) {
  // The catalogue lookups happen once per call and are shared by every step.
  const ReferencedTypes types;
  PairCollector collector(rows, warnings);
  scan_context_definitions(collector, types);
  scan_global_value_sets(collector, types);
  scan_decision_tables(collector, types);
  scan_lookup_filters(collector);
  scan_summaries(collector);
  scan_custom_metadata_records(collector, types);
  scan_expression_sets(collector, types);
  scan_pricing_recipes(collector, types);
  scan_dataset_links(collector, types);
  scan_product_bundles(collector);
  return collector.take();
}

domain::ReferenceOrigins scan_retrieved_documents(const std::vector<ComparisonRow>& rows,
                                                  domain::DependencyWarnings& warnings) {
  std::map<metadata_types::ComponentKey, const ComparisonRow*> by_key;
  for (const ComparisonRow& row : rows) {
    // emplace keeps the first row for a key, so if two rows share a key the earlier one is used.
    by_key.emplace(row.key(), &row);
  }
  domain::ReferenceOrigins origins;
  for (ReferencePair& pair : scan_document_references(rows, warnings)) {
    const auto referenced = by_key.find(pair.to);
    // Pairs naming a component with no row are skipped; it is the referenced row, not the naming
    // one, whose state is checked below.
    if (referenced == by_key.end()) {
      continue;
    }
    const ComparisonRow& row = *referenced->second;
    const bool travels_without_metadata =
        row.scope == domain::DeployScope::PERMISSIONS_ONLY || !row.deployable;
    // try_emplace keeps the first origin per target, so the earliest section wins: if a context
    // definition and a decision table both name one changed, non-deployable field, the context
    // definition row is its origin.
    if (row.change != domain::ChangeKind::NO_CHANGE && travels_without_metadata) {
      origins.try_emplace(std::move(pair.to), std::move(pair.from));
    }
  }
  return origins;
}

// The error is both reported and returned, so a caller can skip the record without warning again.
std::expected<documents::CustomMetadataRecordFields, documents::MetadataDocumentError>
read_custom_metadata_record_or_warn(std::string_view name, std::string_view text,
                                    domain::DependencyWarnings& warnings) {
  auto record = documents::read_custom_metadata_record_fields(name, text);
  if (!record) {
    // A refused name gets the dedicated message; any other failure gets the generic unreadable
    // text with the "Custom Metadata record" label.
    if (refuses_record_name(record.error())) {
      domain::push_dependency_warning(warnings,
                                      fmt::format("Custom Metadata record name '{}' is not of "
                                                  "the form Type.Record; its dependencies were "
                                                  "not followed.",
                                                  name));
    } else {
      warn_unreadable_document(warnings, "Custom Metadata record", name);
    }
  }
  return record;
}

} // namespace quillmark::dependency
