// The constraint-model document: one constraint model of one org with its definition, versions
// and tags, in the system's own XML format.
#pragma once

#include <compare>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "revenue_documents/document_conventions.h"

namespace quillmark::revenue_documents {

struct ConstraintModelVersion {
  // The version's developer name.
  std::string name{};
  // As the org reports it.
  std::string status{};
  // The version's definition-version metadata document text, or empty.
  std::string shell{};
  // The version's constraint-model language source, or empty.
  std::string constraint_model_text{};

  friend bool operator==(const ConstraintModelVersion&, const ConstraintModelVersion&) = default;
};

// A link from the model to a bundle record, naming the record by natural keys.
struct ConstraintModelTag {
  std::string type{};
  std::string tag{};
  std::vector<std::pair<std::string, std::string>> further_attributes{};
  // The reference that could not be resolved.
  std::optional<std::string> unresolved{};

  // Type, tag, further attributes pair by pair (a prefix first), then unresolved (absent first);
  // texts by bytes.
  friend auto operator<=>(const ConstraintModelTag&, const ConstraintModelTag&) = default;
  friend bool operator==(const ConstraintModelTag&, const ConstraintModelTag&) = default;
};

struct ConstraintModelDocument {
  // Not part of the document: the writer ignores it and the reader leaves it empty.
  std::string name{};
  // The text of the model's expression set definition metadata, or empty.
  std::string definition{};
  std::vector<ConstraintModelVersion> versions{};
  std::vector<ConstraintModelTag> tags{};

  friend bool operator==(const ConstraintModelDocument&, const ConstraintModelDocument&) = default;
};

// The whole document, versions sorted by name (stably) and tags sorted without exact duplicates,
// so two models that differ only in order give the same text. Never fails.
std::string write_constraint_model_document(const ConstraintModelDocument& document);

// The model in document order, or the first fault of the text.
std::expected<ConstraintModelDocument, DocumentReadError>
read_constraint_model_document(std::string_view text);

// The names of the versions whose status is exactly "Active" (letter case as written), in
// document order.
std::vector<std::string>
collect_active_versions(const std::vector<ConstraintModelVersion>& versions);

// The names of the document's own version elements, empty ones left out; none for a text that
// does not read as a constraint-model document. A definition, shell or model text may quote
// markup of its own, which names no version of this model.
std::set<std::string> constraint_model_version_names(std::string_view document_text);

} // namespace quillmark::revenue_documents
