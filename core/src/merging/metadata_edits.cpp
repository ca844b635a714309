// The shared helpers of every text-preserving metadata edit.
#include "merging/metadata_edits.h"

#include <stdexcept>

#include <fmt/format.h>

#include "documents/document_conventions.h"
#include "documents/metadata_namespace.h"
#include "text/utf8.h"

namespace quillmark::merging {

namespace {

// Compared as a whole three-byte unit; a partial mark at the start is not counted.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A position inside a UTF-8 sequence or past the end would make a splice write broken text into
// the customer's file; that can only come from a bug, so it stops the operation.
void require_boundary(std::string_view text, std::size_t position) {
  // The size check comes first, so `text[position]` is never read past the end. The end itself is
  // a boundary, and otherwise the byte must not be a continuation byte (top bits 10). In "é" (0xC3
  // 0xA9), position 1 fails.
  const bool inside =
      position <= text.size() &&
      (position == text.size() || (static_cast<unsigned char>(text[position]) & 0xC0) != 0x80);
  if (!inside) {
    throw std::logic_error(fmt::format(
        "edit position {} is not a character boundary of a {}-byte text", position, text.size()));
  }
}

void require_range(std::string_view text, std::size_t start, std::size_t end) {
  require_boundary(text, start);
  require_boundary(text, end);
  // Checked after both ends are known to be boundaries; an empty range with start equal to end
  // passes.
  if (start > end) {
    throw std::logic_error(fmt::format("edit range {}..{} runs backwards", start, end));
  }
}

// Only bytes before `position` are searched, so a newline at `position` itself does not count;
// with no newline before it, the line starts at 0.
std::size_t line_start_of(std::string_view text, std::size_t position) {
  const std::size_t feed = text.substr(0, position).rfind('\n');
  return feed == std::string_view::npos ? 0 : feed + 1;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

} // namespace

std::string_view byte_order_mark_prefix(std::string_view text) {
  std::size_t length = 0;
  // Repeated marks all count: two marks give a six-byte prefix, and none gives an empty view.
  while (text.substr(length).starts_with(kByteOrderMark)) {
    length += kByteOrderMark.size();
  }
  return text.substr(0, length);
}

std::expected<void, std::string> check_document_utf8(std::string_view text) {
  if (auto valid = text::validate_utf8(text); !valid) {
    return std::unexpected(
        fmt::format("metadata is not valid UTF-8: {}", text::describe_utf8_error(valid.error())));
  }
  return {};
}

std::string_view document_line_ending(std::string_view text) {
  // A single "\r\n" anywhere makes the whole text use "\r\n"; an empty text gets "\n".
  return text.find("\r\n") == std::string_view::npos ? "\n" : "\r\n";
}

std::string splice_text(std::string_view text, std::size_t start, std::size_t end,
                        std::string_view replacement) {
  require_range(text, start, end);
  std::string out;
  // An upper bound on the output size, since the cut bytes are not copied.
  out.reserve(text.size() + replacement.size());
  out.append(text.substr(0, start));
  out.append(replacement);
  out.append(text.substr(end));
  return out;
}

// Widens the cut to the whole line when only blanks stand before `start`, and takes one line break
// after `end`. For "a\n  <x/>\nb" with 4..8, the cut is 2..9, which leaves "a\nb".
CutRange line_cut_range(std::string_view text, std::size_t start, std::size_t end) {
  require_range(text, start, end);
  const std::size_t line_start = line_start_of(text, start);
  bool blanks_only = true;
  for (std::size_t i = line_start; i < start; ++i) {
    blanks_only = blanks_only && is_blank(text[i]);
  }
  CutRange cut{blanks_only ? line_start : start, end};
  const std::string_view after = text.substr(end);
  // "\r\n" is tried first so that a CRLF break is taken whole; only one break is ever taken.
  if (after.starts_with("\r\n")) {
    cut.end = end + 2;
  } else if (after.starts_with('\n')) {
    cut.end = end + 1;
  }
  return cut;
}

std::string_view element_indentation(std::string_view text, std::size_t position) {
  require_boundary(text, position);
  const std::size_t line_start = line_start_of(text, position);
  std::size_t stop = line_start;
  // Stops at the first byte that is not a blank, so in "  x <a" the result is "  ".
  while (stop < position && is_blank(text[stop])) {
    ++stop;
  }
  return text.substr(line_start, stop - line_start);
}

std::optional<std::string_view> metadata_local_name(const xml::Event& element) {
  if (!element.is_element_start() || !documents::is_metadata_namespace(element) ||
      !text::validate_utf8(element.local_name)) {
    return std::nullopt;
  }
  return element.local_name;
}

// An empty result means children are written without a prefix. That happens when the root has no
// prefix, or when its default namespace is already the metadata namespace.
std::string root_child_prefix(const xml::Event& root) {
  if (root.prefix.empty()) {
    return {};
  }
  // The tokenizer has read these declarations already; one it refused never gets here.
  xml::AttributeReader attributes = root.attributes(xml::DuplicateCheck::Off);
  // The loop ends when the reader has nothing more or returns an attribute it could not read. Only
  // the first `xmlns` is looked at; the loop breaks there whatever its value.
  for (auto attribute = attributes.next(); attribute && *attribute; attribute = attributes.next()) {
    if ((*attribute)->name == "xmlns") {
      const auto uri = (*attribute)->value();
      if (uri && *uri == documents::MetadataNamespace) {
        return {};
      }
      break;
    }
  }
  return fmt::format("{}:", root.prefix);
}

} // namespace quillmark::merging
