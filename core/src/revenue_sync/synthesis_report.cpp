// Block reasons of the synthesis report and the document paths of both formats.
#include "revenue_sync/synthesis_report.h"

#include <fmt/format.h>

namespace quillmark::revenue_sync {

void record_blocked_rows(SynthesisReport& report, metadata_types::MetadataType type,
                         std::string_view reason) {
  const std::string_view type_name =
      type == metadata_types::MetadataType::ProductBundle ? "ProductBundle" : "ConstraintModel";
  report.lines.push_back(fmt::format("{} rows are blocked: {}", type_name, reason));
  report.blocked_types[type] = std::string(reason);
}

std::string bundle_document_path(std::string_view name) {
  return fmt::format("productBundles/{}.productBundle-meta.xml", name);
}

std::string model_document_path(std::string_view name) {
  return fmt::format("constraintModels/{}.constraintModel-meta.xml", name);
}

} // namespace quillmark::revenue_sync
