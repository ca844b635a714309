// The plain-text summary that ends every deployment, and the order of its permission rows.
#pragma once

#include <compare>
#include <functional>
#include <string>
#include <string_view>

#include "deploy_run/deploy_run_result.h"
#include "domain/permission_container_kind.h"
#include "domain/permission_transfer_row.h"
#include "packaging/single_package.h"

namespace quillmark::deploy_run {

using TextSanitizer = std::function<std::string(std::string_view)>;

// "SUCCEEDED", "FAILED" or "NOT_ATTEMPTED", as the wire writes them.
std::string_view deploy_outcome_status_name(packaging::DeployOutcomeStatus status);

// "PERMISSION_SET" or "PROFILE".
std::string_view permission_container_kind_word(domain::PermissionContainerKind kind);

// One line per outcome row and per permission row; the notes go in front (the last note on the
// first line), the extra lines after. The whole text is sanitised and cut to 65,536 characters;
// the notes and extra lines are emptied.
void build_deploy_summary(const TextSanitizer& sanitizer, DeployRunResult& result);

// Container kind, container name ignoring case, exact name, subject kind, subject names. For a
// stable sort.
std::weak_ordering compare_permission_rows(const domain::PermissionTransferRow& a,
                                           const domain::PermissionTransferRow& b);

void sort_permission_rows(std::vector<domain::PermissionTransferRow>& rows);

} // namespace quillmark::deploy_run
