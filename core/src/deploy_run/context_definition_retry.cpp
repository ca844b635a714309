// A Context Definition is rejected whole for one reference the target lacks. Before the deploy
// the references the target certainly lacks are cut; after it, the references to components that
// failed in this run, or that the target named, are cut and the document is sent again.
#include "deploy_run/context_definition_retry.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "comparison/row_queries.h"
#include "merging/context_definition_filter.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::deploy_run {
namespace {

using metadata_types::MetadataType;
using packaging::DeployOutcomeStatus;

// Caps retry_context_definitions at three retry rounds; a round also ends the loop early when no
// row's drop set grew.
constexpr int kPassLimit = 3;
// Note words passed to add_context_definition_retry_note: this one when the retry package failed
// or was not evaluated, kWasRejected when a retry failed after an earlier success.
constexpr std::string_view kCouldNotReach = "could not reach the target";
constexpr std::string_view kWasRejected = "was rejected";
// Used as the row's retry note when filtering with the grown drop set gives no message from
// format_context_definition_retry_message.
constexpr std::string_view kNothingLeftToCut =
    "Every reference that did not deploy in this run or that the target named was already absent "
    "from this document.";

// The custom suffixes of objects (and of their fields) that a message may name on their own.
constexpr std::array<std::string_view, 5> kCustomSuffixes{"__c", "__mdt", "__e", "__x", "__b"};

// Only names ending in one of these suffixes are searched for on their own; every other field is
// matched only in its qualified "Object.Field" form.
bool has_custom_suffix(std::string_view name) {
  return std::ranges::any_of(kCustomSuffixes,
                             [&](std::string_view suffix) { return name.ends_with(suffix); });
}

// Decodes the UTF-8 code point that ends just before byte `position`, stepping back with U8_PREV;
// at the start of the text it gives nullopt, so a match there has no preceding word character.
std::optional<UChar32> code_point_before(std::string_view text, std::size_t position) {
  if (position == 0) {
    return std::nullopt;
  }
  auto offset = static_cast<std::int32_t>(position);
  UChar32 c = 0;
  U8_PREV(reinterpret_cast<const std::uint8_t*>(text.data()), 0, offset, c);
  return c;
}

// Decodes the code point starting at byte `position` with U8_NEXT; at or past the end it gives
// nullopt, so a match at the end of the message has no following word character.
std::optional<UChar32> code_point_at(std::string_view text, std::size_t position) {
  if (position >= text.size()) {
    return std::nullopt;
  }
  auto offset = static_cast<std::int32_t>(position);
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), offset,
          static_cast<std::int32_t>(text.size()), c);
  return c;
}

// Word characters are ICU letters and digits plus '_', so word boundaries also hold next to
// non-ASCII letters.
bool is_word_character(std::optional<UChar32> c) {
  return c && (u_isalnum(*c) || *c == '_');
}

bool is_letter_or_underscore(std::optional<UChar32> c) {
  return c && (u_isalpha(*c) || *c == '_');
}

// The components that this run added and that did not deploy.
ContextDropSet failed_references(const std::vector<packaging::DeployOutcomeRow>& outcome_rows) {
  // Collects the field keys and object names of added components whose outcome rows show they did
  // not deploy; the caller indexes this once and reads it on every pass.
  ContextDropSet failed;
  for (auto& field : comparison::undeployed_added_field_keys(outcome_rows)) {
    failed.field_references.insert(std::move(field));
  }
  for (std::string& object : comparison::undeployed_added_object_names(outcome_rows)) {
    failed.objects.insert(std::move(object));
  }
  return failed;
}

// Adds what the message names among the document's references.
void add_named_references(std::string_view message, const documents::ContextReferences& references,
                          ContextDropSet& drop) {
  // A field counts as named in its qualified form, or by its bare custom name when that name is
  // not written after a word and '.'. Example: for Account.Amount__c, a message naming
  // "Opportunity.Amount__c" fails both tests, because the bare match follows "y.".
  for (const auto& [object, field] : references.field_references) {
    if (message_names_reference(message, fmt::format("{}.{}", object, field), false, false) ||
        (has_custom_suffix(field) && message_names_reference(message, field, false, true))) {
      drop.field_references.emplace(object, field);
    }
  }
  // An object counts as named only when it is not followed by '.' and a word (that names one of
  // its fields) and not written after a word and '.'.
  for (const auto& object : references.objects) {
    if (has_custom_suffix(object) && message_names_reference(message, object, true, true)) {
      drop.objects.insert(object);
    }
  }
}

// Only retried rows that already SUCCEEDED get the note; rows with no outcome row (null) or
// another status keep their message.
void note_unreached(DeployRunResult& result, const std::vector<domain::ComparisonRow>& retry_rows,
                    std::string_view detail) {
  for (const auto& row : retry_rows) {
    auto* outcome = first_outcome_row(result.outcome_rows, row.key());
    if (outcome != nullptr && outcome->status == DeployOutcomeStatus::SUCCEEDED) {
      add_context_definition_retry_note(*outcome, kCouldNotReach, detail);
    }
  }
}

// The answer of one retried Context Definition, written into its outcome row.
void write_retry_answer(const ContextRetryInput& input, const std::string& note,
                        const packaging::DeployOutcomeRow& answer_row, MessagesByKey& messages,
                        DeployRunResult& result) {
  // The answer is matched to the run's outcome row by type and name, not by its position in the
  // answer.
  const metadata_types::ComponentKey key{answer_row.type, answer_row.name};
  auto message = display_message(input.ports, answer_row.message);
  // Stored for every answer, so the next pass's add_named_references reads the retry's message
  // rather than the first deploy's.
  messages.insert_or_assign(key, message);
  auto* current = first_outcome_row(result.outcome_rows, key);
  if (current == nullptr) {
    return;
  }
  if (current->status == DeployOutcomeStatus::SUCCEEDED &&
      answer_row.status != DeployOutcomeStatus::SUCCEEDED) {
    // The earlier success stands; the rejected retry is only told.
    current->message = append_row_note(current->message, note);
    add_context_definition_retry_note(*current, kWasRejected, message);
    return;
  }
  // Replacing the row drops its old message, so the release version step's note for this key is
  // appended again before the retry note.
  if (const auto step_note = input.step_notes.find(key); step_note != input.step_notes.end()) {
    message = append_row_note(message, step_note->second);
  }
  message = append_row_note(message, fmt::format("{}: {}", kContextDefinitionRetryLabel, note));
  replace_outcome_row(result.outcome_rows, answer_row, std::move(message));
}

// The Context Definitions that the filter and the retry may cut; edited ones are deployed as
// the user wrote them.
std::set<metadata_types::ComponentKey>
context_definition_keys(const std::vector<domain::ComparisonRow>& rows, MetadataType context_type) {
  // Only unedited rows of the context type are filtered or retried; edited ones are never touched
  // here.
  const std::vector<metadata_types::ComponentKey> keys =
      comparison::unedited_metadata_row_keys(rows, context_type);
  return {keys.begin(), keys.end()};
}

} // namespace

// Filters each qualifying row against both sides' name sets and the caller's drop set, keeping the
// original text so that the retry later filters from it and not from an already cut document.
ContextDefinitionPreparation filter_context_definitions_before_deploy(
    std::vector<domain::ComparisonRow>& deploy_rows, MetadataType context_type,
    const ContextNameSets& source_names, const ContextNameSets& target_names,
    const ContextDropSet& drop_set, const app_ports::AppPorts& ports) {
  ContextDefinitionPreparation preparation;
  const std::set<metadata_types::ComponentKey> context_keys =
      context_definition_keys(deploy_rows, context_type);
  std::set<metadata_types::ComponentKey> unreadable;
  for (auto& row : deploy_rows) {
    if (!context_keys.contains(row.key())) {
      continue;
    }
    // A document that cannot be parsed gets a FAILED outcome row and is taken out of the deploy.
    auto filtered = merging::filter_context_definition(row.snapshot.metadata, source_names,
                                                       target_names, drop_set);
    if (!filtered) {
      preparation.extra_outcome_rows.push_back(
          {row.name(), row.type(),
           display_message(ports, fmt::format("Could not parse the context definition document: {}",
                                              filtered.error())),
           row.change, DeployOutcomeStatus::FAILED});
      unreadable.insert(row.key());
      continue;
    }
    // A note is kept only when the filter reports something it cut.
    if (auto note = merging::format_context_definition_retry_message(*filtered)) {
      preparation.notes[row.key()] = std::move(*note);
    }
    // std::exchange puts the filtered text into the row and returns the original text for
    // unfiltered_texts.
    preparation.unfiltered_texts[row.key()] =
        std::exchange(row.snapshot.metadata, std::move(filtered->text));
  }
  // Unreadable rows are erased only after the loop, because the loop holds references into
  // deploy_rows.
  std::erase_if(deploy_rows,
                [&](const domain::ComparisonRow& row) { return unreadable.contains(row.key()); });
  return preparation;
}

void add_context_definition_retry_note(packaging::DeployOutcomeRow& row, std::string_view word,
                                       std::string_view detail) {
  row.message = append_row_note(
      row.message, fmt::format("{} {}: {}", kContextDefinitionRetryLabel, word, detail));
}

// Scans every occurrence until one passes all checks. Example: with reject_followed_by_word,
// "Amount__c" in "field Amount__c.Currency" is refused, because '.' is followed by 'C'.
bool message_names_reference(std::string_view message, std::string_view name,
                             bool reject_followed_by_word, bool reject_qualified) {
  // An empty name would be found at every position, so it never counts as named.
  if (name.empty()) {
    return false;
  }
  std::size_t position = 0;
  while (true) {
    const auto found = message.find(name, position);
    if (found == std::string_view::npos) {
      return false;
    }
    const auto end = found + name.size();
    // Whole word: "Amount__c" inside "Total_Amount__c" is refused, because '_' precedes it.
    bool rejected = is_word_character(code_point_before(message, found)) ||
                    is_word_character(code_point_at(message, end));
    // A '.' followed by a digit, a space or nothing is allowed, so a name ending a sentence still
    // counts.
    if (!rejected && reject_followed_by_word && end < message.size() && message[end] == '.') {
      rejected = is_letter_or_underscore(code_point_at(message, end + 1));
    }
    if (!rejected && reject_qualified && found > 0 && message[found - 1] == '.') {
      rejected = is_letter_or_underscore(code_point_before(message, found - 1));
    }
    if (!rejected) {
      return true;
    }
    // One character past the start of the rejected occurrence.
    position = found + std::max<std::size_t>(1, U8_LENGTH(*code_point_at(message, found)));
  }
}

// Runs only in best-effort mode, with orgs on both sides, after the package was evaluated, with
// the context type in the catalogue and with rows to deploy.
void retry_context_definitions(const ContextRetryInput& input, DeployRunResult& result,
                               const concurrency::CancellationProbe& probe) {
  const auto& contents = input.session.contents();
  const auto context_type = metadata_types::metadata_type_from_name("ContextDefinition");
  if (input.mode != domain::DeployMode::BEST_EFFORT || !is_org_endpoint(contents.target_side) ||
      !is_org_endpoint(contents.source_side) || !result.package_evaluated || !context_type ||
      input.deploy_rows.empty()) {
    return;
  }
  const std::set<metadata_types::ComponentKey> context_keys =
      context_definition_keys(input.deploy_rows, *context_type);
  // Holds the text last sent for each Context Definition; it is updated after each filter, so
  // later passes collect references from what the target last received.
  StepNotes documents;
  for (const auto& row : input.deploy_rows) {
    if (context_keys.contains(row.key())) {
      documents.insert_or_assign(row.key(), row.snapshot.metadata);
    }
  }
  // The failed index comes from the run's outcome rows before any retry; drop_sets grow per key
  // across passes and never shrink.
  const documents::ContextReferenceIndex failed_index(failed_references(result.outcome_rows));
  auto messages = input.messages;
  std::map<metadata_types::ComponentKey, ContextDropSet> drop_sets;
  for (int pass = 0; pass < kPassLimit; ++pass) {
    StepNotes notes;
    std::vector<domain::ComparisonRow> retry_rows;
    for (const auto& row : input.deploy_rows) {
      if (!context_keys.contains(row.key())) {
        continue;
      }
      const auto document = documents.find(row.key());
      if (document == documents.end()) {
        continue;
      }
      const auto references = documents::collect_context_definition_references(document->second);
      if (!references) {
        continue;
      }
      auto& drop = drop_sets[row.key()];
      // A row is retried only if this pass grew its drop set. Example: the sizes were (2, 0), the
      // message names a third field, the new sizes are (3, 0), so the row is retried.
      const auto sizes = std::pair(drop.field_references.size(), drop.objects.size());
      for (const auto& [object, field] : references->field_references) {
        if (failed_index.contains_field_reference(object, field)) {
          drop.field_references.emplace(object, field);
        }
      }
      for (const auto& object : references->objects) {
        if (failed_index.contains_name(object)) {
          drop.objects.insert(object);
        }
      }
      const auto message = messages.find(row.key());
      // Names in the target's message are read only for a row that has a failed outcome and a
      // stored message; other rows grow only from the failed index.
      if (first_failed_outcome_row(result.outcome_rows, row.key()) != nullptr &&
          message != messages.end()) {
        add_named_references(message->second, *references, drop);
      }
      if (sizes == std::pair(drop.field_references.size(), drop.objects.size())) {
        continue;
      }
      const auto unfiltered = input.unfiltered_texts.find(row.key());
      if (unfiltered == input.unfiltered_texts.end()) {
        continue;
      }
      // Always filtered from the original text with the whole accumulated drop set, so cuts from
      // earlier passes are kept.
      auto filtered = merging::filter_context_definition(unfiltered->second, input.source_names,
                                                         input.target_names, drop);
      if (!filtered) {
        continue;
      }
      notes[row.key()] = merging::format_context_definition_retry_message(*filtered).value_or(
          std::string(kNothingLeftToCut));
      document->second = filtered->text;
      retry_rows.push_back(with_document(row, std::move(filtered->text)));
    }
    // No row grew this pass, so retrying again would send the same documents.
    if (retry_rows.empty()) {
      return;
    }
    const auto answer = deploy_retry_package(input.ports, input.session, retry_rows, probe);
    // Whether the retry package fails or is not evaluated, the first message available is noted on
    // the successful rows and the retry stops.
    if (!answer) {
      const auto& failure = answer.error().messages;
      note_unreached(result, retry_rows,
                     display_message(input.ports, failure.empty() ? "" : failure.front()));
      return;
    }
    if (!answer->package_evaluated) {
      const auto& rows = answer->outcome_rows;
      note_unreached(result, retry_rows,
                     display_message(input.ports, rows.empty() ? "" : rows.front().message));
      return;
    }
    // Each answer updates `messages`, which the next pass reads for newly named references.
    for_each_answered(
        retry_rows, *answer,
        [&](const domain::ComparisonRow& row, const packaging::DeployOutcomeRow& answer_row) {
          write_retry_answer(input, notes[row.key()], answer_row, messages, result);
        });
  }
}

} // namespace quillmark::deploy_run
