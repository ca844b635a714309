// The user permission blocks of a permission set or profile: which ones a document grants,
// cutting the ones the target org does not know, the user permissions an org knows from its
// describe, and the wording of every list of left-out names.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/describe.h"

namespace quillmark::merging {

struct UserPermissionBlock {
  // Trimmed of surrounding white space.
  std::string name;
  // From the '<' of the start tag to just past the end tag, in the text that was read.
  std::size_t start = 0;
  std::size_t end = 0;

  friend bool operator==(const UserPermissionBlock&, const UserPermissionBlock&) = default;
};

struct ReferenceFilterResult {
  // The whole edited document, its leading byte-order marks included.
  std::string text;
  // The names of the blocks cut, each once.
  std::set<std::string> removed_names;
  // Distinct names of all blocks before the cut.
  std::size_t total_names = 0;
};

struct OrgUserPermissions {
  // Every describe field whose name begins with "Permissions", the prefix included.
  std::set<std::string> permission_fields;
  // User permission name (the field name without "Permissions") to the field's label, for the
  // fields whose label is not blank.
  std::map<std::string, std::string> labels;
};

inline constexpr std::string_view kUserPermissionBlockInvalid =
    "a <userPermissions> block does not carry exactly one non-empty <name>";

// The `userPermissions` children of the root in document order. `text` has no byte-order marks.
// A failure carries the tokenizer's description, a block's fault, or "document is not properly
// closed" for a document that ends with elements still open.
std::expected<std::vector<UserPermissionBlock>, std::string>
read_user_permission_blocks(std::string_view text);

// The names the document grants; leading byte-order marks are skipped.
std::expected<std::set<std::string>, std::string>
list_document_user_permissions(std::string_view text);

// The document without the blocks whose name is in `names_to_cut`.
std::expected<ReferenceFilterResult, std::string>
filter_user_permissions(std::string_view text, const std::set<std::string>& names_to_cut);

OrgUserPermissions user_permission_names_from_fields(const cli::SObjectDescribe& describe);

// The first ten names joined by ", ", then "... and {} more" when there are more.
std::string format_name_list(const std::set<std::string>& names);

} // namespace quillmark::merging
