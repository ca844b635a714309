// Reading one top-level element of an expression set definition version document, such as the
// name of the definition the version belongs to.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark::metadata {

// The text content of one top-level element, as the document holds it (not trimmed), and the
// byte range of that content in the whole text (leading byte-order marks counted).
struct VersionElement {
  std::string text;
  std::size_t content_begin = 0;
  std::size_t content_end = 0;

  friend bool operator==(const VersionElement&, const VersionElement&) = default;
};

// The first element `name` directly under an ExpressionSetDefinitionVersion root in the
// Metadata API namespace; none when there is no such element. Fails with "the root element is
// `{}`, not `{}`", "the document has no closing root element" or the reader's description.
std::expected<std::optional<VersionElement>, std::string>
read_expression_set_version_element(std::string_view text, std::string_view name);

} // namespace quillmark::metadata
