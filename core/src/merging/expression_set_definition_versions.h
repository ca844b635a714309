// The versions of an ExpressionSetDefinition document (stripping them, or removing the named
// ones and sending the rest Inactive) and the top-level elements and status of an
// ExpressionSetDefinitionVersion document.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark::merging {

struct ExpressionSetVersionStatus {
  std::string text;
  // The content between the tags, in the full text.
  std::size_t start = 0;
  std::size_t end = 0;

  friend bool operator==(const ExpressionSetVersionStatus&,
                         const ExpressionSetVersionStatus&) = default;
};

// One `versions` child of the root. Texts are joined as they stand, not trimmed; offsets index
// the full text, leading byte-order marks included.
struct ExpressionSetVersionEntry {
  std::optional<std::string> full_name;
  std::optional<ExpressionSetVersionStatus> status;
  std::size_t start = 0;
  std::size_t end = 0;

  friend bool operator==(const ExpressionSetVersionEntry&,
                         const ExpressionSetVersionEntry&) = default;
};

// The text content of one top-level element of a version document and its range.
struct ExpressionSetVersionElement {
  std::string text;
  std::size_t start = 0;
  std::size_t end = 0;

  friend bool operator==(const ExpressionSetVersionElement&,
                         const ExpressionSetVersionElement&) = default;
};

struct StrippedExpressionSetVersions {
  std::string text;
  // Full names of the removed versions, in document order.
  std::vector<std::string> removed;
  // Removed versions without a full name.
  std::size_t unnamed = 0;
};

struct DeactivatedExpressionSetVersions {
  std::string text;
  // Full names, in document order.
  std::vector<std::string> kept;
  std::vector<std::string> removed;
  // Versions without a full name; they are always kept.
  std::size_t unnamed = 0;
};

struct DeactivatedExpressionSetVersion {
  std::string text;
  std::string former_status;
};

inline constexpr std::string_view kExpressionSetUnclosed =
    "the document has no closing root element";

std::expected<std::vector<ExpressionSetVersionEntry>, std::string>
read_expression_set_definition_versions(std::string_view text);

// The document without any `versions` element.
std::expected<StrippedExpressionSetVersions, std::string>
strip_expression_set_versions(std::string_view text);

// Removes the versions whose full name is in `remove` (byte-exact) and sets the status of every
// other version to Inactive.
std::expected<DeactivatedExpressionSetVersions, std::string>
deactivate_expression_set_definition_versions(std::string_view text,
                                              const std::set<std::string>& remove);

std::expected<std::optional<ExpressionSetVersionElement>, std::string>
read_expression_set_version_element(std::string_view text, std::string_view element_name);

// The name of the version's parent definition, or none.
std::expected<std::optional<std::string>, std::string>
read_expression_set_version_parent(std::string_view text);

// A version document whose status is exactly "Active", with the status set to "Inactive"; none
// for any other status or none at all.
std::expected<std::optional<DeactivatedExpressionSetVersion>, std::string>
deactivate_expression_set_version(std::string_view text);

} // namespace quillmark::merging
