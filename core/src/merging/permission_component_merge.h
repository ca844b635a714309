// Decides, container by container, what text the target's permission sets and profiles must
// receive: the selected access merged into the target's document of the same identity, or a
// new permission set where the target has none.
#pragma once

#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "documents/permission_models.h"
#include "domain/fls_mode.h"
#include "domain/permission_subject.h"
#include "merging/permission_transfer_error.h"

namespace quillmark::merging {

// Document texts (UTF-8) by container.
using PermissionComponentTexts = std::map<documents::PermissionComponentKey, std::string>;

// Only the containers whose target text changes or is created are in the result. Namespaced
// containers and profiles the target lacks are left alone; a document that cannot be read or a
// merge failure ends the whole operation with nothing returned.
std::expected<PermissionComponentTexts, PermissionTransferError>
merge_permission_component(const PermissionComponentTexts& source_documents,
                           const PermissionComponentTexts& target_documents,
                           const std::set<domain::PermissionSubject>& subjects,
                           domain::FlsMode mode);

// A permission set that carries only the source's description, label (the full name when the
// source has none) and license; access is merged into it afterwards.
std::string write_new_permission_set(std::string_view source_text, std::string_view full_name);

// The text with the five XML special characters replaced by their entities.
std::string escape_permission_xml_text(std::string_view text);

} // namespace quillmark::merging
