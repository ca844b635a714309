// The reference scanners of decision tables, decision table dataset links and pricing recipes.
#pragma once

#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "dependency/reference_scan.h"

namespace quillmark::dependency {

struct DecisionTableReferences {
  // The source object and the parameters' domain objects that are local custom objects.
  std::set<std::string> custom_objects;
  // "Object.Field__c" for the local custom fields of the parameters and source criteria.
  std::set<std::string> custom_fields;

  friend bool operator==(const DecisionTableReferences&, const DecisionTableReferences&) = default;
};

// Both as written (trimmed); no name rule applied.
struct DatasetLinkReferences {
  std::optional<std::string> decision_table_name;
  std::optional<std::string> source_object;

  friend bool operator==(const DatasetLinkReferences&, const DatasetLinkReferences&) = default;
};

// Both as written (trimmed); no name rule applied.
struct PricingRecipeReferences {
  std::set<std::string> procedure_names;
  std::set<std::string> lookup_table_names;

  friend bool operator==(const PricingRecipeReferences&, const PricingRecipeReferences&) = default;
};

std::expected<DecisionTableReferences, ScanFailure>
scan_decision_table_references(std::string_view label, std::string_view text);

std::expected<DatasetLinkReferences, ScanFailure> scan_decision_table_link(std::string_view label,
                                                                           std::string_view text);

std::expected<PricingRecipeReferences, ScanFailure>
scan_pricing_recipe_references(std::string_view label, std::string_view text);

// Inserts "object.field" when the field name holds no '.', ends "__c" and carries no namespace
// prefix; the object name is not tested.
void add_custom_field_reference(std::set<std::string>& fields, std::string_view object,
                                std::string_view field);

} // namespace quillmark::dependency
