// What the retrieved document of each comparison row names: reference pairs from the row to
// the components it mentions, and for the rows that cannot be deployed as metadata the first
// row whose document needs them.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "documents/custom_metadata_record.h"
#include "documents/document_conventions.h"
#include "domain/comparison_row.h"
#include "domain/dependency_maps.h"
#include "domain/dependency_warnings.h"
#include "metadata_types/component_key.h"

namespace quillmark::dependency {

// The row `from` names the component `to`; `to` may have no row, and may equal `from`.
struct ReferencePair {
  metadata_types::ComponentKey from;
  metadata_types::ComponentKey to;

  friend bool operator==(const ReferencePair&, const ReferencePair&) = default;
};

// The pairs of every row, section by section (context definitions, global value sets,
// decision tables, lookup filters, summaries, custom metadata records, expression sets,
// pricing recipes, dataset links, product bundles), rows in order within a section. A
// document that cannot be read is reported in the warnings and names nothing. Never fails.
std::vector<ReferencePair> scan_document_references(const std::vector<domain::ComparisonRow>& rows,
                                                    domain::DependencyWarnings& warnings);

// Referenced row → the first row naming it, for the referenced rows that change but travel
// without metadata (blocked, or only their permissions). Never fails.
domain::ReferenceOrigins scan_retrieved_documents(const std::vector<domain::ComparisonRow>& rows,
                                                  domain::DependencyWarnings& warnings);

// The record's type and fields; a failure is first reported in the warnings, with a text of
// its own for a record name that is not "Type.Record".
std::expected<documents::CustomMetadataRecordFields, documents::MetadataDocumentError>
read_custom_metadata_record_or_warn(std::string_view name, std::string_view text,
                                    domain::DependencyWarnings& warnings);

} // namespace quillmark::dependency
