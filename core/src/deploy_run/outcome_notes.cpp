// Notes are appended to messages that the follow-ups also search, so the joining rules are one
// place.
#include "deploy_run/outcome_notes.h"

#include "text/white_space.h"

namespace quillmark::deploy_run {

// Only trailing white space is cut, so any leading indentation survives. E.g. "Deployed.  " with
// the note "Retried." gives "Deployed. Retried.", and a message of "   " gives just "Retried.".
std::string append_row_note(std::string_view message, std::string_view note) {
  const std::string_view kept = text::trim_white_space_end(message);
  if (text::is_blank(kept)) {
    return std::string(note);
  }
  std::string joined(kept);
  joined += ' ';
  joined += note;
  return joined;
}

// E.g. "Deployed" with "Activated." gives "Deployed. Activated.", while "Done!" gives "Done!
// Activated."; a message of only white space trims to empty and yields the note alone.
std::string append_sentence(std::string_view message, std::string_view note) {
  const std::string_view kept = text::trim_white_space_end(message);
  if (kept.empty()) {
    return std::string(note);
  }
  std::string joined(kept);
  if (const char last = kept.back(); last != '.' && last != '!' && last != '?') {
    joined += '.';
  }
  joined += ' ';
  joined += note;
  return joined;
}

// Rows are matched by (type, name), so every row of a component gets its note; extra_rows are
// moved in after the existing rows even when there are no notes.
void apply_step_notes(DeployRunResult& result, const StepNotes& notes,
                      std::vector<packaging::DeployOutcomeRow> extra_rows) {
  if (!notes.empty()) {
    for (packaging::DeployOutcomeRow& row : result.outcome_rows) {
      const auto note = notes.find(metadata_types::ComponentKey{row.type, row.name});
      if (note != notes.end()) {
        row.message = append_row_note(row.message, note->second);
      }
    }
  }
  result.outcome_rows.insert(result.outcome_rows.end(), std::make_move_iterator(extra_rows.begin()),
                             std::make_move_iterator(extra_rows.end()));
}

void apply_preparation_notes(const StepNotes& notes,
                             std::vector<packaging::DeployOutcomeRow> extra_rows,
                             DeployRunResult& result) {
  apply_step_notes(result, notes, std::move(extra_rows));
}

} // namespace quillmark::deploy_run
