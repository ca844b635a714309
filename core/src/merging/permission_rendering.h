// A permission set or profile as a list of top-level segments over its text, and the rendering
// of one subject's permission element into it: replaced, inserted, removed or rewritten to no
// access.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "documents/permission_models.h"
#include "domain/permission_container_kind.h"
#include "domain/permission_grant.h"
#include "domain/permission_subject.h"
#include "xml/event.h"

namespace quillmark::merging {

// A top-level element of the root, or one event that stands directly inside the root.
struct PermissionSegment {
  bool is_element = false;
  // The kind of a single event; an element's first event.
  xml::EventKind kind = xml::EventKind::Text;
  // The segment as it is written out: a view of the target text, or of text the document owns.
  std::string_view text;
  // Elements: the local name as written.
  std::string_view local_name;
  bool in_metadata_namespace = false;
  const documents::PermissionSection* section = nullptr;
  // The trimmed text of the element's key child.
  std::optional<std::string_view> key;
  // Record type elements: the trimmed text of their `default` and `personAccountDefault`
  // children, which a rewrite keeps.
  std::optional<std::string_view> default_flag;
  std::optional<std::string_view> person_account_default;
};

// The top-level segments in written order. A segment never moves once added: inserting or
// removing one relinks its neighbours, so a large profile takes many edits without shifting
// everything after each of them.
class PermissionSegments {
 public:
  using Id = std::uint32_t;
  static constexpr Id kNone = std::numeric_limits<Id>::max();

  void reserve(std::size_t count);
  // Adds a segment after the last one.
  PermissionSegment& append();
  // Adds a segment before `at`, or after the last one when `at` is kNone.
  Id insert_before(Id at, PermissionSegment segment);
  void erase(Id id);

  Id first() const { return first_; }
  Id last() const { return last_; }
  Id next(Id id) const { return links_[id].next; }
  Id previous(Id id) const { return links_[id].previous; }

  PermissionSegment& operator[](Id id) { return items_[id]; }
  const PermissionSegment& operator[](Id id) const { return items_[id]; }

 private:
  struct Links {
    Id previous = kNone;
    Id next = kNone;
  };
  Id add(PermissionSegment segment);

  std::vector<PermissionSegment> items_;
  std::vector<Links> links_;
  Id first_ = kNone;
  Id last_ = kNone;
};

// Where each subject's element stands, found in one pass over the document the first time an
// element is rendered and kept up to date by every edit after it.
struct PermissionElementIndex {
  // The value for a subject listed more than once: which element to rewrite is unknowable, so
  // it counts as none.
  static constexpr PermissionSegments::Id kAmbiguous = documents::PermissionKeyTable::kNoValue - 1;
  static_assert(PermissionSegments::kNone == documents::PermissionKeyTable::kNoValue);

  // The element of each subject kind and key: its segment, kAmbiguous, or kNone when the
  // document has none.
  documents::PermissionKeyTable by_key;
  // The last element of each section in written order, by subject kind.
  std::array<PermissionSegments::Id, 6> last_of_section;
};

// The target read once: views into its text, so that nothing but the rewritten elements is
// copied before the result is written.
struct PermissionEventDocument {
  PermissionEventDocument() = default;
  // The views point into `owned`, which a copy would not carry along.
  PermissionEventDocument(const PermissionEventDocument&) = delete;
  PermissionEventDocument& operator=(const PermissionEventDocument&) = delete;
  PermissionEventDocument(PermissionEventDocument&&) = default;
  PermissionEventDocument& operator=(PermissionEventDocument&&) = default;

  // Through the root start tag.
  std::string_view head;
  PermissionSegments segments;
  // From the root end tag on.
  std::string_view tail;
  std::string indentation;
  // Put in front of every element name written: what makes an element directly inside the root
  // a metadata element ("md:" when the root binds the namespace to md and has another default,
  // or none). Mostly empty.
  std::string element_prefix;
  std::string_view root_local_name;
  domain::PermissionContainerKind kind = domain::PermissionContainerKind::PermissionSet;
  // Text that the views hold besides the target's: rendered elements and end tags written in
  // their plain form. A deque never moves what it holds.
  std::deque<std::string> owned;
  // Built by the first rendering.
  std::optional<PermissionElementIndex> index;

  std::string_view own(std::string text) { return owned.emplace_back(std::move(text)); }
};

enum class RenderOutcome { Done, Refused };

// Indexes the elements of these subjects only, for a caller that knows every subject it will
// render: a large profile has tens of thousands of elements, of which a merge rewrites a few.
// Without it the first rendering indexes every element.
void index_permission_elements(PermissionEventDocument& document,
                               std::span<const domain::PermissionSubject> subjects);

// Brings the subject's element in line with the merged grant. Refused (nothing changed) only for
// a default record type that the grant would hide.
RenderOutcome render_permission_element(PermissionEventDocument& document,
                                        const domain::PermissionSubject& subject,
                                        const domain::PermissionGrant& merged);

} // namespace quillmark::merging
