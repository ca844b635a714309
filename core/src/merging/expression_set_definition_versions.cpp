// Reading and editing the versions of expression set definitions and their version documents.
#include "merging/expression_set_definition_versions.h"

#include <fmt/format.h>

#include "documents/byte_order_marks.h"
#include "documents/document_conventions.h"
#include "documents/simple_xml_events.h"
#include "merging/metadata_edits.h"
#include "xml/pull_reader.h"

namespace quillmark::merging {
namespace {

// This is reported as the root's name when the root is outside the metadata namespace; it never
// equals an expected root name, so such a root always fails the check.
constexpr std::string_view kOutsideNamespace = "outside the metadata namespace";

std::expected<void, std::string> check_root(const xml::Event& root, std::string_view expected) {
  const std::string_view found =
      documents::is_metadata_namespace(root) ? root.local_name : kOutsideNamespace;
  if (found != expected) {
    return std::unexpected(fmt::format("the root element is `{}`, not `{}`", found, expected));
  }
  return {};
}

// This is written over a status when deactivating, and a status that already reads exactly this
// needs no edit.
constexpr std::string_view kInactive = "Inactive";

// An empty replacement deletes its range.
struct Edit {
  CutRange range;
  std::string_view replacement;
};

// Edits ascend and never overlap: versions are siblings and a status lies inside its version.
std::string apply_edits(std::string_view text, const std::vector<Edit>& edits) {
  // The edits must come in that order: each step copies the untouched text from the previous
  // edit's end up to this edit's start, then the replacement.
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (const Edit& edit : edits) {
    out.append(text.substr(copied, edit.range.start - copied));
    out.append(edit.replacement);
    copied = edit.range.end;
  }
  out.append(text.substr(copied));
  return out;
}

// This tracks one fullName or status element being read directly inside a version; content_start
// is the full-text offset just after its start tag.
struct FieldCapture {
  bool is_full_name = false;
  std::size_t content_start = 0;
  std::string text;
};

} // namespace

std::expected<std::vector<ExpressionSetVersionEntry>, std::string>
read_expression_set_definition_versions(std::string_view text) {
  const std::string_view body = documents::skip_byte_order_marks(text);
  const std::size_t shift = text.size() - body.size();
  xml::PullReader reader(body);
  std::vector<ExpressionSetVersionEntry> entries;
  std::optional<ExpressionSetVersionEntry> entry;
  std::optional<FieldCapture> capture;
  std::size_t depth = 0;
  bool root_closed = false;
  xml::Event e;
  while (reader.next_into(e)) {
    switch (e.kind) {
    case xml::EventKind::StartTag:
      if (depth == 0) {
        if (auto root = check_root(e, "ExpressionSetDefinition"); !root) {
          return std::unexpected(std::move(root.error()));
        }
      } else if (depth == 1 && documents::is_metadata_namespace(e) && e.local_name == "versions") {
        // An entry begins at the start of its versions start tag, and its end is filled in when
        // its end tag arrives.
        entry = ExpressionSetVersionEntry{std::nullopt, std::nullopt, e.begin + shift, 0};
      } else if (depth == 2 && entry && !capture && documents::is_metadata_namespace(e) &&
                 (e.local_name == "fullName" || e.local_name == "status")) {
        // Only direct children of a version are captured, and only one at a time.
        capture = FieldCapture{e.local_name == "fullName", e.end + shift, {}};
      }
      ++depth;
      break;
    case xml::EventKind::EmptyTag:
      // A self-closed root is the whole document and leaves nothing open.
      if (depth == 0) {
        if (auto root = check_root(e, "ExpressionSetDefinition"); !root) {
          return std::unexpected(std::move(root.error()));
        }
        root_closed = true;
      }
      break;
    case xml::EventKind::Text:
    case xml::EventKind::CData:
    // Dropping a reference would change the name or status it stands in.
    case xml::EventKind::Reference:
      // Only content directly inside the captured element, at depth 3, counts; content of elements
      // nested within it is dropped.
      if (capture && depth == 3) {
        documents::append_element_text(capture->text, e);
      }
      break;
    case xml::EventKind::EndTag:
      depth = depth == 0 ? 0 : depth - 1;
      if (depth == 2 && capture) {
        if (capture->is_full_name) {
          // When fullName or status repeats inside one version, the first value is kept and later
          // ones are ignored.
          if (!entry->full_name) {
            entry->full_name = std::move(capture->text);
          }
        } else if (!entry->status) {
          entry->status = ExpressionSetVersionStatus{std::move(capture->text),
                                                     capture->content_start, e.begin + shift};
        }
        capture.reset();
      } else if (depth == 1 && entry) {
        entry->end = e.end + shift;
        entries.push_back(std::move(*entry));
        entry.reset();
      } else if (depth == 0) {
        root_closed = true;
      }
      break;
    default:
      break;
    }
  }
  // A reader failure is reported ahead of an unclosed root.
  if (const auto& failure = reader.failure()) {
    return std::unexpected(documents::reader_error_detail(reader, body, *failure));
  }
  if (!root_closed) {
    return std::unexpected(std::string(kExpressionSetUnclosed));
  }
  return entries;
}

// This uses the same depth scheme one level higher: only the first direct child of the root with
// the given name in the metadata namespace is captured.
std::expected<std::optional<ExpressionSetVersionElement>, std::string>
read_expression_set_version_element(std::string_view text, std::string_view element_name) {
  const std::string_view body = documents::skip_byte_order_marks(text);
  const std::size_t shift = text.size() - body.size();
  xml::PullReader reader(body);
  std::optional<ExpressionSetVersionElement> found;
  std::optional<ExpressionSetVersionElement> capture;
  std::size_t depth = 0;
  bool root_closed = false;
  xml::Event e;
  while (reader.next_into(e)) {
    switch (e.kind) {
    case xml::EventKind::StartTag:
      if (depth == 0) {
        if (auto root = check_root(e, "ExpressionSetDefinitionVersion"); !root) {
          return std::unexpected(std::move(root.error()));
        }
      } else if (depth == 1 && !found && !capture && documents::is_metadata_namespace(e) &&
                 e.local_name == element_name) {
        // The element's content starts just after its start tag, and its end is set at its end
        // tag.
        capture = ExpressionSetVersionElement{{}, e.end + shift, 0};
      }
      ++depth;
      break;
    case xml::EventKind::EmptyTag:
      if (depth == 0) {
        if (auto root = check_root(e, "ExpressionSetDefinitionVersion"); !root) {
          return std::unexpected(std::move(root.error()));
        }
        root_closed = true;
      }
      break;
    case xml::EventKind::Text:
    case xml::EventKind::CData:
    case xml::EventKind::Reference:
      if (capture && depth == 2) {
        documents::append_element_text(capture->text, e);
      }
      break;
    case xml::EventKind::EndTag:
      depth = depth == 0 ? 0 : depth - 1;
      if (depth == 1 && capture) {
        capture->end = e.begin + shift;
        found = std::move(capture);
        capture.reset();
      } else if (depth == 0) {
        root_closed = true;
      }
      break;
    default:
      break;
    }
  }
  if (const auto& failure = reader.failure()) {
    return std::unexpected(documents::reader_error_detail(reader, body, *failure));
  }
  if (!root_closed) {
    return std::unexpected(std::string(kExpressionSetUnclosed));
  }
  return found;
}

std::expected<std::optional<std::string>, std::string>
read_expression_set_version_parent(std::string_view text) {
  auto element = read_expression_set_version_element(text, "expressionSetDefinition");
  if (!element) {
    return std::unexpected(std::move(element.error()));
  }
  // If the element is absent, the version names no parent.
  if (!*element) {
    return std::nullopt;
  }
  return std::move((*element)->text);
}

std::expected<StrippedExpressionSetVersions, std::string>
strip_expression_set_versions(std::string_view text) {
  auto entries = read_expression_set_definition_versions(text);
  if (!entries) {
    return std::unexpected(std::move(entries.error()));
  }
  StrippedExpressionSetVersions result;
  std::vector<Edit> edits;
  // Every version is cut; named ones are listed and unnamed ones are only counted.
  for (ExpressionSetVersionEntry& entry : *entries) {
    if (entry.full_name) {
      result.removed.push_back(std::move(*entry.full_name));
    } else {
      ++result.unnamed;
    }
    // Versions are siblings in document order, so these cuts ascend without overlapping, as
    // apply_edits requires.
    edits.push_back({line_cut_range(text, entry.start, entry.end), {}});
  }
  result.text = apply_edits(text, edits);
  return result;
}

std::expected<DeactivatedExpressionSetVersions, std::string>
deactivate_expression_set_definition_versions(std::string_view text,
                                              const std::set<std::string>& remove) {
  auto entries = read_expression_set_definition_versions(text);
  if (!entries) {
    return std::unexpected(std::move(entries.error()));
  }
  DeactivatedExpressionSetVersions result;
  std::vector<Edit> edits;
  // Example: with remove = {"V2"}, version V2 is cut, while V1 with status Active stays, is listed
  // as kept and has its status rewritten to Inactive; a version without a fullName is never cut.
  for (ExpressionSetVersionEntry& entry : *entries) {
    if (entry.full_name && remove.contains(*entry.full_name)) {
      result.removed.push_back(std::move(*entry.full_name));
      edits.push_back({line_cut_range(text, entry.start, entry.end), {}});
      continue;
    }
    if (entry.full_name) {
      result.kept.push_back(std::move(*entry.full_name));
    } else {
      ++result.unnamed;
    }
    // A version without a status element gets none added, and the comparison is exact, so any
    // value other than "Inactive" is replaced.
    if (entry.status && entry.status->text != kInactive) {
      // The status range lies inside a version that is not cut and after that version's start, so
      // the edits still ascend.
      edits.push_back({{entry.status->start, entry.status->end}, kInactive});
    }
  }
  result.text = apply_edits(text, edits);
  return result;
}

std::expected<std::optional<DeactivatedExpressionSetVersion>, std::string>
deactivate_expression_set_version(std::string_view text) {
  auto status = read_expression_set_version_element(text, "status");
  if (!status) {
    return std::unexpected(std::move(status.error()));
  }
  // Only an exact "Active" status is rewritten; an absent status or any other value gives none,
  // which is why the former value is always "Active".
  if (!*status || (*status)->text != "Active") {
    return std::nullopt;
  }
  return DeactivatedExpressionSetVersion{
      splice_text(text, (*status)->start, (*status)->end, kInactive), "Active"};
}

} // namespace quillmark::merging
