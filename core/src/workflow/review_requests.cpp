// The review screen's edits of component bodies: stored in the comparison session and shown
// at once in the review's rows.
#include "comparison/component_edit_error.h"
#include "workflow/workflow_engine.h"

namespace quillmark::workflow {
namespace {

// The same eight refusals under the workflow's kinds; the sentence is the session's own.
ComponentEditError workflow_edit_error(const comparison::ComponentEditError& error) {
  static constexpr ComponentEditErrorKind kKinds[] = {
      ComponentEditErrorKind::NotInComparison, ComponentEditErrorKind::NotWholeDocument,
      ComponentEditErrorKind::NotDeployable,   ComponentEditErrorKind::TooLong,
      ComponentEditErrorKind::UnsafePath,      ComponentEditErrorKind::NoContent,
      ComponentEditErrorKind::SessionClosed,   ComponentEditErrorKind::Failure,
  };
  return ComponentEditError{kKinds[static_cast<std::size_t>(error.kind)],
                            comparison::component_edit_error_text(error)};
}

const ReviewingState* reviewing_session(const EngineState& state, std::uint64_t session_id) {
  if (state.closed) {
    return nullptr;
  }
  const auto* reviewing = std::get_if<ReviewingState>(&state.published->content);
  if (reviewing == nullptr || !reviewing->session ||
      reviewing->session->session_id() != session_id) {
    return nullptr;
  }
  return reviewing;
}

} // namespace

std::expected<bool, SetComponentBodyError>
WorkflowEngine::set_component_body(std::uint64_t session_id,
                                   const metadata_types::ComponentKey& key,
                                   std::optional<std::string> body) {
  SessionRef session;
  {
    std::scoped_lock lock(state_mutex_);
    const ReviewingState* reviewing = reviewing_session(state_, session_id);
    if (reviewing == nullptr) {
      return std::unexpected(SetComponentBodyError{NoActiveComparisonSession{}});
    }
    session = reviewing->session;
  }
  // Files are written without the state lock; the session guards its own edits.
  const auto stored = session->store_component_body(
      key, body ? std::optional<std::string_view>(*body) : std::nullopt);
  if (!stored) {
    return std::unexpected(SetComponentBodyError{workflow_edit_error(stored.error())});
  }
  std::optional<Notification> notification;
  {
    std::scoped_lock lock(state_mutex_);
    // The review may have moved on meanwhile; only the same review is refreshed.
    if (const ReviewingState* reviewing = reviewing_session(state_, session_id);
        reviewing != nullptr && reviewing->session == session) {
      ReviewingState next = *reviewing;
      next.rows = session->snapshot_rows();
      notification = replace_published_state(state_, WorkflowState{std::move(next)});
    }
  }
  if (notification) {
    post_state_notification(std::move(*notification));
  }
  return *stored;
}

} // namespace quillmark::workflow
