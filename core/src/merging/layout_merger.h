// Carries selected fields and related lists of a source page layout into the target's copy of
// the layout as text edits, keeping every byte of the target it does not touch.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "documents/layout_reader.h"

namespace quillmark::merging {

enum class LayoutElementKind { Field, RelatedList };

struct SelectedLayoutElement {
  LayoutElementKind kind = LayoutElementKind::Field;
  std::string name;
};

struct LayoutMergeError {
  enum class Kind { MissingInSource, UnparsableTarget, UnwritableTarget };
  Kind kind = Kind::MissingInSource;
  // The element name, the reader's reason, or why the copied elements would not be read back.
  std::string detail;

  // "The selected layout element is missing from the source layout: {}",
  // "Could not parse the target layout document: {}" or
  // "The selected layout elements cannot be written into the target layout document: {}".
  std::string message() const;
  friend bool operator==(const LayoutMergeError&, const LayoutMergeError&) = default;
};

// The whole new target text; on failure no text at all.
std::expected<std::string, LayoutMergeError>
merge_layout_elements(std::string_view target_text, const documents::LayoutModel& source,
                      const std::vector<SelectedLayoutElement>& selection);

// The five markup characters as entity references; every other byte as it is.
std::string escape_layout_xml_text(std::string_view text);

} // namespace quillmark::merging
