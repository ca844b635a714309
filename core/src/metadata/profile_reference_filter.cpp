// Cutting the reference blocks of a profile or permission set that name left-out components.
#include "metadata/profile_reference_filter.h"

#include <vector>

#include "metadata/byte_order_marks.h"
#include "metadata/reference_cut.h"

namespace quillmark::metadata {
namespace {

// True only when leave_out has an entry for the reference's kind and that entry's name set holds
// its exact name; a kind absent from the map leaves every reference of that kind in place.
bool is_left_out(const PermissionReference& reference,
                 const PermissionReferencesByKind& leave_out) {
  const auto names = leave_out.find(reference.kind);
  return names != leave_out.end() && names->second.contains(reference.name);
}

} // namespace

std::expected<ProfileReferenceFilterResult, std::string>
filter_profile_references(std::string_view text, const PermissionReferencesByKind& leave_out) {
  // Blocks are read from the text without its byte-order marks, so every cut range is an offset
  // into `body`. The marks themselves are put back, unchanged, in front of the result.
  const std::string_view body = skip_byte_order_marks(text);
  const std::string_view marks = text.substr(0, text.size() - body.size());
  auto blocks = read_permission_reference_blocks(body);
  if (!blocks) {
    return std::unexpected(std::move(blocks.error()));
  }
  ProfileReferenceFilterResult result;
  PermissionReferenceSet all;
  PermissionReferenceSet kept;
  std::vector<CutRange> cuts;
  for (const PermissionReferenceBlock& block : *blocks) {
    // One left-out reference cuts its whole block. The block's other references are neither
    // removed nor kept, so kept_references counts only references seen in some block that
    // survives.
    bool cut = false;
    for (const PermissionReference& reference : block.references) {
      all.insert(reference);
      if (is_left_out(reference, leave_out)) {
        result.removed_references.insert(reference);
        cut = true;
      }
    }
    if (cut) {
      cuts.push_back(reference_cut_range(body, block.start, block.end));
    } else {
      kept.insert(block.references.begin(), block.references.end());
    }
  }
  // Both counts are sizes of sets, so a reference that repeats across blocks counts once.
  result.total_references = all.size();
  result.kept_references = kept.size();
  result.text = std::string(marks) + cut_ranges(body, cuts);
  return result;
}

} // namespace quillmark::metadata
