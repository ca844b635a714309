// What a compare run decides before it calls any port: whether the request can be compared at
// all, and which API version both sides are retrieved and compared with.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app_ports/workflow_error.h"
#include "domain/authorized_org.h"
#include "domain/endpoint.h"
#include "domain/selection_map.h"

namespace quillmark::app {

inline constexpr std::string_view kDefaultCompareApiVersion = "65.0";

inline constexpr std::string_view kNoSourceText = "Select a source org or git repository.";
inline constexpr std::string_view kNoTargetText = "Select a target org or git repository.";
inline constexpr std::string_view kNothingSelectedText = "Select at least one component.";
inline constexpr std::string_view kBlankSelectedNameText =
    "Selected source object API names must not be blank.";
inline constexpr std::string_view kDataRecordSelectedText =
    "Revenue Cloud records are not retrieved as metadata.";

// The lower of two org API versions ("61.0", "62.10"), a side whose version is absent or not
// numbers joined by one '.' left out; "65.0" when neither side has a usable one.
std::string choose_compare_api_version(const std::optional<std::string>& source,
                                       const std::optional<std::string>& target);

// The Validation failure when any selected name is blank after trimming.
std::optional<app_ports::WorkflowError>
blank_object_names_check(const domain::SelectionMap& selection);

// The checks of an org-to-org request, in the order the user meets them: both aliases, a
// selection with a name, no blank name, no Revenue Cloud record type (records are compared as
// bundles and models, never retrieved as metadata).
std::optional<app_ports::WorkflowError>
check_org_compare_request(const domain::AuthorizedOrg& source, const domain::AuthorizedOrg& target,
                          const domain::SelectionMap& selection);

} // namespace quillmark::app
