// Predicates and splitters over component API names: dotted names, plain identifiers,
// namespace prefixes, custom suffixes, type name rules and layout item keys.
//
// All are pure and, except `parse_layout_item_key`, allocate nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "metadata_types/metadata_type.h"

namespace quillmark::metadata_types {

// The parts before and after the first "."; none when the name holds no ".". Either part may
// be empty. Views into `name`.
std::optional<std::pair<std::string_view, std::string_view>>
split_dotted_name(std::string_view name);

// Not empty, an ASCII letter first, then only ASCII letters, digits and "_". Checked before a
// name goes into a query text or a path.
bool is_plain_identifier(std::string_view name);
// The same rule under the name used by queries and path derivation.
bool is_plain_api_name(std::string_view name);

// "standard-" followed by a plain identifier.
bool is_standard_tab_name(std::string_view name);

bool contains_double_underscore(std::string_view name);
bool contains_slash(std::string_view name);

// Some "."-separated segment still holds "__" once one custom suffix (__c, __mdt, __e, __b,
// __x) is removed from its end: the name carries a managed package's namespace prefix.
bool is_namespaced_name(std::string_view name);

// `is_namespaced_name` of the text after the first "." (the whole name without one).
bool is_namespaced_member(std::string_view name);

// A custom object, custom metadata type or platform event of a managed package
// ("ns__Name__c").
bool is_namespaced_custom_name(std::string_view name);

// CustomMetadataType, PlatformEvent or CustomObject by the custom suffix of an object API
// name; none for standard objects and for namespaced custom names.
std::optional<MetadataType> object_kind_from_api_name(std::string_view object_api_name);

// Whether `name` belongs to the type by its name rule; a namespaced name is never a
// CustomMetadataType. A DataRecord type has no rule (std::logic_error).
bool name_matches_type_rule(MetadataType type, std::string_view name);

// With `whole_name_only`: a plain identifier. Otherwise "<plain identifier>.<rest>" where the
// rest is not empty and free of control characters, "/" and "\".
bool is_valid_dotted_name(std::string_view name, bool whole_name_only);

enum class LayoutItemKind { Field, RelatedList };

// "<layout name>::field:<name>" or "<layout name>::relatedList:<name>".
struct LayoutItemKey {
  std::string layout_name;
  LayoutItemKind kind;
  std::string item_name;

  friend bool operator==(const LayoutItemKey&, const LayoutItemKey&) = default;
};

// None without "::", with nothing before it, or without a known item kind and item name.
std::optional<LayoutItemKey> parse_layout_item_key(std::string_view key);

} // namespace quillmark::metadata_types
