// Reading and cutting user permission blocks, and naming the user permissions an org knows.
#include "merging/user_permission_filter.h"

#include <optional>
#include <vector>

#include <fmt/format.h>

#include "documents/byte_order_marks.h"
#include "documents/document_conventions.h"
#include "documents/simple_xml_events.h"
#include "merging/reference_cut.h"
#include "text/utf8.h"
#include "text/white_space.h"
#include "xml/pull_reader.h"

namespace quillmark::merging {
namespace {

// User permission fields of a describe are named with this prefix followed by the permission name.
constexpr std::string_view kPermissionsPrefix = "Permissions";
// At most this many names are written out before the rest is counted.
constexpr std::size_t kListedPermissionNames = 10;

// A `userPermissions` block still open: the offset of its '<' and the text of each `name` child
// met so far.
struct OpenPermissionBlock {
  std::size_t start = 0;
  std::vector<std::string> names;
};

} // namespace

// Read on the tokenizer itself, not through the simple events, so that its failures reach the
// caller in its own words: an end tag after the root closes nothing, which is not the same fault
// as a document left open.
std::expected<std::vector<UserPermissionBlock>, std::string>
read_user_permission_blocks(std::string_view text) {
  const auto invalid = [] { return std::unexpected(std::string(kUserPermissionBlockInvalid)); };
  xml::PullReader reader(text);
  std::vector<UserPermissionBlock> blocks;
  std::optional<OpenPermissionBlock> block;
  std::optional<std::string> capture;
  std::size_t depth = 0;
  xml::Event event;
  while (reader.next_into(event)) {
    switch (event.kind) {
    case xml::EventKind::StartTag: {
      // Depth 1 holds children of the root. Depth 2 holds children of an open block, where a
      // `name` element starts a capture.
      const auto name = documents::is_metadata_namespace_ref(event);
      if (depth == 1 && name == "userPermissions") {
        block = OpenPermissionBlock{event.begin, {}};
      } else if (depth == 2 && block && name == "name") {
        capture.emplace();
      }
      ++depth;
      break;
    }
    case xml::EventKind::EmptyTag: {
      const auto name = documents::is_metadata_namespace_ref(event);
      // A self-closing block or `name` can carry no name text, so it makes the whole document
      // invalid.
      if ((depth == 1 && name == "userPermissions") || (depth == 2 && block && name == "name")) {
        return invalid();
      }
      break;
    }
    case xml::EventKind::Text:
      // The capture stays open until its `name` element closes. Text of elements nested inside it
      // is appended as well.
      if (capture) {
        capture->append(documents::xml_text_to_string(event.content));
      }
      break;
    case xml::EventKind::CData:
      if (capture) {
        // CDATA is appended after lossy UTF-8 decoding, so bytes that do not decode do not stop
        // the read.
        capture->append(text::decode_utf8_lossy(event.content));
      }
      break;
    case xml::EventKind::Reference: {
      // Every reference is resolved where it stands, inside a block or not.
      auto resolved = documents::resolve_general_reference(event.name);
      // An unresolvable reference fails the whole document even where nothing is being captured.
      if (!resolved) {
        return std::unexpected(std::move(resolved.error()));
      }
      if (capture) {
        capture->append(*resolved);
      }
      break;
    }
    case xml::EventKind::EndTag:
      // After the decrement, 2 means a `name` child just closed and 1 means a block just closed.
      depth = depth == 0 ? 0 : depth - 1;
      if (depth == 2 && capture) {
        // Each `name` adds one trimmed entry, so the count check below sees duplicates and blank
        // names.
        block->names.emplace_back(text::trim_white_space(*capture));
        capture.reset();
      } else if (depth == 1 && block) {
        // A block with two `name` children, with none, or with one holding only white space is
        // rejected.
        if (block->names.size() != 1 || block->names.front().empty()) {
          return invalid();
        }
        // The block ends at `event.end`, just past its end tag.
        blocks.push_back({std::move(block->names.front()), block->start, event.end});
        block.reset();
      }
      break;
    default:
      break;
    }
  }
  if (const auto& failure = reader.failure()) {
    return std::unexpected(failure->description);
  }
  if (block) {
    return invalid();
  }
  // Cut off after complete blocks, a document would otherwise list fewer permissions than it
  // grants, and filtered it would go back to the org without its tail.
  if (depth != 0) {
    return std::unexpected(std::string(documents::kNotProperlyClosed));
  }
  return blocks;
}

std::expected<std::set<std::string>, std::string>
list_document_user_permissions(std::string_view text) {
  // The names are gathered into a set, so a permission granted by several blocks appears once.
  auto blocks = read_user_permission_blocks(documents::skip_byte_order_marks(text));
  if (!blocks) {
    return std::unexpected(std::move(blocks.error()));
  }
  std::set<std::string> names;
  for (UserPermissionBlock& block : *blocks) {
    names.insert(std::move(block.name));
  }
  return names;
}

std::expected<ReferenceFilterResult, std::string>
filter_user_permissions(std::string_view text, const std::set<std::string>& names_to_cut) {
  const std::string_view body = documents::skip_byte_order_marks(text);
  const std::string_view marks = text.substr(0, text.size() - body.size());
  auto blocks = read_user_permission_blocks(body);
  if (!blocks) {
    return std::unexpected(std::move(blocks.error()));
  }
  ReferenceFilterResult result;
  // The views point into `blocks`, which outlives the set.
  std::set<std::string_view> distinct;
  std::vector<CutRange> cuts;
  for (const UserPermissionBlock& block : *blocks) {
    distinct.insert(block.name);
    // Every block with a listed name is cut, duplicates included, while `removed_names` records
    // each name once.
    if (names_to_cut.contains(block.name)) {
      result.removed_names.insert(block.name);
      cuts.push_back({block.start, block.end});
    }
  }
  result.total_names = distinct.size();
  result.text = std::string(marks) + cut_blocks(body, cuts);
  return result;
}

OrgUserPermissions user_permission_names_from_fields(const cli::SObjectDescribe& describe) {
  OrgUserPermissions permissions;
  for (const auto& [key, field] : describe.fields) {
    const std::string& name = field.name;
    if (name.size() <= kPermissionsPrefix.size() - 1 || !name.starts_with(kPermissionsPrefix)) {
      continue;
    }
    // The field name keeps its prefix here. For a field "PermissionsViewSetup" the label is stored
    // under "ViewSetup".
    permissions.permission_fields.insert(name);
    // A blank label is skipped. For a repeated name, the label of a later field replaces the
    // earlier one.
    if (!text::trim_white_space(field.label).empty()) {
      permissions.labels.insert_or_assign(name.substr(kPermissionsPrefix.size()), field.label);
    }
  }
  return permissions;
}

// The set's ordering decides which names come first. Twelve names give the first ten then ", ...
// and 2 more". Exactly ten give no suffix, and an empty set gives an empty string.
std::string format_name_list(const std::set<std::string>& names) {
  std::string out;
  std::size_t listed = 0;
  for (const std::string& name : names) {
    if (listed == kListedPermissionNames) {
      break;
    }
    if (listed > 0) {
      out += ", ";
    }
    out += name;
    ++listed;
  }
  if (names.size() > kListedPermissionNames) {
    out += fmt::format(", ... and {} more", names.size() - kListedPermissionNames);
  }
  return out;
}

} // namespace quillmark::merging
