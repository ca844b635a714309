// The per-container permission merge and the permission sets it writes new.
#include "merging/permission_component_merge.h"

#include <array>

#include "documents/byte_order_marks.h"
#include "documents/document_conventions.h"
#include "documents/permission_reader.h"
#include "domain/fls_selection.h"
#include "merging/permission_merger.h"
#include "xml/escape.h"
#include "xml/pull_reader.h"

namespace quillmark::merging {
namespace {

using domain::PermissionContainerKind;

// Packaged containers belong to their package: the transfer never writes into them.
bool is_namespaced_container(std::string_view full_name) {
  return full_name.find("__") != std::string_view::npos;
}

PermissionTransferError transfer_failure(std::string text) {
  return PermissionTransferError::message(std::move(text));
}

// A target read whole in one pass of the tokenizer: its entries, checked as the permission
// reader checks them (keeping the grants of the wanted subjects only), and the event document
// the merge edits.
struct ReadTarget {
  documents::PermissionEntries entries;
  std::expected<PermissionEventDocument, PermissionMergeError> events;
};

// A failure of the entries is the target's own and comes first, as if the permission reader
// had read the whole text before the merge read it again; the event document's failure is
// left for the merge to report after its own checks.
std::expected<ReadTarget, std::string>
read_target(std::string_view text, const documents::PermissionComponentKey& key,
            const std::set<domain::PermissionSubject>& wanted) {
  documents::PermissionEntryReader entries(text, key, &wanted);
  PermissionEventDocumentReader events(
      text, text.size() - documents::skip_byte_order_marks(text).size(), key);
  xml::PullReader reader(text);
  xml::Event event;
  while (reader.next_into(event) && entries.add(event)) {
    // A failure of the event document is kept for its `finish`.
    events.add(event);
  }
  auto read = entries.finish(reader);
  if (!read) {
    return std::unexpected(std::move(read.error()));
  }
  return ReadTarget{std::move(*read), events.finish(reader)};
}

} // namespace

std::string escape_permission_xml_text(std::string_view text) {
  return xml::escape_xml_text(text);
}

std::string write_new_permission_set(std::string_view source_text, std::string_view full_name) {
  static constexpr std::array<std::string_view, 3> kCopied{"description", "label", "license"};
  // Each value comes back trimmed.
  const auto values = documents::read_permission_document_values(source_text, kCopied);
  const auto& [description, label, license] = std::tie(values[0], values[1], values[2]);
  documents::MetadataDocumentWriter writer(
      documents::permission_kind_name(PermissionContainerKind::PermissionSet));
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
    const documents::PermissionComponentKey key =
        documents::new_permission_component_key(source_key.kind, source_key.full_name);
    // Only the source's grants are merged: its text is not copied into the document.
    // Both documents are read whole and checked, but only the grants that travel are kept.
    auto source_entries = documents::read_wanted_permission_entries(source_text, key, subjects);
    if (!source_entries) {
      return std::unexpected(transfer_failure(std::move(source_entries.error())));
    }
    const documents::PermissionDocument source{
        key, {}, {}, std::move(source_entries->grants), std::move(source_entries->unrecognised)};
    std::expected<PermissionMergeOutcome, PermissionMergeError> outcome;
    if (const auto found = target_documents.find(key); found != target_documents.end()) {
      auto target = read_target(found->second, key, subjects);
      if (!target) {
        return std::unexpected(transfer_failure(std::move(target.error())));
      }
      // The merge takes the target's text from its event document: the document carries none.
      const documents::PermissionDocument target_document{
          key, {}, {}, std::move(target->entries.grants), std::move(target->entries.unrecognised)};
      outcome = merge_permission_document(source, target_document, std::move(target->events),
                                          selection, mode);
    } else if (key.kind == PermissionContainerKind::PermissionSet) {
      const documents::PermissionDocument target{
          key, {}, write_new_permission_set(source_text, key.full_name), {}, {}};
      outcome = merge_permission_document(source, target, selection, mode);
    } else {
      // Profiles are never created.
      continue;
    }
    if (!outcome) {
      return std::unexpected(transfer_failure(std::move(outcome.error().message)));
    }
    if (outcome->merged_document) {
      merged.emplace(key, std::move(outcome->merged_document->text));
    }
  }
  return merged;
}

} // namespace quillmark::merging
