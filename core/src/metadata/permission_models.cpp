// The permission section table and the small operations of the permission model.
#include "metadata/permission_models.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "text/white_space.h"

namespace quillmark::metadata {
namespace {

using domain::PermissionContainerKind;
using domain::TabVisibility;

// The tab row is the only one whose two element names differ, so permission_section_by_element
// finds it by either container's name; the static_assert below pins the row order.
constexpr std::array<PermissionSection, 6> kPermissionSections{{
    {"fieldPermissions", "fieldPermissions", "field", PermissionSubjectKind::FIELD},
    {"objectPermissions", "objectPermissions", "object", PermissionSubjectKind::OBJECT},
    {"classAccesses", "classAccesses", "apexClass", PermissionSubjectKind::APEX_CLASS},
    {"pageAccesses", "pageAccesses", "apexPage", PermissionSubjectKind::APEX_PAGE},
    {"tabSettings", "tabVisibilities", "tab", PermissionSubjectKind::TAB},
    {"recordTypeVisibilities", "recordTypeVisibilities", "recordType",
     PermissionSubjectKind::RECORD_TYPE},
}};

// The rows stand in the order of the subject kinds, so a kind indexes its row.
constexpr bool sections_follow_subject_kinds() {
  // Checked at compile time: reordering the rows or the enum breaks the build instead of making
  // permission_section_of return a wrong row.
  for (std::size_t i = 0; i < kPermissionSections.size(); ++i) {
    if (static_cast<std::size_t>(kPermissionSections[i].subject) != i) {
      return false;
    }
  }
  return true;
}
static_assert(sections_follow_subject_kinds());

// Indexed by PermissionSubjectKind in the same order as the section rows.
constexpr std::array<std::string_view, 6> kSubjectKindNames{"FIELD",     "OBJECT", "APEX_CLASS",
                                                            "APEX_PAGE", "TAB",    "RECORD_TYPE"};

// The three words of each container kind for the same tab visibility level, e.g. level 2 is
// "Visible" in a permission set and "DefaultOn" in a profile.
struct TabWords {
  std::array<std::string_view, 3> permission_set;
  std::array<std::string_view, 3> profile;
};
// Indexed by level.
constexpr TabWords kTabWords{{"None", "Available", "Visible"},
                             {"Hidden", "DefaultOff", "DefaultOn"}};

// Every kind other than Profile gets the permission set words.
const std::array<std::string_view, 3>& tab_words_of(PermissionContainerKind kind) {
  return kind == PermissionContainerKind::Profile ? kTabWords.profile : kTabWords.permission_set;
}

} // namespace

std::string_view PermissionSection::element_for(PermissionContainerKind kind) const {
  return kind == PermissionContainerKind::Profile ? profile_element : permission_set_element;
}

// A linear search of the six rows. An element matching no row gives null.
const PermissionSection* permission_section_by_element(std::string_view element) {
  const auto found =
      std::ranges::find_if(kPermissionSections, [element](const PermissionSection& row) {
        return row.permission_set_element == element || row.profile_element == element;
      });
  return found == kPermissionSections.end() ? nullptr : &*found;
}

// No bounds check: the static_assert keeps each kind's value equal to its row index.
const PermissionSection& permission_section_of(PermissionSubjectKind kind) {
  return kPermissionSections[static_cast<std::size_t>(kind)];
}

// Accepts ASCII letters, digits and underscores, starting with a letter and ending with a letter
// or digit: "My__c" passes, while "Name_", "1Name" and "" fail.
bool is_permission_api_name(std::string_view name) {
  // Checked by hand: a large profile asks this twice for every field it lists.
  const auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const auto is_letter_or_digit = [&](char c) { return is_letter(c) || (c >= '0' && c <= '9'); };
  if (name.empty() || !is_letter(name.front()) || !is_letter_or_digit(name.back())) {
    return false;
  }
  return std::ranges::all_of(name, [&](char c) { return is_letter_or_digit(c) || c == '_'; });
}

// Throws on an empty or all-white-space name; a valid name is kept untrimmed.
PermissionComponentKey new_permission_component_key(PermissionContainerKind kind,
                                                    std::string full_name) {
  if (text::trim_white_space(full_name).empty()) {
    throw std::logic_error("Permission metadata full name must not be blank");
  }
  return {kind, std::move(full_name)};
}

// Field and record type subjects print as "object.member", object subjects as the object alone,
// and any other alternative by its name member.
std::string format_permission_subject(const domain::PermissionSubject& subject) {
  return std::visit(
      [](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, domain::FieldSubject>) {
          return value.object + "." + value.field;
        } else if constexpr (std::is_same_v<T, domain::RecordTypeSubject>) {
          return value.object + "." + value.record_type;
        } else if constexpr (std::is_same_v<T, domain::ObjectSubject>) {
          return value.object;
        } else {
          return value.name;
        }
      },
      subject);
}

// For example, index 0 gives FIELD and index 5 gives RECORD_TYPE.
PermissionSubjectKind permission_subject_kind(const domain::PermissionSubject& subject) {
  // The variant's alternatives stand in the order of the kinds.
  return static_cast<PermissionSubjectKind>(subject.index());
}

std::string_view permission_subject_kind_name(PermissionSubjectKind kind) {
  return kSubjectKindNames[static_cast<std::size_t>(kind)];
}

std::string_view permission_kind_name(PermissionContainerKind kind) {
  return kind == PermissionContainerKind::Profile ? "Profile" : "PermissionSet";
}

// at() throws std::out_of_range for a visibility outside the three levels.
std::string_view tab_visibility_word(PermissionContainerKind kind, TabVisibility visibility) {
  return tab_words_of(kind).at(static_cast<std::size_t>(visibility));
}

// The inverse of tab_visibility_word, matched exactly and only against this container's words:
// "Visible" is found for a permission set but not for a profile.
std::optional<TabVisibility> tab_visibility_from_word(PermissionContainerKind kind,
                                                      std::string_view word) {
  const auto& words = tab_words_of(kind);
  const auto found = std::ranges::find(words, word);
  if (found == words.end()) {
    return std::nullopt;
  }
  return static_cast<TabVisibility>(found - words.begin());
}

// The name is looked up with a "Permissions" prefix, so "Foo" checks the key "PermissionsFoo".
bool is_known_user_permission(const std::map<std::string, std::string>& permission_set_fields,
                              std::string_view name) {
  return permission_set_fields.contains("Permissions" + std::string(name));
}

} // namespace quillmark::metadata
