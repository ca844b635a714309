// Operation `deploy`: the deploy run on the background executor and the results screen it
// ends on. The deploy removes the comparison's temporary metadata itself.
#include <fmt/format.h>

#include "documents/named_permission_key.h"
#include "logging/session_logger.h"
#include "workflow/deploy_outcome_summary.h"
#include "workflow/deploy_rules.h"
#include "workflow/failure_texts.h"
#include "workflow/workflow_engine.h"

namespace quillmark::workflow {
namespace {

using ContainerKeys = std::optional<std::set<documents::PermissionComponentKey>>;

// The containers come from the client or a session file, so a blank name is refused in words.
std::expected<ContainerKeys, app_ports::WorkflowError>
container_keys(const std::optional<std::set<PermissionContainerRef>>& containers) {
  if (!containers) {
    return std::nullopt;
  }
  std::set<documents::PermissionComponentKey> keys;
  for (const PermissionContainerRef& container : *containers) {
    auto key = documents::named_permission_component_key(container.kind, container.api_name);
    if (!key) {
      return std::unexpected(app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation,
                                                           documents::kBlankPermissionNameText));
    }
    keys.insert(std::move(*key));
  }
  return keys;
}

} // namespace

void WorkflowEngine::start_deployment(OperationId id, DeployStep step) {
  auto self = shared_from_this();
  std::shared_ptr<comparison::ComparisonSession> session = step.session;
  // Also when superseded: the deploy took over the comparison's clean-up.
  submit_deploy_step(
      id, session, kDeploymentRejectedText, EscapedFailure::FailsStep,
      [self, id, step = std::move(step)](const concurrency::CancellationProbe& probe) mutable {
        if (!self->take_on_step(id, true)) {
          return;
        }
        auto containers = container_keys(step.containers);
        if (!containers) {
          self->fail_deploy_step(id, step.session, std::move(containers.error()));
          return;
        }
        auto deployed = self->app_->run_deployment(step.session, step.selected, step.fls_mode,
                                                   std::move(*containers), step.deploy_mode,
                                                   step.apex_tests, probe);
        if (!deployed) {
          // Also when superseded meanwhile: nobody else removes what this deploy took over.
          self->fail_deploy_step(id, step.session, std::move(deployed.error()));
          return;
        }
        CleanupOutcome outcome = self->run_cleanup({step.session});
        if (outcome.failure) {
          // The deployment reached the org: dropping its results would tell the user it
          // failed and lose a validated job. The files stay queued for a later clean-up and
          // the results say they are there.
          self->retain_failed_cleanup(outcome);
          // The summary is sanitized already; the clean-up's texts are sanitized as the error
          // screen would show them.
          const std::string warning = fmt::format("{}\n{}", kCleanupFailedText,
                                                  self->failure_details_text(*outcome.failure));
          std::string& details = deployed->summary;
          details = details.empty() ? warning : details + '\n' + warning;
        }
        self->logger_->log_deploy_outcome(summarize_deploy_outcome(*deployed));
        self->post_completion(id, [self, id, session = std::move(step.session),
                                   summary = std::move(*deployed)]() mutable {
          self->complete_deployment(id, std::move(session), std::move(summary));
        });
      });
}

void WorkflowEngine::complete_deployment(OperationId id,
                                         std::shared_ptr<comparison::ComparisonSession> session,
                                         deploy_run::DeployRunResult summary) {
  Notification notification;
  {
    std::scoped_lock lock(state_mutex_);
    if (!is_current(state_, id)) {
      return;
    }
    if (state_.active_comparison == session) {
      state_.active_comparison.reset();
    }
    finish_operation(state_);
    if (state_.pending_deployment && state_.pending_deployment->target_health) {
      const std::string decision = target_health_summary(*state_.pending_deployment->target_health);
      summary.summary = summary.summary.empty() ? decision : summary.summary + '\n' + decision;
    }
    notification = replace_published_state(state_, WorkflowState{ResultsState{std::move(summary)}});
  }
  deliver_state_notification(notification);
}

std::optional<OperationId> WorkflowEngine::begin_quick_deploy() {
  std::optional<packaging::ValidatedDeployment> validated;
  {
    std::scoped_lock lock(state_mutex_);
    if (state_.closed || state_.current_operation != OperationKind::Idle) {
      return std::nullopt;
    }
    if (const auto* results = std::get_if<ResultsState>(&state_.published->content)) {
      validated = results->summary.validated_deployment;
    }
  }
  if (!validated) {
    return std::nullopt;
  }
  std::optional<BegunOperation> begun =
      begin_operation(OperationKind::QuickDeploy, false, false, std::nullopt);
  if (!begun) {
    return std::nullopt;
  }
  const OperationId id = begun->id;
  publish_state(WorkflowState{QuickDeployingState{validated->target_alias}});
  auto self = shared_from_this();
  spawn_after_cleanup(std::move(*begun), [self, id, validated = std::move(*validated)]() mutable {
    self->submit_work(
        id,
        [self, id, validated = std::move(validated)](const concurrency::CancellationProbe& probe) {
          if (!self->take_on_step(id, true)) {
            return;
          }
          auto deployed = self->app_->quick_deploy(validated, probe);
          if (!deployed) {
            self->fail_operation(id, std::move(deployed.error()));
            return;
          }
          self->logger_->log_deploy_outcome(summarize_deploy_outcome(*deployed));
          self->post_completion(id, [self, id, summary = std::move(*deployed)]() mutable {
            self->complete_quick_deploy(id, std::move(summary));
          });
        },
        kQuickDeploymentRejectedText);
  });
  return id;
}

void WorkflowEngine::complete_quick_deploy(OperationId id, deploy_run::DeployRunResult summary) {
  Notification notification;
  {
    std::scoped_lock lock(state_mutex_);
    if (!is_current(state_, id)) {
      return;
    }
    finish_operation(state_);
    notification = replace_published_state(state_, WorkflowState{ResultsState{std::move(summary)}});
  }
  deliver_state_notification(notification);
}

} // namespace quillmark::workflow
