// Reading the permission set entries of a group and cutting the ones that may not stay.
#include "merging/permission_set_group_filter.h"

#include <optional>
#include <vector>

#include "documents/byte_order_marks.h"
#include "documents/document_conventions.h"
#include "documents/simple_xml_events.h"
#include "merging/reference_cut.h"
#include "metadata_types/name_rules.h"
#include "text/utf8.h"
#include "text/white_space.h"
#include "xml/pull_reader.h"

namespace quillmark::merging {
namespace {

enum class GroupEntryKind { PermissionSets, MutingPermissionSets };

struct GroupEntry {
  GroupEntryKind kind;
  std::string name;
  std::size_t start = 0;
  std::size_t end = 0;
};

std::optional<GroupEntryKind> entry_kind(const xml::Event& element) {
  if (!documents::is_metadata_namespace(element)) {
    return std::nullopt;
  }
  if (element.local_name == "permissionSets") {
    return GroupEntryKind::PermissionSets;
  }
  if (element.local_name == "mutingPermissionSets") {
    return GroupEntryKind::MutingPermissionSets;
  }
  return std::nullopt;
}

struct Capture {
  GroupEntryKind kind;
  std::size_t start = 0;
  std::string text;
};

std::expected<std::vector<GroupEntry>, std::string> read_entries(std::string_view body) {
  xml::PullReader reader(body);
  std::vector<GroupEntry> entries;
  std::optional<Capture> capture;
  std::size_t depth = 0;
  xml::Event e;
  while (reader.next_into(e)) {
    switch (e.kind) {
    case xml::EventKind::StartTag:
      if (depth == 1) {
        if (auto kind = entry_kind(e)) {
          capture = Capture{*kind, e.begin, {}};
        }
      }
      ++depth;
      break;
    case xml::EventKind::Text:
    case xml::EventKind::CData:
    // A name spelled with a reference is the same name; dropping it would remove an entry that
    // the group may keep.
    case xml::EventKind::Reference:
      if (capture) {
        documents::append_element_text(capture->text, e);
      }
      break;
    case xml::EventKind::EndTag:
      depth = depth == 0 ? 0 : depth - 1;
      if (depth == 1 && capture) {
        entries.push_back({capture->kind, std::string(text::trim_white_space(capture->text)),
                           capture->start, e.end});
        capture.reset();
      }
      break;
    default:
      // Empty tags never become entries.
      break;
    }
  }
  if (const auto& failure = reader.failure()) {
    // The tokenizer's own words, also for an end tag after the root: that closes nothing, which
    // is not the same fault as a document left open.
    return std::unexpected(failure->description);
  }
  // A group cut off after complete tags would otherwise go back to the org without the entries
  // and elements it lost.
  if (depth != 0) {
    return std::unexpected(std::string(documents::kNotProperlyClosed));
  }
  return entries;
}

} // namespace

std::expected<PermissionSetGroupFilterResult, std::string>
filter_permission_set_group(std::string_view text, const std::set<std::string>& keep,
                            bool filter_muting, bool filter_namespaced) {
  const std::string_view body = documents::skip_byte_order_marks(text);
  const std::string_view marks = text.substr(0, text.size() - body.size());
  auto entries = read_entries(body);
  if (!entries) {
    return std::unexpected(std::move(entries.error()));
  }
  PermissionSetGroupFilterResult result;
  std::set<std::string_view> distinct;
  std::vector<CutRange> cuts;
  for (const GroupEntry& entry : *entries) {
    distinct.insert(entry.name);
    const bool stays = (!filter_muting && entry.kind == GroupEntryKind::MutingPermissionSets) ||
                       keep.contains(entry.name) ||
                       (!filter_namespaced && metadata_types::is_namespaced_name(entry.name));
    if (!stays) {
      result.removed.insert(entry.name);
      cuts.push_back({entry.start, entry.end});
    }
  }
  result.total = distinct.size();
  result.text = std::string(marks) + cut_blocks(body, cuts);
  return result;
}

} // namespace quillmark::merging
