// Union, transfer merge and display labels of permission grants.
#include "domain/permission_grant.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmark::domain {
namespace {

// Editable in either grant makes the result editable and readable, keeping "editable implies
// readable" even from inputs that break it: {read} with {edit, not read} gives {read, edit}.
FieldAccess unite(const FieldAccess& a, const FieldAccess& b) {
  const bool editable = a.editable || b.editable;
  return {.readable = a.readable || b.readable || editable, .editable = editable};
}

// Each of the seven flags is ORed on its own; no flag implies another here.
ObjectAccess unite(const ObjectAccess& a, const ObjectAccess& b) {
  return {
      .allow_create = a.allow_create || b.allow_create,
      .allow_read = a.allow_read || b.allow_read,
      .allow_edit = a.allow_edit || b.allow_edit,
      .allow_delete = a.allow_delete || b.allow_delete,
      .view_all_records = a.view_all_records || b.view_all_records,
      .view_all_fields = a.view_all_fields || b.view_all_fields,
      .modify_all_records = a.modify_all_records || b.modify_all_records,
  };
}

EnabledAccess unite(const EnabledAccess& a, const EnabledAccess& b) {
  return {.enabled = a.enabled || b.enabled};
}

TabAccess unite(const TabAccess& a, const TabAccess& b) {
  // Takes the larger underlying value, the same order in which labels_of indexes its three labels,
  // so Available united with Visible gives Visible.
  return {.visibility = std::max(a.visibility, b.visibility)};
}

RecordTypeAccess unite(const RecordTypeAccess& a, const RecordTypeAccess& b) {
  return {.visible = a.visible || b.visible};
}

using Labels = std::vector<std::string_view>;

Labels labels_of(const FieldAccess& access) {
  Labels labels;
  if (access.readable) {
    labels.push_back("Read");
  }
  if (access.editable) {
    labels.push_back("Edit");
  }
  return labels;
}

// Labels come in this fixed order whatever order the flags were set in; all false gives an empty
// list, shown as "None".
Labels labels_of(const ObjectAccess& access) {
  const std::array<std::pair<bool, std::string_view>, 7> flags{{
      {access.allow_create, "Create"},
      {access.allow_read, "Read"},
      {access.allow_edit, "Edit"},
      {access.allow_delete, "Delete"},
      {access.view_all_records, "View All"},
      {access.view_all_fields, "View All Fields"},
      {access.modify_all_records, "Modify All"},
  }};
  Labels labels;
  for (const auto& [set, label] : flags) {
    if (set) {
      labels.push_back(label);
    }
  }
  return labels;
}

Labels labels_of(const EnabledAccess& access) {
  // Always exactly one label, so Apex access never shows as "None".
  return {access.enabled ? "Enabled" : "Disabled"};
}

Labels labels_of(const TabAccess& access) {
  constexpr std::array<std::string_view, 3> kLevelLabels{"Not available", "Available", "Visible"};
  // at() throws std::out_of_range for a visibility whose value is beyond 2 rather than reading
  // past the array.
  return {kLevelLabels.at(static_cast<std::size_t>(access.visibility))};
}

Labels labels_of(const RecordTypeAccess& access) {
  return {access.visible ? "Visible" : "Hidden"};
}

} // namespace

PermissionGrant merge_permission_grants(const PermissionGrant& first,
                                        const PermissionGrant& second) {
  // Comparing the variant indexes first ensures the std::get below always finds the same form in
  // second.
  if (first.index() != second.index()) {
    throw std::logic_error("Permission grants of one subject must share their kind");
  }
  return std::visit(
      [&second](const auto& access) -> PermissionGrant {
        using Form = std::decay_t<decltype(access)>;
        return unite(access, std::get<Form>(second));
      },
      first);
}

PermissionGrant merge_fls_grants(FlsMode mode, const PermissionGrant& source,
                                 const PermissionGrant& target) {
  switch (mode) {
  case FlsMode::ADDITIVE:
    return merge_permission_grants(source, target);
  case FlsMode::ALL:
    // Under ALL the target grant is ignored, so the source replaces whatever the target held.
    return source;
  case FlsMode::NONE:
    break;
  }
  // NONE falls out of the switch to this throw, and so does any value outside the three
  // enumerators.
  throw std::logic_error("FLS mode None was rejected before merge");
}

std::string permission_grant_labels(const PermissionGrant& grant) {
  // The labels are joined with "/" in their list order: Read with View All gives "Read/View All".
  const Labels labels = std::visit([](const auto& access) { return labels_of(access); }, grant);
  if (labels.empty()) {
    return "None";
  }
  std::string text;
  for (const std::string_view label : labels) {
    if (!text.empty()) {
      text += '/';
    }
    text += label;
  }
  return text;
}

} // namespace quillmark::domain
