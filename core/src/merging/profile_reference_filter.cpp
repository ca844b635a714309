// Cutting the reference blocks of a profile or permission set that name left-out components.
#include "merging/profile_reference_filter.h"

#include <vector>

#include "documents/byte_order_marks.h"
#include "merging/reference_cut.h"

namespace quillmark::merging {
namespace {

// A reference is left out only when its kind has an entry in `leave_out` and that entry holds its
// name exactly. A kind absent from the map keeps every reference of that kind.
bool is_left_out(const documents::PermissionReference& reference,
                 const documents::PermissionReferencesByKind& leave_out) {
  const auto names = leave_out.find(reference.kind);
  return names != leave_out.end() && names->second.contains(reference.name);
}

} // namespace

std::expected<ProfileReferenceFilterResult, std::string>
filter_profile_references(std::string_view text,
                          const documents::PermissionReferencesByKind& leave_out) {
  // The reader sees only the body, so block positions are body offsets. `marks` is the prefix the
  // skip removed, and it is put back unchanged in front of the edited body.
  const std::string_view body = documents::skip_byte_order_marks(text);
  const std::string_view marks = text.substr(0, text.size() - body.size());
  auto blocks = documents::read_permission_reference_blocks(body);
  if (!blocks) {
    return std::unexpected(std::move(blocks.error()));
  }
  ProfileReferenceFilterResult result;
  PermissionReferenceSet all;
  PermissionReferenceSet kept;
  std::vector<CutRange> cuts;
  // Every reference goes into `all`, even those of cut blocks. A block with one left-out reference
  // is cut whole, but only its left-out references are counted as removed. Its other references
  // count as kept only when a block that stays also carries them.
  for (const documents::PermissionReferenceBlock& block : *blocks) {
    bool cut = false;
    for (const documents::PermissionReference& reference : block.references) {
      all.insert(reference);
      if (is_left_out(reference, leave_out)) {
        result.removed_references.insert(reference);
        cut = true;
      }
    }
    if (cut) {
      cuts.push_back({block.start, block.end});
    } else {
      kept.insert(block.references.begin(), block.references.end());
    }
  }
  result.total_references = all.size();
  result.kept_references = kept.size();
  // `cut_blocks` throws `std::logic_error` unless the ranges ascend without overlapping, so the
  // blocks must come back from the reader in document order.
  result.text = std::string(marks) + cut_blocks(body, cuts);
  return result;
}

} // namespace quillmark::merging
