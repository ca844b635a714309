// workflow/componentSource: the texts of one component of the active comparison, both sides.
#include "dispatch/component_source.h"

#include <nlohmann/json.hpp>

#include "comparison/comparison_session_views.h"
#include "protocol/optional_text_wire.h"
#include "workflow/workflow_state.h"

namespace quillmark::server {
namespace {

// One message covers both cases: nothing is published, or the request names a session other than
// the one shown. A client cannot tell these apart.
constexpr const char* kNoComparisonShown =
    "There is no active comparison session for this request.";

// Only the reviewing, FLS-container-selecting and deploying states yield their session. Every
// other state gives nullptr, which the caller treats as no active comparison. A new state that
// shows a comparison has to be listed here, or its requests will be refused.
workflow::SessionRef showing_comparison(const workflow::WorkflowState& state) {
  return std::visit(
      [](const auto& content) -> workflow::SessionRef {
        using Content = std::decay_t<decltype(content)>;
        if constexpr (std::is_same_v<Content, workflow::ReviewingState> ||
                      std::is_same_v<Content, workflow::SelectingFlsContainersState> ||
                      std::is_same_v<Content, workflow::DeployingState>) {
          return content.session;
        } else {
          return nullptr;
        }
      },
      state.content);
}

// Every refusal from this request carries kRequestRefused; only the message differs.
protocol::RpcError source_view_refusal(const char* text) {
  return protocol::RpcError{protocol::kRequestRefused, text};
}

} // namespace

// All four texts go through serialize_optional_text, so an absent text is encoded the same way in
// each field. The labels are written as plain strings.
json::Json serialize_component_source(const comparison::ComponentSourceView& view) {
  json::Json object = json::Json::object();
  object["sourceText"] = protocol::serialize_optional_text(view.source_text);
  object["targetText"] = protocol::serialize_optional_text(view.target_text);
  object["sourceMetadataText"] = protocol::serialize_optional_text(view.source_metadata_text);
  object["targetMetadataText"] = protocol::serialize_optional_text(view.target_metadata_text);
  object["sourceLabel"] = view.source_label;
  object["targetLabel"] = view.target_label;
  return object;
}

std::expected<json::Json, protocol::RpcError>
answer_component_source(workflow::Workflow& workflow, const ComponentRequest& request) {
  // Holding the shared_ptr keeps this published snapshot alive for the whole call, even if a newer
  // state is published meanwhile.
  const std::shared_ptr<const workflow::WorkflowState> state = workflow.published_state();
  const workflow::SessionRef session = state ? showing_comparison(*state) : nullptr;
  // A request naming an older or different session is refused rather than answered from the one
  // now shown.
  if (!session || session->session_id() != request.session_id) {
    return std::unexpected(source_view_refusal(kNoComparisonShown));
  }
  // Without a workspace nothing was retrieved: both sides read as missing.
  static const std::filesystem::path kNoProject;
  const auto& workspace = session->workspace();
  const auto view = comparison::read_component_source_view(
      {.rows = session->rows(),
       .source_label = comparison::source_endpoint_label(*session),
       .target_label = comparison::target_endpoint_label(*session),
       .source_project = workspace ? workspace->source_project() : kNoProject,
       .target_project = workspace ? workspace->target_project() : kNoProject,
       .key = request.key,
       .edited_body_file = session->edited_document_path(request.key)});
  // Only UnsupportedType gets its own message. Any other refusal is reported as the component not
  // being part of the comparison.
  if (!view) {
    return std::unexpected(
        source_view_refusal(view.error() == comparison::SourceViewRefusal::UnsupportedType
                                ? "Viewing this metadata type is not supported yet."
                                : "The requested component is not part of the active "
                                  "comparison."));
  }
  return serialize_component_source(*view);
}

} // namespace quillmark::server
