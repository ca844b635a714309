// The reference scanners of expression sets (definitions and versions) and context definitions.
#pragma once

#include <expected>
#include <set>
#include <string>
#include <string_view>

#include "dependency/reference_scan.h"

namespace quillmark::dependency {

struct ExpressionSetReferences {
  // Values of "DTName" and "LookUpApiName" literal parameters, at any depth.
  std::set<std::string> decision_table_names;
  // contextDefinitions directly under the root, standard and namespaced ones left out.
  std::set<std::string> context_definition_names;

  friend bool operator==(const ExpressionSetReferences&, const ExpressionSetReferences&) = default;
};

struct ContextDefinitionReferences {
  // "Object.Field__c" from attribute hydration details.
  std::set<std::string> field_references;
  // Local custom objects of node mappings.
  std::set<std::string> mapped_objects;
  // Other context definitions referenced or mapped; never the scanned one itself.
  std::set<std::string> context_definition_names;

  friend bool operator==(const ContextDefinitionReferences&,
                         const ContextDefinitionReferences&) = default;
};

std::expected<ExpressionSetReferences, ScanFailure>
scan_expression_set_context_refs(std::string_view label, std::string_view text);

// `label` is the context definition's own name: a reference to it is dropped.
std::expected<ContextDefinitionReferences, ScanFailure>
scan_context_definition_references(std::string_view label, std::string_view text);

} // namespace quillmark::dependency
