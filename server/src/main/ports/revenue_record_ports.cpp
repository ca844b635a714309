// The record transfer, health check and fix ports: a record port per call, progress under the
// stage each service reports with, and the services' failures turned into the workflow's.
#include "main/ports/revenue_record_ports.h"

#include <fmt/format.h>

#include "bundle_transfer/overloaded.h"
#include "main/ports/cli_record_rest_port.h"

namespace quillmark::server::ports {
namespace {

using app_ports::WorkflowError;
using app_ports::WorkflowErrorKind;

// The text is both the stage's subject and its detail: "Transferring Product2 records…".
bundle_transfer::ProgressCallback
record_progress(const std::shared_ptr<progress::ProgressReporter>& reporter) {
  // Each message is reported under DeployingRecords with no step and no total, so the stage's
  // subject and detail come only from the text. The lambda holds its own copy of the shared
  // pointer, which keeps the reporter alive for as long as a service holds the callback.
  return [reporter](std::string_view text) {
    reporter->report_progress(progress::ProgressStage::DeployingRecords, std::nullopt, std::nullopt,
                              text);
  };
}

bundle_transfer::HealthProgressSink
health_progress(const std::shared_ptr<progress::ProgressReporter>& reporter) {
  // The service's step and total pass through unchanged: a check reporting step 2 of 5 shows as
  // step 2, total 5 under CheckingTargetHealth.
  return [reporter](std::string_view text, std::uint32_t step, std::uint32_t total) {
    reporter->report_progress(progress::ProgressStage::CheckingTargetHealth, step, total, text);
  };
}

// `cancelled` is what a cancellation becomes; a failure keeps its own text.
WorkflowError record_port_failure(const record_port::RecordPortError& error,
                                  const WorkflowError& cancelled) {
  // Only RecordPortFailed keeps its text, as an Operation error. Any other alternative of the
  // error variant is answered with the `cancelled` error the caller chose.
  if (const auto* failed = std::get_if<record_port::RecordPortFailed>(&error)) {
    return app_ports::new_workflow_error(WorkflowErrorKind::Operation, failed->text);
  }
  return cancelled;
}

} // namespace

RecordPortFactory cli_record_port_factory(std::shared_ptr<const cli::CliGateway> gateway) {
  // Each factory call builds a new port for the API version it is given, over the one gateway the
  // factory captured.
  return [gateway = std::move(gateway)](std::string api_version) {
    return make_cli_record_rest_port(std::move(api_version), gateway);
  };
}

decltype(app_ports::AppPorts::bundle_record_transferrer)
make_bundle_record_transferrer(std::shared_ptr<progress::ProgressReporter> reporter,
                               RecordPortFactory record_ports) {
  return [reporter = std::move(reporter), record_ports = std::move(record_ports)](
             const bundle_transfer::BundleTransferRequest& request, app_ports::Probe probe)
             -> std::expected<bundle_transfer::BundleTransferReport, WorkflowError> {
    // A new port is built for every transfer, for the API version the request names, and it lives
    // only for this call.
    const auto port = record_ports(request.api_version);
    auto report =
        bundle_transfer::transfer_bundle_records(*port, request, record_progress(reporter), probe);
    if (!report) {
      // Batches already sent stay in the target, so the generic text would say too little.
      return std::unexpected(record_port_failure(
          report.error(),
          app_ports::new_workflow_error(WorkflowErrorKind::Cancelled, kTransferCancelledText)));
    }
    // On success the report is moved out of the expected and returned unchanged.
    return std::move(*report);
  };
}

decltype(app_ports::AppPorts::target_fix_planner)
make_target_fix_planner(std::shared_ptr<progress::ProgressReporter> reporter,
                        RecordPortFactory record_ports) {
  return
      [reporter = std::move(reporter), record_ports = std::move(record_ports)](
          const bundle_transfer::BundleTransferRequest& request,
          app_ports::Probe probe) -> std::expected<bundle_transfer::TargetFixPlan, WorkflowError> {
        // Unlike the transfer, a health check reports through health_progress, with steps under
        // CheckingTargetHealth.
        const auto port = record_ports(request.api_version);
        auto plan = bundle_transfer::build_target_fix_plan(*port, request,
                                                           health_progress(reporter), probe);
        if (!plan) {
          // A cancelled plan gets the plain cancelled_error: nothing has been written to the
          // target yet, so there is nothing more to add.
          return std::unexpected(record_port_failure(plan.error(), app_ports::cancelled_error()));
        }
        return std::move(*plan);
      };
}

WorkflowError target_fix_cancelled_error(const bundle_transfer::TargetFixCancelled& at) {
  WorkflowError error = app_ports::cancelled_error();
  // The line is pushed after whatever messages the generic cancellation carries. With deleted 3,
  // total 10 and in_flight 0, it reads "after 3 of 10 records were deleted." With in_flight 2, it
  // adds that a delete request for 2 more was already sent.
  error.messages.push_back(
      at.in_flight == 0
          ? fmt::format("The target fix was cancelled after {} of {} records were deleted.",
                        at.deleted, at.total)
          : fmt::format("The target fix was cancelled after {} of {} records were deleted; a "
                        "delete request for {} more was already sent and may have been applied "
                        "by the target.",
                        at.deleted, at.total, at.in_flight));
  return error;
}

decltype(app_ports::AppPorts::target_fix_applier)
make_target_fix_applier(std::shared_ptr<progress::ProgressReporter> reporter,
                        RecordPortFactory record_ports) {
  return [reporter = std::move(reporter), record_ports = std::move(record_ports)](
             const bundle_transfer::TargetFixRequest& request, app_ports::Probe probe)
             -> std::expected<bundle_transfer::TargetFixResult, WorkflowError> {
    const auto port = record_ports(request.api_version);
    // Deletion progress is reported under DeployingRecords, through the same callback the transfer
    // uses.
    bundle_transfer::TargetFixOutcome outcome = bundle_transfer::delete_target_fix_records(
        *port, request.target_alias, request.groups, record_progress(reporter), probe);
    // The result lambda takes a non-const reference so it can move the result out of the local
    // outcome. The cancellation lambda turns the counts into the workflow's cancellation error.
    return std::visit(bundle_transfer::Overloaded{
                          [](bundle_transfer::TargetFixResult& result)
                              -> std::expected<bundle_transfer::TargetFixResult, WorkflowError> {
                            return std::move(result);
                          },
                          [](const bundle_transfer::TargetFixCancelled& cancelled)
                              -> std::expected<bundle_transfer::TargetFixResult, WorkflowError> {
                            return std::unexpected(target_fix_cancelled_error(cancelled));
                          }},
                      outcome);
  };
}

} // namespace quillmark::server::ports
