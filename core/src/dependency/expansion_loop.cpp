// The expansion iterations: retrieval, reading, the lost-download check, the auto-selection and
// the steps, until the selection stops growing.
#include "dependency/expansion_loop.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include "comparison/compare_run_cleanup.h"
#include "comparison/comparison_scope.h"
#include "dependency/expansion_iteration.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::dependency {
namespace {

using app_ports::WorkflowError;
using domain::SelectionMap;

// What one iteration read of the selected components, in reading order.
struct IterationReading {
  // Filled in step with `keys`: `keys[i]` is the key of `records[i]`, and both follow the working
  // selection's type order, then the reader's record order.
  std::vector<ComponentRecord> records;
  std::vector<metadata_types::ComponentKey> keys;
};

// Reads every selected type from the retrieved source project and keeps the records the
// selection names; custom fields are selected by their object.
std::expected<IterationReading, WorkflowError>
read_selected_components(const app_ports::AppPorts& ports, const SelectionMap& working_selection,
                         const std::filesystem::path& source_directory) {
  // The reading is built only from components that exist on disk. A selected name that retrieval
  // did not return simply adds no record and no key.
  IterationReading reading;
  // Types come in SelectionMap order. That order fixes the order of the records given to the steps
  // and of the keys given to the resolver.
  for (const auto& [type, names] : working_selection) {
    // Revenue Cloud records are never retrieved as metadata, so there is nothing to read.
    if (type.is_data_record()) {
      continue;
    }
    const metadata_types::TypeDescriptor& descriptor = metadata_types::type_descriptor(type);
    // The reader returns every component of the type found under the directory. The selection
    // filter is applied below, so one read covers every selected name of the type.
    auto records = ports.local_source_reader(type, source_directory);
    if (!records) {
      // The first failing type ends the reading. Records collected for earlier types are discarded
      // with it.
      return std::unexpected(std::move(records.error()));
    }
    for (ComponentRecord& record : *records) {
      // The record's name is mapped to the name the selection stores for that row. That is why a
      // custom field is kept when its object is selected, not its own dotted name.
      if (names.contains(
              std::string(comparison::row_selection_name(descriptor, record.key.name)))) {
        // The key is copied before the record is moved on the next line. Swapping the two lines
        // would push a moved-from key.
        reading.keys.push_back(record.key);
        reading.records.push_back(std::move(record));
      }
    }
  }
  return reading;
}

} // namespace

// Matching ignores the type a name is selected under. For example, target objects {"Account",
// "Invoice__c"} with CustomField {"Invoice__c"} and ApexClass {"Account"} selected give
// {"Account", "Invoice__c"}.
std::set<std::string> selected_target_object_names(const std::set<std::string>& target_object_names,
                                                   const SelectionMap& selection) {
  std::set<std::string> selected;
  for (const auto& [type, names] : selection) {
    for (const std::string& name : names) {
      if (target_object_names.contains(name)) {
        selected.insert(name);
      }
    }
  }
  return selected;
}

std::expected<ExpansionOutcome, WorkflowError>
run_expansion_iterations(const app_ports::AppPorts& ports, const ExpansionRequest& request,
                         SelectionMap& working_selection, domain::DependencyWarnings& warnings,
                         const concurrency::CancellationProbe& probe) {
  // Raised only by close_expansion_iteration. That call compares it with the cap and stops once
  // ten expansions have been made.
  std::uint32_t iteration_count = 0;
  // Null until the first retrieval succeeds. Afterwards it is handed back to each retrieval along
  // with `fetched`, and `fail` removes it before any error is returned.
  std::shared_ptr<retrieval::Workspace> workspace;
  // The selection the previous retrieval was asked for, including the added constraint model
  // definitions. It is empty on the first call.
  SelectionMap fetched;
  // Unset on the first iteration, so the lost-download check starts only from the second one.
  std::optional<std::set<metadata_types::ComponentKey>> previous_keys;
  // Stays unset until an auto-selection outcome is found. Found outcomes of later iterations are
  // merged into it by take_discovery_outcome.
  std::optional<domain::DependencyDiscovery::Found> accumulated;
  // Once the first retrieval made the workspace, nothing leaves this loop as a failure before
  // the workspace is gone.
  const auto fail = [&workspace](WorkflowError error) -> std::unexpected<WorkflowError> {
    if (workspace) {
      return std::unexpected(
          comparison::cleanup_workspace_after_failure(*workspace, std::move(error)));
    }
    return std::unexpected(std::move(error));
  };
  while (true) {
    if (auto cancelled = app_ports::check_cancelled(probe)) {
      return fail(std::move(*cancelled));
    }
    // Only the retrieval asks for the added ExpressionSetDefinition names. Reading below uses
    // `working_selection`, so those definitions are fetched but not read unless already selected.
    SelectionMap retrieval_selection = add_constraint_model_definitions(working_selection);
    auto retrieved = ports.object_retriever(
        request.source_username, request.target_username, retrieval_selection,
        selected_target_object_names(request.target_object_names, working_selection), fetched,
        workspace, false, request.api_version, probe);
    if (!retrieved) {
      return fail(std::move(retrieved.error()));
    }
    // The workspace the retriever handed back replaces the previous one. Every later read and
    // cleanup uses this one.
    workspace = std::move(retrieved->workspace);
    // `fetched` is set only after a successful retrieval. A failed call therefore never records a
    // selection as fetched.
    fetched = std::move(retrieval_selection);

    auto reading = read_selected_components(
        ports, working_selection, workspace->source_project() / "force-app" / "main" / "default");
    if (!reading) {
      return fail(std::move(reading.error()));
    }
    // `std::includes` needs sorted ranges, which the sets give. For example, previous {A, B}
    // against current {A, C} fails, while previous {A} against current {A, C} passes.
    std::set<metadata_types::ComponentKey> keys(reading->keys.begin(), reading->keys.end());
    if (previous_keys &&
        !std::includes(keys.begin(), keys.end(), previous_keys->begin(), previous_keys->end())) {
      return fail(app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation,
                                                kLostDownloadText));
    }
    // The keys of this iteration become the floor that the next iteration's reading must cover.
    previous_keys = std::move(keys);

    // The resolver is given the keys in reading order. Its outcome is taken in only after the
    // steps run.
    auto discovery = ports.dependency_resolver(request.source_username, reading->keys, probe);
    if (!discovery) {
      return fail(std::move(discovery.error()));
    }
    // The steps run before the discovery outcome is taken in. Their keys therefore keep the front
    // places, and a discovered key they already proposed is not moved.
    std::vector<metadata_types::ComponentKey> new_keys =
        run_expansion_steps(reading->records, request.request_selection, working_selection,
                            request.target_object_names, warnings);
    take_discovery_outcome(std::move(*discovery), working_selection, new_keys, accumulated,
                           warnings);
    // This call adds `new_keys` to `working_selection` and raises the count. Returning false ends
    // the loop: either nothing new was proposed, or the cap was reached and the keys were left out
    // with a warning.
    if (!close_expansion_iteration(new_keys, iteration_count, working_selection, warnings)) {
      break;
    }
    // Checked again after the selection grew, so a cancel during this iteration does not start
    // another retrieval.
    if (auto cancelled = app_ports::check_cancelled(probe)) {
      return fail(std::move(*cancelled));
    }
  }
  // The workspace holds the last iteration's retrieval. The discovery is unset if no iteration
  // found anything.
  return ExpansionOutcome{std::move(workspace), std::move(accumulated)};
}

} // namespace quillmark::dependency
