// The per-container permission merge and the permission sets it writes new.
#include "metadata/permission_component_merge.h"

#include <array>

#include "domain/fls_selection.h"
#include "metadata/document_conventions.h"
#include "metadata/permission_merger.h"
#include "metadata/permission_reader.h"
#include "xml/escape.h"

namespace quillmark::metadata {
namespace {

using domain::PermissionContainerKind;

// Packaged containers belong to their package: the transfer never writes into them.
bool is_namespaced_container(std::string_view full_name) {
  return full_name.find("__") != std::string_view::npos;
}

PermissionTransferError transfer_failure(std::string text) {
  return PermissionTransferError::message(std::move(text));
}

} // namespace

std::string escape_permission_xml_text(std::string_view text) {
  return xml::escape_xml_text(text);
}

std::string write_new_permission_set(std::string_view source_text, std::string_view full_name) {
  static constexpr std::array<std::string_view, 3> kCopied{"description", "label", "license"};
  // Each value comes back trimmed.
  const auto values = read_permission_document_values(source_text, kCopied);
  const auto& [description, label, license] = std::tie(values[0], values[1], values[2]);
  MetadataDocumentWriter writer(permission_kind_name(PermissionContainerKind::PermissionSet));
  if (description) {
    writer.element("description", *description);
  }
  writer.element("label", label && !label->empty() ? std::string_view(*label) : full_name);
  if (license && !license->empty()) {
    writer.element("license", *license);
  }
  return writer.finish();
}

std::expected<PermissionComponentTexts, PermissionTransferError>
merge_permission_component(const PermissionComponentTexts& source_documents,
                           const PermissionComponentTexts& target_documents,
                           const std::set<domain::PermissionSubject>& subjects,
                           domain::FlsMode mode) {
  // The subjects reach the merger as they are: no field definition adjusts their grants here.
  const domain::FlsSelection selection{{}, subjects};
  PermissionComponentTexts merged;
  for (const auto& [source_key, source_text] : source_documents) {
    if (is_namespaced_container(source_key.full_name)) {
      continue;
    }
    const PermissionComponentKey key =
        new_permission_component_key(source_key.kind, source_key.full_name);
    // Only the source's grants are merged: its text is not copied into the document.
    // Both documents are read whole and checked, but only the grants that travel are kept.
    auto source_entries = read_wanted_permission_entries(source_text, key, subjects);
    if (!source_entries) {
      return std::unexpected(transfer_failure(std::move(source_entries.error())));
    }
    const PermissionDocument source{
        key, {}, {}, std::move(source_entries->grants), std::move(source_entries->unrecognised)};
    PermissionDocument target;
    if (const auto found = target_documents.find(key); found != target_documents.end()) {
      auto target_entries = read_wanted_permission_entries(found->second, key, subjects);
      if (!target_entries) {
        return std::unexpected(transfer_failure(std::move(target_entries.error())));
      }
      target = PermissionDocument{key,
                                  {},
                                  found->second,
                                  std::move(target_entries->grants),
                                  std::move(target_entries->unrecognised)};
    } else if (key.kind == PermissionContainerKind::PermissionSet) {
      target =
          PermissionDocument{key, {}, write_new_permission_set(source_text, key.full_name), {}, {}};
    } else {
      // Profiles are never created.
      continue;
    }
    auto outcome = merge_permission_document(source, target, selection, mode);
    if (!outcome) {
      return std::unexpected(transfer_failure(std::move(outcome.error().message)));
    }
    if (outcome->merged_document) {
      merged.emplace(key, std::move(outcome->merged_document->text));
    }
  }
  return merged;
}

} // namespace quillmark::metadata
