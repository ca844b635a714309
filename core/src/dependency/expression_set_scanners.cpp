// Reading expression set and context definition documents for the components they name.
#include "dependency/expression_set_scanners.h"

#include <optional>
#include <vector>

#include <fmt/format.h>

#include "metadata_types/name_rules.h"
#include "text/white_space.h"

namespace quillmark::dependency {
namespace {

using metadata_types::is_namespaced_custom_name;
using metadata_types::is_namespaced_name;

// Context definitions that ship with the org; they are never deployed.
bool is_standard_context_definition(std::string_view name) {
  // A name with this suffix is left out of every context definition reference either scanner
  // collects.
  return name.ends_with("__stdctx");
}

class ExpressionSetRules final : public ScanRules {
 public:
  // Passed to the base as plain ints; `value` and `keeps_empty` switch on these same numbers.
  enum Wanted : int { ContextDefinition, Name, Type, Value };

  bool is_root(const ElementFrame& element) const override {
    // Definitions and their versions share one set of rules, so both document kinds are scanned
    // alike.
    return element.is("ExpressionSetDefinition") || element.is("ExpressionSetDefinitionVersion");
  }
  std::string root_failure() const override {
    return "root element must be ExpressionSetDefinition or ExpressionSetDefinitionVersion";
  }

  // Parameters sit at different depths in definitions and versions, so they are matched by
  // their parent alone rather than by a path from the root.
  std::optional<int> wanted(const OpenElements& open, const ElementFrame& element) const override {
    // Only a contextDefinitions element that is a direct child of either root counts. The same
    // element nested deeper is ignored.
    if (is_wanted_path(open, element, {"ExpressionSetDefinition", "contextDefinitions"}) ||
        is_wanted_path(open, element, {"ExpressionSetDefinitionVersion", "contextDefinitions"})) {
      return ContextDefinition;
    }
    // `open.back()` is the parent. `open.size() < 2` rejects a "parameters" root, and a child
    // outside the metadata namespace is not read.
    if (open.size() < 2 || !open.back().is("parameters") || !element.in_metadata_namespace) {
      return std::nullopt;
    }
    if (element.local_name == "name") {
      return Name;
    }
    if (element.local_name == "type") {
      return Type;
    }
    if (element.local_name == "value") {
      return Value;
    }
    return std::nullopt;
  }

  // A parameter written <value></value> after a first value is emptied by it.
  bool keeps_empty(int wanted) const override { return wanted != ContextDefinition; }

  // Context definition values are filtered here. Parameter parts are only stored, and judged when
  // their parameters element ends.
  void value(int wanted, std::string value) override {
    if (wanted == ContextDefinition) {
      // Standard ("…__stdctx") and namespaced names are dropped silently, without a warning.
      if (!is_standard_context_definition(value) && !is_namespaced_name(value)) {
        result_.context_definition_names.insert(std::move(value));
      }
      return;
    }
    // A name, type or value with no open parameters frame has nowhere to go and is dropped.
    if (parameters_.empty()) {
      return;
    }
    // Values go to the innermost open parameter. A nested parameters element collects its own
    // name, type and value apart from its parent's.
    Parameter& parameter = parameters_.back();
    (wanted == Name   ? parameter.name
     : wanted == Type ? parameter.type
                      : parameter.value) = std::move(value);
  }

  void element_started(const OpenElements& open, const ElementFrame& element) override {
    // `open.empty()` means the element is the root. Every non-root parameters element, at any
    // depth, gets its own frame.
    if (!open.empty() && element.is("parameters")) {
      parameters_.emplace_back();
    }
  }

  void element_ended(const OpenElements& open, const ElementFrame& element) override {
    // The `parameters_.empty()` test keeps an unmatched end from popping an empty stack.
    if (open.empty() || !element.is("parameters") || parameters_.empty()) {
      return;
    }
    Parameter parameter = std::move(parameters_.back());
    parameters_.pop_back();
    // For example, name "DTName", type "Literal" and value "RateTable" add "RateTable". Type
    // "Variable", a missing value or an empty value adds nothing. Namespaced names are filtered
    // later by the step.
    if ((parameter.name == "DTName" || parameter.name == "LookUpApiName") &&
        parameter.type == "Literal" && parameter.value && !parameter.value->empty()) {
      result_.decision_table_names.insert(std::move(*parameter.value));
    }
  }

  // Moves the result out, so it is meant to be called once, after the scan.
  ExpressionSetReferences finish() { return std::move(result_); }

 private:
  struct Parameter {
    std::optional<std::string> name;
    std::optional<std::string> type;
    std::optional<std::string> value;
  };
  std::vector<Parameter> parameters_;
  ExpressionSetReferences result_;
};

class ContextDefinitionRules final : public SingleRootRules {
 public:
  explicit ContextDefinitionRules(std::string_view label)
      : SingleRootRules("ContextDefinition"), label_(label) {}

  // Text is taken piece by piece: a reference, comment or child element splits a value into
  // pieces that are judged apart.
  void uncaptured_text(const OpenElements& open, std::string_view raw) override {
    // Needs both the element and its parent, since each rule below is keyed by the pair.
    if (open.size() < 2) {
      return;
    }
    const ElementFrame& element = open.back();
    const ElementFrame& parent = open[open.size() - 2];
    if (!element.in_metadata_namespace || !parent.in_metadata_namespace) {
      return;
    }
    // Entity references are decoded before trimming. A piece that is only white space is dropped.
    const std::string decoded = read_xml_text_value(raw);
    const std::string piece(text::trim_white_space(decoded));
    if (piece.empty()) {
      return;
    }
    const std::string_view pair_parent = parent.local_name;
    const std::string_view name = element.local_name;
    if ((pair_parent == "contextDefinitionReferences" && name == "referenceContextDefinition") ||
        (pair_parent == "contextNodeMappings" && name == "mappedContextDefinition")) {
      // A context definition that references or maps itself by its own label is not proposed for
      // itself.
      if (piece != label_ && !is_standard_context_definition(piece) && !is_namespaced_name(piece)) {
        result_.context_definition_names.insert(piece);
      }
    } else if (pair_parent == "contextNodeMappings" && name == "object") {
      // Only names ending "__c" are kept. A name that is_namespaced_custom_name accepts is dropped
      // even with that suffix.
      if (piece.ends_with("__c") && !is_namespaced_custom_name(piece)) {
        result_.mapped_objects.insert(piece);
      }
    } else if (pair_parent == "contextAttrHydrationDetails" && name == "objectName") {
      // When the text comes in several pieces, each piece overwrites the last. Only the final
      // piece counts.
      object_name_ = piece;
    } else if (pair_parent == "contextAttrHydrationDetails" && name == "queryAttribute") {
      query_attribute_ = piece;
    }
  }

  void element_started(const OpenElements& open, const ElementFrame& element) override {
    // Reset at the start so a value from an earlier details block cannot pair with this one's.
    if (!open.empty() && element.is("contextAttrHydrationDetails")) {
      object_name_.reset();
      query_attribute_.reset();
    }
  }

  void element_ended(const OpenElements& open, const ElementFrame& element) override {
    if (open.empty() || !element.is("contextAttrHydrationDetails")) {
      return;
    }
    // Both parts must be present. For example, objectName "Account" and queryAttribute "Tier__c"
    // give "Account.Tier__c"; a queryAttribute not ending "__c" gives nothing.
    if (object_name_ && query_attribute_ && query_attribute_->ends_with("__c") &&
        !is_namespaced_custom_name(*query_attribute_)) {
      result_.field_references.insert(fmt::format("{}.{}", *object_name_, *query_attribute_));
    }
    object_name_.reset();
    query_attribute_.reset();
  }

  ContextDefinitionReferences finish() { return std::move(result_); }

 private:
  // A view of the caller's label. The scan function's `label` outlives these rules, which live
  // only for that call.
  std::string_view label_;
  std::optional<std::string> object_name_;
  std::optional<std::string> query_attribute_;
  ContextDefinitionReferences result_;
};

} // namespace

std::expected<ExpressionSetReferences, ScanFailure>
scan_expression_set_context_refs(std::string_view label, std::string_view text) {
  ExpressionSetRules rules;
  // The rules are local, so every scan starts with empty parameters and results.
  return scan_with_rules(label, text, rules);
}

std::expected<ContextDefinitionReferences, ScanFailure>
scan_context_definition_references(std::string_view label, std::string_view text) {
  ContextDefinitionRules rules(label);
  // The label is both the name reported by the scan and the self-reference this scan drops.
  return scan_with_rules(label, text, rules);
}

} // namespace quillmark::dependency
