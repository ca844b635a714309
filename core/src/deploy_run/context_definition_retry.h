// Keeping Context Definitions deployable: before the package deploy their references to what the
// source org has and the target neither has nor receives are cut; after it they are redeployed
// without the references that did not deploy or that the target named.
#pragma once

#include <string_view>
#include <vector>

#include "app_ports/app_ports.h"
#include "comparison/comparison_session.h"
#include "concurrency/cancellation_probe.h"
#include "deploy_run/retry_package.h"
#include "documents/context_definition_reader.h"
#include "domain/comparison_row.h"
#include "domain/deploy_mode.h"
#include "metadata_types/metadata_type.h"
#include "packaging/single_package.h"

namespace quillmark::deploy_run {

// The objects and (object, field) pairs one org side has.
using ContextNameSets = documents::ContextReferences;
// The references one Context Definition must lose.
using ContextDropSet = documents::ContextReferences;

struct ContextDefinitionPreparation {
  // One FAILED row per Context Definition that could not be read.
  std::vector<packaging::DeployOutcomeRow> extra_outcome_rows;
  StepNotes notes;
  ContextNameSets source_names;
  ContextNameSets target_names;
  // The documents as they were before the filter.
  StepNotes unfiltered_texts;
};

// Filters the qualifying rows in place and takes the unreadable ones out. Never fails. The name
// sets of the result are left empty for the caller to fill.
ContextDefinitionPreparation filter_context_definitions_before_deploy(
    std::vector<domain::ComparisonRow>& deploy_rows, metadata_types::MetadataType context_type,
    const ContextNameSets& source_names, const ContextNameSets& target_names,
    const ContextDropSet& drop_set, const app_ports::AppPorts& ports);

// Appends "<label> <word>: <detail>" to the row's message; `word` is "could not reach the target"
// or "was rejected".
void add_context_definition_retry_note(packaging::DeployOutcomeRow& row, std::string_view word,
                                       std::string_view detail);

// Whether the message names `name` as a whole word; `reject_followed_by_word` refuses a name
// followed by '.' and a word, `reject_qualified` one written after a word and '.'.
bool message_names_reference(std::string_view message, std::string_view name,
                             bool reject_followed_by_word, bool reject_qualified);

struct ContextRetryInput {
  const app_ports::AppPorts& ports;
  const comparison::ComparisonSession& session;
  const std::vector<domain::ComparisonRow>& deploy_rows;
  domain::DeployMode mode;
  const ContextNameSets& source_names;
  const ContextNameSets& target_names;
  const StepNotes& unfiltered_texts;
  // Every outcome row's message, taken right after the permission set group retry.
  const MessagesByKey& messages;
  // The notes of the release version step, appended again when a retry replaces a row.
  const StepNotes& step_notes;
};

// At most three passes. Never fails.
void retry_context_definitions(const ContextRetryInput& input, DeployRunResult& result,
                               const concurrency::CancellationProbe& probe);

} // namespace quillmark::deploy_run
