// Cutting field references and object mappings out of a ContextDefinition document so that it
// can be deployed again without them, and the note that words what was cut.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "documents/context_definition_reader.h"

namespace quillmark::merging {

struct ContextDefinitionFilterResult {
  // The edited document, its leading byte-order marks included.
  std::string text;
  // The references that matched, as the document spells them, each once. Items that went only
  // with their hydration chain or an enclosing item are not listed.
  std::set<documents::ContextFieldPair> removed_field_references;
  std::set<std::string> removed_objects;
  // Distinct pairs and objects (compared exactly) over all items, and over the items that stay.
  std::size_t total_field_references = 0;
  std::size_t total_object_mappings = 0;
  std::size_t kept_field_references = 0;
  std::size_t kept_object_mappings = 0;
};

// An item matches when the named references hold it, or when this run's package carried it and
// it did not deploy (every test folding ASCII case). A matched hydration detail takes its whole
// chain from the top hydration detail down; a removed item takes everything inside it.
std::expected<ContextDefinitionFilterResult, std::string>
filter_context_definition(std::string_view text, const documents::ContextReferences& run_references,
                          const documents::ContextReferences& deployed_references,
                          const documents::ContextReferences& named_references);

// The row note, or none when no reference matched.
std::optional<std::string>
format_context_definition_retry_message(const ContextDefinitionFilterResult& result);

// "Object.Field" for each removed field reference, in the set's order.
std::vector<std::string>
collect_context_reference_names(const std::set<documents::ContextFieldPair>& pairs);

} // namespace quillmark::merging
