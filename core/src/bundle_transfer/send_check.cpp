// Deciding, per transfer record, whether and how it is sent.
#include "bundle_transfer/send_check.h"

#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "text/white_space.h"

namespace quillmark::bundle_transfer {
namespace {

// A problem text takes the comma-joined field names, and its message wraps the whole problem text.
constexpr std::string_view kKeptDanglingProblem =
    "the target's copy points at a record the target does not have in {}, and this update "
    "would not replace it; the target refuses every save of such a record";
constexpr std::string_view kKeptDanglingMessage =
    "not sent: {} \u2014 fix or delete it in the target by hand";
constexpr std::string_view kUnresolvedDanglingProblem =
    "the target's copy points at a record the target does not have in {}, and the reference did "
    "not resolve in the target, so this update could not replace it; the target refuses every "
    "save of such a record";
constexpr std::string_view kUnresolvedDanglingMessage =
    "not sent: {} \u2014 fix the reference's own row in this result, or the record in the "
    "target by hand";

// `field` points into the record's own references or lookups, so a Link is valid only while that
// record lives. `id` is empty when the link did not resolve.
struct Link {
  const std::string* field;
  std::optional<std::string> id;
};

// References come before lookups, and this order becomes the order of the link notes.
std::vector<Link> record_links(const TransferRecord& record, const SendCheckInputs& inputs) {
  std::vector<Link> links;
  for (const RecordReference& reference : record.references) {
    const auto it = inputs.target_ids.find(reference.target);
    links.push_back({&reference.field, it == inputs.target_ids.end()
                                           ? std::nullopt
                                           : std::optional<std::string>(it->second)});
  }
  for (const ReferenceLookup& lookup : record.lookups) {
    links.push_back({&lookup.field, resolve_lookup(lookup.target, inputs.reference_data)});
  }
  return links;
}

bool contains(const std::vector<std::string>& list, const std::string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// A field is updateable only when the target describe exists, has the field and marks it
// updateable. An unknown field counts as not updateable.
SendDecision compare_with_target_copy(const TransferRecord& record, const SendCheckInputs& inputs,
                                      const std::string& source_id, const OrgRecord& copy) {
  const std::string_view object = bundle_object_api_name(key_object(record.key));
  const cli::SObjectDescribe* describe = find_describe(inputs.schemas.target, object);
  const auto updateable = [describe](const std::string& field) -> std::optional<bool> {
    if (describe == nullptr) {
      return std::nullopt;
    }
    const auto it = describe->fields.find(field);
    if (it == describe->fields.end()) {
      return std::nullopt;
    }
    return it->second.updateable;
  };

  std::map<std::string, std::string> fields_to_send;
  std::vector<std::string> fields_left_out;
  LinkNotes notes;
  // A value equal to the copy's is neither sent nor listed as left out. For example, copy Name "A"
  // and record Name "B" on an updateable field give fields_to_send {Name: "B"}; on a read-only
  // field they give fields_left_out [Name].
  for (const auto& [field, value] : record.fields) {
    const auto held = copy.values.find(field);
    if (held != copy.values.end() && held->second == value) {
      continue;
    }
    if (updateable(field).value_or(false)) {
      fields_to_send.insert_or_assign(field, value);
    } else {
      fields_left_out.push_back(field);
    }
  }

  // Links on fields that are not updateable are skipped entirely and appear in no note. A resolved
  // link whose Id differs from the copy's replaces any plain field value of the same name.
  for (const Link& link : record_links(record, inputs)) {
    if (!updateable(*link.field).value_or(false)) {
      continue;
    }
    if (!link.id.has_value()) {
      notes.unresolved.push_back(*link.field);
      continue;
    }
    const auto held = copy.reference_ids.find(*link.field);
    if (held != copy.reference_ids.end() && held->second == *link.id) {
      continue;
    }
    notes.repointed.push_back(*link.field);
    fields_to_send.insert_or_assign(*link.field, *link.id);
  }

  std::vector<std::string> kept;
  std::vector<std::string> unresolved;
  // A dangling reference in the copy is cured only if this update sends that field. Otherwise it
  // goes to `unresolved` when its own link did not resolve, and to `kept` in every other case.
  for (const std::string& field : copy.dangling_references) {
    if (fields_to_send.contains(field)) {
      continue;
    }
    (contains(notes.unresolved, field) ? unresolved : kept).push_back(field);
  }
  // The dangling check comes before the external-ID stamp, so a stamp alone never lets a dangling
  // copy through.
  if (!kept.empty() || !unresolved.empty()) {
    std::vector<std::string> problems;
    std::vector<std::string> messages;
    const auto add = [&](std::string_view problem_text, std::string_view message_text,
                         const std::vector<std::string>& fields) {
      // An empty group adds nothing, so a refusal with only kept fields has one problem and one
      // message.
      if (fields.empty()) {
        return;
      }
      std::string problem = fmt::format(fmt::runtime(problem_text), fmt::join(fields, ", "));
      messages.push_back(fmt::format(fmt::runtime(message_text), problem));
      problems.push_back(std::move(problem));
    };
    add(kKeptDanglingProblem, kKeptDanglingMessage, kept);
    add(kUnresolvedDanglingProblem, kUnresolvedDanglingMessage, unresolved);
    return RefuseDanglingDecision{.target_id = copy.id,
                                  .problem = fmt::format("{}", fmt::join(problems, "; ")),
                                  .message = fmt::format("{}", fmt::join(messages, "; "))};
  }

  // The stamp is sent only when the copy's key value differs. A changed stamp alone turns an
  // unchanged record into an update.
  const TransferKeyField* key_field = find_key_field(inputs.schemas, object);
  if (key_field != nullptr && key_field->kind == TransferKeyKind::ExternalId &&
      describe_has_field(describe, key_field->field)) {
    std::optional<std::string> value = external_key_from_id(source_id);
    if (value.has_value() && copy.key_value != value) {
      fields_to_send.insert_or_assign(key_field->field, std::move(*value));
    }
  }

  if (!fields_to_send.empty()) {
    return UpdateDecision{.target_id = copy.id,
                          .fields_to_send = std::move(fields_to_send),
                          .fields_left_out = std::move(fields_left_out),
                          .link_notes = std::move(notes)};
  }
  // Nothing to send still reports the left-out fields and link notes.
  return UnchangedDecision{.target_id = copy.id,
                           .fields_left_out = std::move(fields_left_out),
                           .link_notes = std::move(notes)};
}

// Keeps the candidates' order, so the Ids line up with the match that was found.
std::vector<std::string> ids_of(const std::vector<const OrgRecord*>& records) {
  std::vector<std::string> ids;
  ids.reserve(records.size());
  for (const OrgRecord* record : records) {
    ids.push_back(record->id);
  }
  return ids;
}

// Exactly one candidate is the copy; several are a refusal; none is no answer yet.
std::optional<SendDecision> decide_by_candidates(const TransferRecord& record,
                                                 const SendCheckInputs& inputs,
                                                 const std::string& source_id,
                                                 const std::vector<const OrgRecord*>& candidates) {
  if (candidates.size() == 1) {
    return compare_with_target_copy(record, inputs, source_id, *candidates.front());
  }
  if (candidates.size() > 1) {
    return RefuseDecision{.message =
                              describe_ambiguous_match(record.key, "target", candidates.size()),
                          .record_ids = ids_of(candidates),
                          .reason = RefuseReason::ambiguous};
  }
  return std::nullopt;
}

} // namespace

std::string describe_ambiguous_match(const BundleRecordKey& key, std::string_view side,
                                     std::size_t count) {
  return fmt::format("{} matches {} records in the {}", record_key_label(key), count, side);
}

// Checks run in this order: every field must exist in the target describe, then exactly one source
// row must exist, then a target copy is sought by key value and, failing that, by natural key.
SendDecision check_before_sending(const TransferRecord& record, const SendCheckInputs& inputs) {
  const std::string_view object = bundle_object_api_name(key_object(record.key));
  const cli::SObjectDescribe* target_describe = find_describe(inputs.schemas.target, object);
  for (const auto& [field, value] : record.fields) {
    if (!describe_has_field(target_describe, field)) {
      return RefuseDecision{
          .message = fmt::format("the target no longer has the field {}.{}", object, field),
          .record_ids = {},
          .reason = RefuseReason::missing_field};
    }
  }

  const auto source = inputs.source_records.find(record.key);
  if (source == inputs.source_records.end() || source->second.empty()) {
    return RefuseDecision{.message = "it no longer exists in the source",
                          .record_ids = {},
                          .reason = RefuseReason::gone_from_source};
  }
  if (source->second.size() > 1) {
    return RefuseDecision{.message =
                              describe_ambiguous_match(record.key, "source", source->second.size()),
                          .record_ids = {},
                          .reason = RefuseReason::ambiguous};
  }
  const OrgRecord& source_row = source->second.front();

  // The set removes a duplicate when the source key value equals the key derived from the Id. A
  // blank key value is not looked up.
  if (const TransferKeyField* key_field = find_key_field(inputs.schemas, object)) {
    std::set<std::string> values;
    if (source_row.key_value.has_value() && !text::is_blank(*source_row.key_value)) {
      values.insert(*source_row.key_value);
    }
    if (std::optional<std::string> external_key = external_key_from_id(source_row.id)) {
      values.insert(std::move(*external_key));
    }
    std::vector<const OrgRecord*> candidates;
    for (const std::string& value : values) {
      const auto entry =
          inputs.key_index.find(KeyValueSlot{std::string(object), key_field->field, value});
      if (entry != inputs.key_index.end()) {
        for (const OrgRecord& row : entry->second) {
          candidates.push_back(&row);
        }
      }
    }
    // No candidate by key value falls through to the natural-key match. An object without a key
    // field goes there directly.
    if (auto decision = decide_by_candidates(record, inputs, source_row.id, candidates)) {
      return std::move(*decision);
    }
  }

  std::vector<const OrgRecord*> candidates;
  if (const auto target = inputs.target_records.find(record.key);
      target != inputs.target_records.end()) {
    for (const OrgRecord& row : target->second) {
      candidates.push_back(&row);
    }
  }
  if (auto decision = decide_by_candidates(record, inputs, source_row.id, candidates)) {
    return std::move(*decision);
  }
  // No copy by either route, so the record may be created.
  return ProceedDecision{};
}

} // namespace quillmark::bundle_transfer
