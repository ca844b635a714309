// Reads a PermissionSet or Profile document into the permission model: strict about every
// modelled section, silent about every other one. Failures are single texts naming the
// container.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "documents/permission_models.h"
#include "xml/event.h"

namespace quillmark::xml {
class PullReader;
} // namespace quillmark::xml

namespace quillmark::documents {

// One child element of a section block: its local name and its trimmed text, views of the
// document or of text the reader keeps until the block is converted.
struct PermissionChild {
  std::string_view name;
  std::string_view text;
};
using PermissionChildren = std::span<const PermissionChild>;

// The reading behind `read_permission_entries`, fed one event at a time by a caller that drives
// the tokenizer itself, so that one pass over a document can serve another reading of it too.
// Every entry is checked; only the grants of the `wanted` subjects are kept (all of them when
// `wanted` is null). The text, the key and the set must outlive the reader.
class PermissionEntryReader {
 public:
  PermissionEntryReader(std::string_view text, const PermissionComponentKey& key,
                        const std::set<domain::PermissionSubject>* wanted);
  ~PermissionEntryReader();
  PermissionEntryReader(const PermissionEntryReader&) = delete;
  PermissionEntryReader& operator=(const PermissionEntryReader&) = delete;

  // The next event of the tokenizer reading the text. False once the document has failed:
  // feed nothing more and ask `finish` why.
  bool add(const xml::Event& event);
  // After the last event: the entries, or the document's first failure, the tokenizer's own
  // included, or the failure of a document without a root element or cut off with elements
  // still open.
  std::expected<PermissionEntries, std::string> finish(const xml::PullReader& reader);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Reads the file whole (a link at its last component is not followed), checks it is UTF-8 and
// parses it under `key`.
std::expected<PermissionDocument, std::string>
load_permission_document(const std::filesystem::path& path, const PermissionComponentKey& key);

// A document held in memory; the result has an empty path.
std::expected<PermissionDocument, std::string>
parse_permission_document(const PermissionComponentKey& key, std::string text);

std::expected<PermissionEntries, std::string>
read_permission_entries(std::string_view text, const PermissionComponentKey& key);

// Reads and checks every entry as `read_permission_entries` does, so that a broken document
// fails the same way, but keeps the grants of the `wanted` subjects only.
std::expected<PermissionEntries, std::string>
read_wanted_permission_entries(std::string_view text, const PermissionComponentKey& key,
                               const std::set<domain::PermissionSubject>& wanted);

// --- Block operations.

std::expected<std::string_view, std::string> required_child_text(const PermissionChildren& children,
                                                                 std::string_view child_name,
                                                                 std::string_view section_element);
std::expected<bool, std::string> optional_child_bool(const PermissionChildren& children,
                                                     std::string_view child_name,
                                                     const PermissionComponentKey& key);
std::expected<bool, std::string> parse_permission_bool(std::string_view text,
                                                       std::string_view child_name,
                                                       const PermissionComponentKey& key);
std::expected<void, std::string>
insert_permission_grant(PermissionEntries& entries, domain::PermissionSubject subject,
                        std::variant<domain::PermissionGrant, std::string> grant,
                        std::string_view section_element, const PermissionComponentKey& key);

// --- Lenient single values (label, description, license): never fail, answer nothing instead.

// The trimmed text of the first top-level `element` bound to the Metadata API namespace.
std::optional<std::string> read_permission_document_value(std::string_view text,
                                                          std::string_view element);

// The values of several top-level elements read in one pass: for each name, what
// `read_permission_document_value` answers for it.
std::vector<std::optional<std::string>>
read_permission_document_values(std::string_view text, std::span<const std::string_view> elements);

// The license, trimmed and cut to its first 2000 characters; nothing when absent or empty.
std::optional<std::string> read_permission_license(std::string_view text);

} // namespace quillmark::documents
