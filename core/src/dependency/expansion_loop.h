// The dependency expansion iterations of a compare run: retrieve the working selection from the
// source org, read what came back, let the steps and the Tooling-API auto-selection name what is
// still missing, add it, and go round again until nothing new turns up or ten expansions were
// made.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app_ports/app_ports.h"
#include "app_ports/workflow_error.h"
#include "concurrency/cancellation_probe.h"
#include "domain/dependency_discovery.h"
#include "domain/dependency_warnings.h"
#include "domain/selection_map.h"
#include "retrieval/workspace.h"

namespace quillmark::dependency {

inline constexpr std::string_view kLostDownloadText =
    "Incremental retrieve lost previously downloaded metadata; re-run the comparison.";

// What the iterations need of the run beside the working selection and the warnings.
struct ExpansionRequest {
  // CLI targets of both orgs; only the source is retrieved and queried here.
  std::string_view source_username;
  std::string_view target_username;
  std::string_view api_version;
  // The API names of the target's customizable objects.
  const std::set<std::string>& target_object_names;
  // The selection as the user sent it, before any expansion.
  const domain::SelectionMap& request_selection;
};

struct ExpansionOutcome {
  // Holds the source project as the last iteration retrieved it.
  std::shared_ptr<retrieval::Workspace> workspace;
  // The merged found outcomes of the auto-selection; none when it never found anything.
  std::optional<domain::DependencyDiscovery::Found> discovery;
};

// The target objects that the selection names under any type: the objects whose target side a
// retrieval of that selection can fetch.
std::set<std::string> selected_target_object_names(const std::set<std::string>& target_object_names,
                                                   const domain::SelectionMap& selection);

// Calls the object_retriever (source side only), local_source_reader and dependency_resolver
// ports of `ports`. On success `working_selection` holds every component added. A failure is
// returned only after the workspace, once one exists, was removed; a lost component (one read
// in an earlier iteration and not in a later one) fails with kLostDownloadText.
std::expected<ExpansionOutcome, app_ports::WorkflowError>
run_expansion_iterations(const app_ports::AppPorts& ports, const ExpansionRequest& request,
                         domain::SelectionMap& working_selection,
                         domain::DependencyWarnings& warnings,
                         const concurrency::CancellationProbe& probe);

} // namespace quillmark::dependency
