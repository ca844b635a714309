// A layout text under edit with the positions of its elements, kept current splice by splice.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "documents/document_conventions.h"
#include "merging/layout_positions.h"

namespace quillmark::merging {

// Reading the whole text again after every edit made a merge of n elements cost n + 1 reads of
// the layout. Here an edit reads only what it wrote, in the context of the start tags around it
// (their namespace declarations decide what the new elements are), or at worst the one root
// child it changed; the positions are those a fresh `collect_layout_element_positions` of the
// edited text would give.
class LayoutEditIndex {
 public:
  // `text` is the layout after its byte-order marks; `path` only fills errors. Fails as
  // `parse_layout_document` does.
  static std::expected<LayoutEditIndex, documents::MetadataDocumentError>
  read(std::string text, const std::filesystem::path& path);

  const std::string& text() const { return text_; }
  const LayoutPositions& positions() const { return positions_; }
  // The "<" of the root's start tag.
  std::size_t root_start() const { return root_start_; }
  // Just past the ">" of the root's start tag.
  std::size_t root_content_start() const { return root_content_start_; }

  // Replaces the bytes [start, end) of the text with `replacement`, which holds whole elements:
  // an item or a run of items inside a column, a column inside a section, a root child, or an
  // insertion between children of one of these. Fails when the edited text no longer reads as a
  // layout; the index must not be used after that.
  std::expected<void, documents::MetadataDocumentError> splice(std::size_t start, std::size_t end,
                                                               std::string_view replacement);

 private:
  struct Edit;

  LayoutEditIndex(std::string text, std::filesystem::path path);

  bool reindex_column_piece(std::size_t section, std::size_t column, const Edit& edit);
  bool reindex_root_piece(std::size_t piece_start, std::size_t piece_end, const Edit& edit);
  std::expected<void, documents::MetadataDocumentError> reindex_all();

  std::string text_;
  std::filesystem::path path_;
  LayoutPositions positions_;
  std::size_t root_start_ = 0;
  std::size_t root_content_start_ = 0;
};

} // namespace quillmark::merging
