// Brings the access of selected subjects from a source permission set or profile into the
// target of the same identity by the transfer mode, rewriting only their permission elements.
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "documents/permission_models.h"
#include "domain/fls_mode.h"
#include "domain/fls_selection.h"
#include "merging/permission_rendering.h"
#include "xml/event.h"

namespace quillmark::xml {
class PullReader;
} // namespace quillmark::xml

namespace quillmark::merging {

inline constexpr std::string_view kFlsModeTransfersNothing =
    "FLS mode does not transfer field-level security";
inline constexpr std::string_view kPermissionIdentityMismatch =
    "Source and target permission components must share one identity";

struct PermissionMergeError {
  std::string message;
  friend bool operator==(const PermissionMergeError&, const PermissionMergeError&) = default;
};

struct MergedPermissionDocument {
  std::string full_name;
  domain::PermissionContainerKind kind = domain::PermissionContainerKind::PermissionSet;
  std::string text;
  std::map<domain::PermissionSubject, domain::PermissionGrant> grants;
};

struct PermissionMergeOutcome {
  // Absent when no processed subject needed a change.
  std::optional<MergedPermissionDocument> merged_document;
  // The grant the target ends with, for every subject merged (changed or already matching).
  std::map<domain::PermissionSubject, domain::PermissionGrant> desired_grants;
  std::set<domain::PermissionSubject> no_change_subjects;
  std::set<domain::PermissionSubject> required_field_subjects;
  // The unrecognised value text, or none for a default record type that cannot be hidden.
  std::map<domain::PermissionSubject, std::optional<std::string>> unrecognised_values;
};

// A pure function of its inputs: reads no file and changes neither document.
std::expected<PermissionMergeOutcome, PermissionMergeError>
merge_permission_document(const documents::PermissionDocument& source,
                          const documents::PermissionDocument& target,
                          const domain::FlsSelection& selection, domain::FlsMode mode);

// The reading of the target's text into its event document, fed one event at a time by a
// caller that drives the tokenizer itself, so that one pass over the target serves its
// permission reader too. The text and the key must outlive the reader.
class PermissionEventDocumentReader {
 public:
  // `text` is what the events' offsets count in; the document proper begins at `body_begin`,
  // after any byte-order marks, which the merged text leaves out.
  PermissionEventDocumentReader(std::string_view text, std::size_t body_begin,
                                const documents::PermissionComponentKey& key);
  ~PermissionEventDocumentReader();
  PermissionEventDocumentReader(const PermissionEventDocumentReader&) = delete;
  PermissionEventDocumentReader& operator=(const PermissionEventDocumentReader&) = delete;

  // False once the target has failed: feed nothing more and ask `finish` why.
  bool add(const xml::Event& event);
  // After the last event: the event document, or why the target cannot be merged into.
  std::expected<PermissionEventDocument, PermissionMergeError>
  finish(const xml::PullReader& reader);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The merge into a target whose text was read already: `target_events` is what a
// `PermissionEventDocumentReader` finished with. Its failure is reported as the merge's, after
// the checks of the mode and the identity, as if the merge had read the text itself.
std::expected<PermissionMergeOutcome, PermissionMergeError> merge_permission_document(
    const documents::PermissionDocument& source, const documents::PermissionDocument& target,
    std::expected<PermissionEventDocument, PermissionMergeError> target_events,
    const domain::FlsSelection& selection, domain::FlsMode mode);

// Head, segments and tail written back event by event.
std::expected<std::string, std::string>
serialize_permission_document(const PermissionEventDocument& document);

} // namespace quillmark::merging
