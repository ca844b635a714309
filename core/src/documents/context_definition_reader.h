// The object and field references of a ContextDefinition document: its object mappings and
// hydration details with their nesting and byte ranges, and the case-insensitive lookups that
// the context definition filter and the deploy run share.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace quillmark::documents {

struct ContextObjectMapping {
  std::string object;
  friend bool operator==(const ContextObjectMapping&, const ContextObjectMapping&) = default;
};

struct ContextFieldReference {
  std::string object;
  std::string field;
  friend bool operator==(const ContextFieldReference&, const ContextFieldReference&) = default;
};

// An item that lacks what its kind needs carries no payload.
using ContextItemPayload =
    std::variant<std::monostate, ContextObjectMapping, ContextFieldReference>;

// One `contextNodeMappings` (object mapping) or `contextAttrHydrationDetails` (hydration
// detail) element, numbered in the order of its start tag.
struct ContextDefinitionItem {
  bool is_object_mapping = false;
  // The nearest enclosing item; always a smaller number than this item's.
  std::optional<std::size_t> parent;
  ContextItemPayload payload;
  // From the '<' of the start tag to just past the end tag, in the text read.
  std::size_t start = 0;
  std::size_t end = 0;

  friend bool operator==(const ContextDefinitionItem&, const ContextDefinitionItem&) = default;
};

using ContextFieldPair = std::pair<std::string, std::string>;

struct ContextReferences {
  // (object name, field name), ordered byte-wise.
  std::set<ContextFieldPair> field_references;
  std::set<std::string> objects;

  friend bool operator==(const ContextReferences&, const ContextReferences&) = default;
};

inline constexpr std::string_view kContextClosesUnopened =
    "document closes an element that was never opened";
inline constexpr std::string_view kContextNotNested = "document is not properly nested";
inline constexpr std::string_view kContextNotClosed = "document is not properly closed";

// The items of a text without leading byte-order marks, at any depth.
std::expected<std::vector<ContextDefinitionItem>, std::string>
read_context_definition_items(std::string_view text);

// The references of a document; leading byte-order marks are skipped.
std::expected<ContextReferences, std::string>
collect_context_definition_references(std::string_view text);

// Every object a document names: its mapped objects and the objects of its field references.
std::expected<std::set<std::string>, std::string>
list_context_definition_objects(std::string_view text);

// Lookups under ASCII case folding; other bytes compare exactly.
bool contains_name_ignore_case(const ContextReferences& references, std::string_view name);
bool contains_field_reference_ignore_case(const ContextReferences& references,
                                          std::string_view object, std::string_view field);

// The same lookups over references read once into folded sets, for callers that ask about many
// names: each lookup then costs the length of the name, not a pass over every reference.
class ContextReferenceIndex {
 public:
  explicit ContextReferenceIndex(const ContextReferences& references);

  bool contains_name(std::string_view name) const;
  bool contains_field_reference(std::string_view object, std::string_view field) const;

 private:
  std::unordered_set<std::string> objects_;
  std::set<ContextFieldPair> field_references_;
};

} // namespace quillmark::documents
