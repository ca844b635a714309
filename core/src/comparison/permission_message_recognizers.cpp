// The failure sentences of rejected permission documents are fixed English texts; the scans
// below follow them marker by marker so that a half sentence never yields a name.
#include "comparison/permission_message_recognizers.h"

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "comparison/row_queries.h"
#include "text/white_space.h"

namespace quillmark::comparison {
namespace {

using documents::PermissionReferenceKind;

// Longer than any permission name or label Salesforce allows: such a text between the markers
// names no permission. Keeping it anyway would make a message of many opening markers before
// one distant closing marker cost time and memory in the square of its length.
constexpr std::size_t kMaxNameBytes = 1024;

// The trimmed text between every opening marker and the next closing marker after it. The scan
// goes on right after the opening marker, so an opening marker inside a name opens a match too.
std::set<std::string> names_between(std::string_view message, std::string_view opening,
                                    std::string_view closing) {
  std::set<std::string> names;
  // The closing marker found last, and where the text before it ends without its trailing white
  // space. Openings come in ascending order, so the next closing marker after one is the one
  // found last until an opening lies beyond it: each part of the message is searched once.
  std::optional<std::size_t> close;
  std::size_t name_end = 0;
  std::size_t position = 0;
  while (true) {
    const auto open = message.find(opening, position);
    if (open == std::string_view::npos) {
      return names;
    }
    const auto rest = open + opening.size();
    position = rest;
    if (!close || *close < rest) {
      close = message.find(closing, rest);
      if (*close == std::string_view::npos) {
        // None after this opening marker, so none after any later one either.
        return names;
      }
      const std::string_view before = message.substr(rest, *close - rest);
      name_end = rest + text::trim_white_space_end(before).size();
    }
    if (name_end <= rest) {
      continue;
    }
    const auto name = text::trim_white_space_start(message.substr(rest, name_end - rest));
    if (!name.empty() && name.size() <= kMaxNameBytes) {
      names.emplace(name);
    }
  }
}

struct ReferenceTypeName {
  PermissionReferenceKind kind;
  std::string_view type_name;
};

constexpr std::array<ReferenceTypeName, 12> kReferenceTypeNames{{
    {PermissionReferenceKind::Field, "CustomField"},
    {PermissionReferenceKind::Object, "CustomObject"},
    {PermissionReferenceKind::ApexClass, "ApexClass"},
    {PermissionReferenceKind::ApexPage, "ApexPage"},
    {PermissionReferenceKind::Tab, "CustomTab"},
    {PermissionReferenceKind::RecordType, "RecordType"},
    {PermissionReferenceKind::Layout, "Layout"},
    {PermissionReferenceKind::Application, "CustomApplication"},
    {PermissionReferenceKind::CustomPermission, "CustomPermission"},
    {PermissionReferenceKind::Flow, "Flow"},
    {PermissionReferenceKind::CustomMetadataType, "CustomMetadataType"},
    {PermissionReferenceKind::CustomSetting, "CustomSetting"},
}};

bool is_name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::size_t kept_count(std::size_t total, std::size_t removed) {
  return total > removed ? total - removed : 0;
}

} // namespace

std::set<std::string> recognize_dependent_permissions(std::string_view message) {
  return names_between(message, "Permission ", " depends on permission(s): ");
}

std::set<std::string> recognize_standard_profile_permissions(std::string_view message) {
  return names_between(message, "You may not modify the permission ",
                       " while editing a Standard Profile");
}

std::set<std::string> recognize_unknown_user_permissions(std::string_view message) {
  static constexpr std::string_view kMarker = "Unknown user permission: ";
  std::set<std::string> names;
  for (auto marker = message.find(kMarker); marker != std::string_view::npos;
       marker = message.find(kMarker, marker + kMarker.size())) {
    const auto name = leading_name_characters(message.substr(marker + kMarker.size()));
    if (!name.empty()) {
      names.emplace(name);
    }
  }
  return names;
}

documents::PermissionReferencesByKind recognize_missing_references(std::string_view message) {
  static constexpr std::string_view kOpening = "In field: ";
  static constexpr std::string_view kTypeMarker = " - no ";
  static constexpr std::string_view kNamedMarker = " named ";
  static constexpr std::string_view kFoundMarker = " found";
  documents::PermissionReferencesByKind references;
  for (auto open = message.find(kOpening); open != std::string_view::npos;
       open = message.find(kOpening, open + kOpening.size())) {
    const auto rest = open + kOpening.size();
    // A sentence ends where the next one opens, so that a sentence cut short never takes the
    // next sentence's words for its name.
    const auto sentence = message.substr(rest, message.find(kOpening, rest) - rest);
    const auto type_marker = sentence.find(kTypeMarker);
    if (type_marker == std::string_view::npos) {
      continue;
    }
    const auto named = sentence.find(kNamedMarker, type_marker + kTypeMarker.size());
    if (named == std::string_view::npos) {
      continue;
    }
    const auto name_start = named + kNamedMarker.size();
    const auto found = sentence.find(kFoundMarker, name_start);
    if (found == std::string_view::npos) {
      continue;
    }
    const auto name = text::trim_white_space(sentence.substr(name_start, found - name_start));
    if (name.empty()) {
      continue;
    }
    // The element is taken as written: white space around it means it is no element name.
    const auto kind = documents::reference_kind_from_element(sentence.substr(0, type_marker));
    if (!kind) {
      continue;
    }
    references[*kind].emplace(name);
  }
  return references;
}

std::string_view leading_name_characters(std::string_view text) {
  std::size_t length = 0;
  while (length < text.size() && is_name_character(text[length])) {
    ++length;
  }
  return text.substr(0, length);
}

std::string_view reference_type_name(PermissionReferenceKind kind) {
  for (const auto& entry : kReferenceTypeNames) {
    if (entry.kind == kind) {
      return entry.type_name;
    }
  }
  return {};
}

std::optional<std::string>
kept_user_permissions_note(const merging::ReferenceFilterResult& result) {
  if (result.removed_names.empty()) {
    return std::nullopt;
  }
  return fmt::format("Kept {} of {} user permissions; left out (not among the user permissions "
                     "the target org reports): {}.",
                     kept_count(result.total_names, result.removed_names.size()),
                     result.total_names, merging::format_name_list(result.removed_names));
}

std::optional<std::string>
format_component_reference_retry_message(const merging::ProfileReferenceFilterResult& result) {
  if (result.removed_references.empty()) {
    return std::nullopt;
  }
  std::set<std::pair<PermissionReferenceKind, std::string>> references;
  for (const auto& reference : result.removed_references) {
    references.emplace(reference.kind, reference.name);
  }
  std::set<std::string> removed;
  for (std::string& label : comparison::removed_reference_labels(references)) {
    removed.insert(std::move(label));
  }
  auto note = fmt::format("Kept {} of {} component references; left out (not among the components "
                          "the target org lists): {}.",
                          result.kept_references, result.total_references,
                          merging::format_name_list(removed));
  // References that went with a cut block without being named themselves, such as the layout of
  // a layout assignment cut for its record type.
  const auto gone = kept_count(result.total_references, result.kept_references);
  const auto extra = kept_count(gone, result.removed_references.size());
  if (extra > 0) {
    note += fmt::format(" {} more removed with their layout assignment.", extra);
  }
  return note;
}

} // namespace quillmark::comparison
