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

// Stores the written document of a bundle or model (`key`) of the org called `label` under its
// document path, unless a record text put into it a control character that no XML document can
// carry: every reader would refuse such a document and every scan of it find nothing, so it is
// not stored, and a line and the row's reason (added to an earlier one) name the component.
void store_document(SynthesisReport& report, const metadata_types::ComponentKey& key,
                    std::string_view label, std::string text,
                    std::map<std::string, std::string>& documents);

} // namespace quillmark::revenue_sync
