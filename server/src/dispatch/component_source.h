// workflow/componentSource: the texts of one component of the active comparison, both sides.
#pragma once

#include <expected>

#include "comparison/component_source_view.h"
#include "dispatch/request_params.h"
#include "json/json.h"
#include "protocol/envelopes.h"
#include "workflow/workflow.h"

namespace quillmark::server {

// Only the review, the permission container choice and the deployment show a comparison; any
// other screen, or another session's id, is refused.
std::expected<json::Json, protocol::RpcError>
answer_component_source(workflow::Workflow& workflow, const ComponentRequest& request);

// The six members with the texts first and the labels last; absent texts are null.
json::Json serialize_component_source(const comparison::ComponentSourceView& view);

} // namespace quillmark::server
