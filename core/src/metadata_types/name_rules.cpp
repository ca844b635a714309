// Component name rules.
#include "metadata_types/name_rules.h"

#include <array>

#include "metadata_types/path_safety.h"
#include "metadata_types/type_catalogue.h"
#include "regex/pattern.h"

namespace quillmark::metadata_types {
namespace {

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// A custom suffix, together with the least segment size at which that suffix is removed.
struct CustomSuffix {
  std::string_view suffix;
  // A segment shorter than this keeps its suffix.
  std::size_t min_segment_size;
};

// Tried in this order; the first that applies is removed.
constexpr std::array<CustomSuffix, 5> kCustomSuffixes{{
    {"__c", 3},
    {"__mdt", 5},
    {"__e", 3},
    {"__b", 3},
    {"__x", 3},
}};

// Removes at most one suffix: the first in table order that ends the segment. A segment that is
// only the suffix, e.g. "__c", becomes "" and so is not taken for a namespace prefix. Example:
// "ns__Total__c" becomes "ns__Total", which still holds "__".
std::string_view without_custom_suffix(std::string_view segment) {
  for (const CustomSuffix& custom : kCustomSuffixes) {
    if (segment.size() >= custom.min_segment_size && segment.ends_with(custom.suffix)) {
      return segment.substr(0, segment.size() - custom.suffix.size());
    }
  }
  return segment;
}

struct LayoutItemPrefix {
  std::string_view prefix;
  LayoutItemKind kind;
};

// The item kinds a layout item key may name. The prefix comes right after "::" and is removed from
// the item name.
constexpr std::array<LayoutItemPrefix, 2> kLayoutItemPrefixes{{
    {"field:", LayoutItemKind::Field},
    {"relatedList:", LayoutItemKind::RelatedList},
}};

} // namespace

// Splits at the first dot only. "a.b.c" gives "a" and "b.c"; "a." gives "a" and "".
std::optional<std::pair<std::string_view, std::string_view>>
split_dotted_name(std::string_view name) {
  const auto dot = name.find('.');
  if (dot == std::string_view::npos) {
    return std::nullopt;
  }
  return std::pair{name.substr(0, dot), name.substr(dot + 1)};
}

// "Account_2" passes, while "2Account", "_x" and "" fail. Only ASCII is accepted, so any byte of a
// multi-byte UTF-8 character fails.
bool is_plain_identifier(std::string_view name) {
  if (name.empty() || !is_ascii_letter(name.front())) {
    return false;
  }
  for (const char c : name.substr(1)) {
    if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '_') {
      return false;
    }
  }
  return true;
}

bool is_plain_api_name(std::string_view name) {
  return is_plain_identifier(name);
}

bool is_standard_tab_name(std::string_view name) {
  constexpr std::string_view kPrefix = "standard-";
  return name.starts_with(kPrefix) && is_plain_identifier(name.substr(kPrefix.size()));
}

bool contains_double_underscore(std::string_view name) {
  return name.find("__") != std::string_view::npos;
}

bool contains_slash(std::string_view name) {
  return name.find('/') != std::string_view::npos;
}

// Walks the segments from left to right. For the last segment, substr(0, npos) takes everything
// that remains, and the loop ends once that segment is checked. Example: in
// "Account.ns__Field__c", "Account" has no "__", but "ns__Field__c" loses "__c" and the remaining
// "ns__Field" holds "__", so the result is true. "Field__c" reduces to "Field", so it gives false.
bool is_namespaced_name(std::string_view name) {
  std::string_view rest = name;
  while (true) {
    const auto dot = rest.find('.');
    const std::string_view segment = rest.substr(0, dot);
    if (contains_double_underscore(without_custom_suffix(segment))) {
      return true;
    }
    if (dot == std::string_view::npos) {
      return false;
    }
    rest.remove_prefix(dot + 1);
  }
}

// For "Obj.Member" only "Member" is checked and the object part is ignored. A name without a dot
// is checked whole.
bool is_namespaced_member(std::string_view name) {
  const auto parts = split_dotted_name(name);
  return is_namespaced_name(parts ? parts->second : name);
}

// The pattern is built once, on the first call. It needs a leading identifier, "__", at least one
// more character, then a final __c, __mdt or __e. So "ns__Name__c" matches, but "Name__c" does
// not, because it has only one "__".
bool is_namespaced_custom_name(std::string_view name) {
  static const regex::Pattern kPattern{R"(^[A-Za-z][A-Za-z0-9_]*__.+__(?:c|mdt|e)$)"};
  return RE2::PartialMatch(name, kPattern);
}

// Namespaced names are refused first, so "ns__Thing__c" gives none even though it ends in "__c".
// Standard object names such as "Account" match no suffix and also give none.
std::optional<MetadataType> object_kind_from_api_name(std::string_view object_api_name) {
  if (is_namespaced_custom_name(object_api_name)) {
    return std::nullopt;
  }
  if (object_api_name.ends_with("__mdt")) {
    return MetadataType::CustomMetadataType;
  }
  if (object_api_name.ends_with("__e")) {
    return MetadataType::PlatformEvent;
  }
  if (object_api_name.ends_with("__c")) {
    return MetadataType::CustomObject;
  }
  return std::nullopt;
}

// Reads the type's name rule from its catalogue descriptor. A required suffix must end the name,
// any listed excluded suffix rejects it, and every other rule kind passes. After that,
// object-folder types other than CustomObject and PlatformEvent also refuse a namespaced custom
// name.
bool name_matches_type_rule(MetadataType type, std::string_view name) {
  const TypeDescriptor& descriptor = type_descriptor(type);
  if (const auto* required = std::get_if<RequiredSuffix>(&descriptor.name_rule)) {
    if (!name.ends_with(required->suffix)) {
      return false;
    }
  } else if (const auto* excluded = std::get_if<ExcludedSuffixes>(&descriptor.name_rule)) {
    for (const std::string& suffix : excluded->suffixes) {
      if (name.ends_with(suffix)) {
        return false;
      }
    }
  }
  // Custom metadata types of managed packages are left out.
  if (std::holds_alternative<ObjectFolder>(descriptor.path_template) &&
      type != MetadataType::CustomObject && type != MetadataType::PlatformEvent) {
    return !is_namespaced_custom_name(name);
  }
  return true;
}

// With a dot, the part before the first dot must be a plain identifier, and the rest must be
// non-empty with no separator or control character. "Account.Name" passes, but "Account" and
// "Account." fail.
bool is_valid_dotted_name(std::string_view name, bool whole_name_only) {
  if (whole_name_only) {
    return is_plain_identifier(name);
  }
  const auto parts = split_dotted_name(name);
  return parts && is_plain_identifier(parts->first) &&
         metadata_types::has_only_safe_characters(parts->second);
}

// Splits at the first "::". A separator at 0 would mean an empty layout name, so it gives none.
// The item must start with a known prefix and carry at least one more character. Example:
// "Acc-Layout::field:Name" gives the layout "Acc-Layout", the kind Field and the item "Name",
// while "L::field:" gives none.
std::optional<LayoutItemKey> parse_layout_item_key(std::string_view key) {
  const auto separator = key.find("::");
  if (separator == std::string_view::npos || separator == 0) {
    return std::nullopt;
  }
  const std::string_view item = key.substr(separator + 2);
  for (const LayoutItemPrefix& prefix : kLayoutItemPrefixes) {
    if (item.starts_with(prefix.prefix) && item.size() > prefix.prefix.size()) {
      return LayoutItemKey{
          .layout_name = std::string{key.substr(0, separator)},
          .kind = prefix.kind,
          .item_name = std::string{item.substr(prefix.prefix.size())},
      };
    }
  }
  return std::nullopt;
}

} // namespace quillmark::metadata_types
