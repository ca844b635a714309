// Cutting out of a profile or permission set every block that refers to a component the target
// org cannot take, keeping every other byte of the document.
#pragma once

#include <cstddef>
#include <expected>
#include <set>
#include <string>
#include <string_view>

#include "documents/permission_reference_readers.h"

namespace quillmark::merging {

// Ordered by kind, then by name byte for byte.
struct PermissionReferenceOrder {
  bool operator()(const documents::PermissionReference& a,
                  const documents::PermissionReference& b) const {
    return a.kind != b.kind ? a.kind < b.kind : a.name < b.name;
  }
};
using PermissionReferenceSet = std::set<documents::PermissionReference, PermissionReferenceOrder>;

struct ProfileReferenceFilterResult {
  // The whole edited document, its leading byte-order marks included.
  std::string text;
  // The references to leave out that the cut blocks carried.
  PermissionReferenceSet removed_references;
  // Distinct references of all blocks before the cut, and of the blocks that stay.
  std::size_t total_references = 0;
  std::size_t kept_references = 0;
};

// A block goes whole when any of its references is to be left out; the other reference of a
// cut layout assignment is neither removed nor kept unless a block that stays carries it.
std::expected<ProfileReferenceFilterResult, std::string>
filter_profile_references(std::string_view text,
                          const documents::PermissionReferencesByKind& leave_out);

} // namespace quillmark::merging
