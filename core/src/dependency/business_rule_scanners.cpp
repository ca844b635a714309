// Reading decision table, dataset link and pricing recipe documents for the components they name.
#include "dependency/business_rule_scanners.h"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "metadata_types/name_rules.h"

namespace quillmark::dependency {
namespace {

using metadata_types::is_namespaced_custom_name;

// Collects a decision table's references in one pass: wanted() maps element paths to kinds,
// value() stores each text, and element_started/element_ended bracket every parameters block so
// its domainObject and fieldName pair up; finish() then turns the names into custom objects and
// "Object.Field__c" entries.
class DecisionTableRules final : public SingleRootRules {
 public:
  DecisionTableRules() : SingleRootRules("DecisionTable") {}

  // The kinds wanted() returns and value() receives back; the scan hands them over as plain ints.
  enum Wanted : int { SourceObject, DomainObject, FieldName, SourceFieldName };

  std::optional<int> wanted(const OpenElements& open, const ElementFrame& element) const override {
    if (is_wanted_path(open, element, {"DecisionTable", "sourceObject"})) {
      return SourceObject;
    }
    if (is_wanted_path(open, element,
                       {"DecisionTable", "decisionTableParameters", "domainObject"})) {
      return DomainObject;
    }
    if (is_wanted_path(open, element, {"DecisionTable", "decisionTableParameters", "fieldName"})) {
      return FieldName;
    }
    if (is_wanted_path(open, element,
                       {"DecisionTable", "decisionTableSourceCriterias", "sourceFieldName"})) {
      return SourceFieldName;
    }
    return std::nullopt;
  }

  // A repeated sourceObject, domainObject or fieldName replaces the earlier one, while every
  // sourceFieldName is kept, duplicates included; any kind not listed lands in
  // source_field_names_.
  void value(int wanted, std::string value) override {
    switch (wanted) {
    case SourceObject:
      source_object_ = std::move(value);
      break;
    case DomainObject:
      domain_object_ = std::move(value);
      break;
    case FieldName:
      field_name_ = std::move(value);
      break;
    default:
      source_field_names_.push_back(std::move(value));
      break;
    }
  }

  // Clearing at the start keeps one parameters block's values out of the next; the size test
  // limits this to parameters elements met while exactly one element is open.
  void element_started(const OpenElements& open, const ElementFrame& element) override {
    if (open.size() == 1 && element.is("decisionTableParameters")) {
      domain_object_.reset();
      field_name_.reset();
    }
  }

  void element_ended(const OpenElements& open, const ElementFrame& element) override {
    if (open.size() != 1 || !element.is("decisionTableParameters")) {
      return;
    }
    // The domain object counts even when the block has no field name.
    if (domain_object_) {
      parameter_objects_.insert(*domain_object_);
    }
    // A field with no domain object is kept with an empty owner that finish() fills from the
    // source object: fieldName Score__c, no domainObject and sourceObject Loan__c give
    // "Loan__c.Score__c".
    if (field_name_) {
      pairs_.emplace_back(std::move(domain_object_), std::move(*field_name_));
    }
    // Moving out of domain_object_ leaves it engaged, so these resets are what make the next block
    // start empty.
    domain_object_.reset();
    field_name_.reset();
  }

  // Pairing waits for the end: a source object written after the parameters still counts.
  DecisionTableReferences finish() {
    DecisionTableReferences result;
    // Only names ending "__c" without a namespace prefix count: "Loan__c" is added, "Account" is
    // not.
    const auto add_object = [&](const std::string& object) {
      if (object.ends_with("__c") && !is_namespaced_custom_name(object)) {
        result.custom_objects.insert(object);
      }
    };
    if (source_object_) {
      add_object(*source_object_);
    }
    for (const std::string& object : parameter_objects_) {
      add_object(object);
    }
    for (const auto& [object, field] : pairs_) {
      // A pair without its own domain object falls back to the source object; with neither, the
      // pair is dropped.
      const std::optional<std::string>& owner = object ? object : source_object_;
      if (owner) {
        add_custom_field_reference(result.custom_fields, *owner, field);
      }
    }
    // Source criteria fields have no owner of their own, so without a source object all of them
    // are dropped.
    if (source_object_) {
      for (const std::string& field : source_field_names_) {
        add_custom_field_reference(result.custom_fields, *source_object_, field);
      }
    }
    return result;
  }

 private:
  std::optional<std::string> source_object_;
  std::optional<std::string> domain_object_;
  std::optional<std::string> field_name_;
  // Optional domain object and field name of each parameters block that had a field name, in
  // document order.
  std::vector<std::pair<std::optional<std::string>, std::string>> pairs_;
  std::set<std::string> parameter_objects_;
  std::vector<std::string> source_field_names_;
};

// Reads the table name and source object of a dataset link; a second occurrence of either replaces
// the first.
class DatasetLinkRules final : public SingleRootRules {
 public:
  DatasetLinkRules() : SingleRootRules("DecisionTableDatasetLink") {}

  enum Wanted : int { DecisionTableName, SourceObject };

  std::optional<int> wanted(const OpenElements& open, const ElementFrame& element) const override {
    if (is_wanted_path(open, element, {"DecisionTableDatasetLink", "decisionTableName"})) {
      return DecisionTableName;
    }
    if (is_wanted_path(open, element, {"DecisionTableDatasetLink", "sourceObject"})) {
      return SourceObject;
    }
    return std::nullopt;
  }

  // Only two kinds exist, so anything other than DecisionTableName is stored as the source object.
  void value(int wanted, std::string value) override {
    (wanted == DecisionTableName ? result_.decision_table_name : result_.source_object) =
        std::move(value);
  }

  // Moves the result out, so a rules object yields its references once.
  DatasetLinkReferences finish() { return std::move(result_); }

 private:
  DatasetLinkReferences result_;
};

// Gathers the procedure and lookup table names of a pricing recipe; the sets drop repeated names.
class PricingRecipeRules final : public SingleRootRules {
 public:
  PricingRecipeRules() : SingleRootRules("PricingRecipe") {}

  enum Wanted : int { Procedure, LookupTable };

  std::optional<int> wanted(const OpenElements& open, const ElementFrame& element) const override {
    if (is_wanted_path(open, element, {"PricingRecipe", "defaultPricingProcedureDeveloperName"})) {
      return Procedure;
    }
    if (is_wanted_path(
            open, element,
            {"PricingRecipe", "pricingRecipeTableMapping", "lookupTableDeveloperName"})) {
      return LookupTable;
    }
    return std::nullopt;
  }

  void value(int wanted, std::string value) override {
    (wanted == Procedure ? result_.procedure_names : result_.lookup_table_names)
        .insert(std::move(value));
  }

  PricingRecipeReferences finish() { return std::move(result_); }

 private:
  PricingRecipeReferences result_;
};

} // namespace

// "Score__c" on "Loan__c" gives "Loan__c.Score__c"; "Account.Score__c" is refused for its dot and
// "Name" for lacking the suffix.
void add_custom_field_reference(std::set<std::string>& fields, std::string_view object,
                                std::string_view field) {
  if (field.find('.') == std::string_view::npos && field.ends_with("__c") &&
      !is_namespaced_custom_name(field)) {
    fields.insert(fmt::format("{}.{}", object, field));
  }
}

std::expected<DecisionTableReferences, ScanFailure>
scan_decision_table_references(std::string_view label, std::string_view text) {
  // A fresh rules object per call carries no state between documents; scan_with_rules drives it
  // over the text and returns its references or the scan failure.
  DecisionTableRules rules;
  return scan_with_rules(label, text, rules);
}

std::expected<DatasetLinkReferences, ScanFailure> scan_decision_table_link(std::string_view label,
                                                                           std::string_view text) {
  DatasetLinkRules rules;
  return scan_with_rules(label, text, rules);
}

std::expected<PricingRecipeReferences, ScanFailure>
scan_pricing_recipe_references(std::string_view label, std::string_view text) {
  PricingRecipeRules rules;
  return scan_with_rules(label, text, rules);
}

} // namespace quillmark::dependency
