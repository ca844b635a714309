// Block reasons of the synthesis report and the document paths of both formats.
#include "revenue_sync/synthesis_report.h"

#include <optional>

#include <fmt/format.h>

#include "xml/control_characters.h"

namespace quillmark::revenue_sync {

// Any type other than ProductBundle is named ConstraintModel. The map assignment replaces an
// earlier reason for the type, while the report keeps a line for every call.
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

void store_document(SynthesisReport& report, const metadata_types::ComponentKey& key,
                    std::string_view label, std::string text,
                    std::map<std::string, std::string>& documents) {
  const bool bundle = key.type == metadata_types::MetadataType::ProductBundle;
  // The result is the index of the offending byte. Its value is printed with at least four hex
  // digits, so byte 0x1B reads U+001B.
  const std::optional<std::size_t> control = xml::find_forbidden_control(text);
  if (!control) {
    // The path is chosen by type. A later store under the same path overwrites the earlier text.
    documents[bundle ? bundle_document_path(key.name) : model_document_path(key.name)] =
        std::move(text);
    return;
  }
  std::string reason = fmt::format(
      "The {} {} in {} holds the control character U+{:04X}, which an XML document cannot carry; "
      "its document was not written.",
      bundle ? "product bundle" : "constraint model", key.name, label,
      static_cast<unsigned>(text[*control]));
  report.lines.push_back(reason);
  // The first reason for a key is kept, and each later one is appended after "; ", so one row can
  // name several documents' blocks.
  const auto [row, added] = report.blocked_rows.try_emplace(key, reason);
  if (!added) {
    row->second += "; " + reason;
  }
}

} // namespace quillmark::revenue_sync
