// The rules that join a note to an outcome message, and the folding of one preparation step's
// notes and withheld components into the deploy result.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "deploy_run/deploy_run_result.h"
#include "metadata_types/component_key.h"
#include "packaging/single_package.h"

namespace quillmark::deploy_run {

// Component → the note one step left for it.
using StepNotes = std::map<metadata_types::ComponentKey, std::string>;

// A blank message becomes the note; otherwise the message without trailing white space, one
// blank and the note.
std::string append_row_note(std::string_view message, std::string_view note);

// Like the row-note rule, but the message is closed with "." first unless it already ends in
// ".", "!" or "?".
std::string append_sentence(std::string_view message, std::string_view note);

// Appends each note to every outcome row of its component, then appends `extra_rows` (the
// FAILED rows of the components the step took out of the package). Other fields stay.
void apply_step_notes(DeployRunResult& result, const StepNotes& notes,
                      std::vector<packaging::DeployOutcomeRow> extra_rows);

// The same folding for the permission set and profile preparation, applied right before their
// retries.
void apply_preparation_notes(const StepNotes& notes,
                             std::vector<packaging::DeployOutcomeRow> extra_rows,
                             DeployRunResult& result);

} // namespace quillmark::deploy_run
