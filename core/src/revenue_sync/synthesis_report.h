// The input and the result of the document synthesis: both orgs of a comparison, the selected
// bundle and model names, and the documents, report lines and block reasons it produces.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "metadata_types/component_key.h"
#include "metadata_types/metadata_type.h"

namespace quillmark::revenue_sync {

// One org of the comparison.
struct SynthesisSide {
  // How every port operation names the org to the CLI.
  std::string org;
  // How messages speak of the org.
  std::string label;
  // The ExpressionSetDefinition documents the comparison retrieved, by name.
  std::map<std::string, std::string> definitions;
  // The ExpressionSetDefinitionVersion documents the comparison retrieved, by name.
  std::map<std::string, std::string> definition_versions;
};

struct SynthesisRequest {
  SynthesisSide source;
  SynthesisSide target;
  std::set<std::string> bundle_names;
  std::set<std::string> model_names;
  // The Metadata API version of the comparison, such as 66.0.
  std::string api_version;
};

struct SynthesisReport {
  std::vector<std::string> lines;
  // Relative path below the metadata root to document text.
  std::map<std::string, std::string> source_documents;
  std::map<std::string, std::string> target_documents;
  // A row reason wins over a type reason for the same row.
  std::map<metadata_types::MetadataType, std::string> blocked_types;
  std::map<metadata_types::ComponentKey, std::string> blocked_rows;
};

// Adds the line "{type} rows are blocked: {reason}" and makes the reason the type's, replacing
// an earlier one.
void record_blocked_rows(SynthesisReport& report, metadata_types::MetadataType type,
                         std::string_view reason);

std::string bundle_document_path(std::string_view name);
std::string model_document_path(std::string_view name);

} // namespace quillmark::revenue_sync
