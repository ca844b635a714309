// Planning both orgs: the describes, the key states, the counts and the texts of a plan.
#include "org_preparation/preparation_plan.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "org_preparation/external_keys.h"

namespace quillmark::org_preparation {
namespace {

using DescribeMap = std::map<std::string, cli::SObjectDescribe>;

// key_state_wire_name indexes this array by the variant index of KeyState::value, so these names
// must stay in the same order as the variant's alternatives. A sixth alternative without a sixth
// name makes .at throw std::out_of_range.
constexpr std::array<std::string_view, 5> kKeyStateWireNames = {
    "objectAbsent", "notCustomizable", "ownFieldPresent", "foreignFieldAccepted", "fieldMissing"};

// summarize_preparation_plan picks this when nothing is to change and every row lacks its object
// in at least one of the two orgs, including when there are no rows at all.
constexpr std::string_view kNothingFoundText =
    "Revenue Cloud objects were not found in these orgs. There is nothing to prepare.";
// Picked when nothing is to change and at least one row has its object in both orgs.
constexpr std::string_view kAlreadyPreparedText =
    "Both orgs are already prepared. Nothing to change.";

// What the outcomes of an apply say was done.
struct AppliedCounts {
  std::size_t fields_created = 0;
  // This is 64 bits because it sums one 32-bit records_keyed per outcome, and there can be two
  // outcomes per object.
  std::uint64_t records_keyed = 0;
  std::size_t source_failures = 0;
  std::size_t target_failures = 0;

  bool any_failure() const { return source_failures + target_failures != 0; }
};

// Walks every recorded outcome of both orgs; an object with no outcome adds nothing. A Failed
// outcome still adds its field_created flag, so a field whose fill failed afterwards is still
// counted as created.
AppliedCounts count_applied_outcomes(const PreparationPlan& plan) {
  AppliedCounts counts;
  for (const auto& [key, outcome] : plan.outcomes) {
    counts.fields_created += outcome.field_created ? 1 : 0;
    counts.records_keyed += outcome.records_keyed;
    if (outcome.status == PreparationStatus::Failed) {
      // The org half of the outcome key picks which counter is raised. For example, a Failed
      // outcome keyed for the target side raises target_failures.
      ++(key.second == OrgSide::Source ? counts.source_failures : counts.target_failures);
    }
  }
  return counts;
}

// For counts {2, 150, 0, 1} this gives "2 external ID field(s) created, 150 record(s) keyed. 0
// object(s) could not be prepared in the source org, 1 in the target org." The second sentence
// appears only when either org has a failure.
std::string applied_summary(const AppliedCounts& counts) {
  std::string text = fmt::format("{} external ID field(s) created, {} record(s) keyed.",
                                 counts.fields_created, counts.records_keyed);
  if (counts.any_failure()) {
    text += fmt::format(" {} object(s) could not be prepared in the source org, {} in the "
                        "target org.",
                        counts.source_failures, counts.target_failures);
  }
  return text;
}

// Describes the registry objects one at a time in registry order, reporting each as number of
// kDataRecordTypeCount. It checks cancellation before each describe. The first describe error ends
// the whole walk, with the CLI error turned into its text.
std::expected<DescribeMap, std::string>
describe_registry_objects(OrgPreparationPort& port, std::string_view alias,
                          const concurrency::CancellationProbe& probe) {
  DescribeMap describes;
  std::uint32_t number = 0;
  for (const metadata_types::DataRegistryEntry& entry : metadata_types::data_registry()) {
    ++number;
    if (probe.is_cancelled()) {
      return std::unexpected(std::string(kPreparationCancelledText));
    }
    port.report_preparation_progress(
        progress::ProgressStage::InspectingOrgSchema, number,
        static_cast<std::uint32_t>(metadata_types::kDataRecordTypeCount), alias);
    auto describe = port.describe_object(alias, entry.object_api_name, probe);
    if (!describe) {
      return std::unexpected(cli::cli_command_error_text(describe.error()));
    }
    // An object the org does not know is left out of the map, so find_describe returns nullptr for
    // it and decide_key_states treats it as ObjectAbsent.
    if (*describe) {
      describes.emplace(std::string(entry.object_api_name), std::move(**describe));
    }
  }
  return describes;
}

const cli::SObjectDescribe* find_describe(const DescribeMap& describes, std::string_view object) {
  const auto found = describes.find(std::string(object));
  return found == describes.end() ? nullptr : &found->second;
}

// Looks only at whether the describe lists a field under kExternalIdFieldName; the field's type is
// not checked.
bool plan_has_own_field(const cli::SObjectDescribe& describe) {
  return describe.fields.contains(std::string(kExternalIdFieldName));
}

KeyState own_or_missing(const cli::SObjectDescribe& describe) {
  return plan_has_own_field(describe) ? KeyState{KeyState::OwnFieldPresent{}}
                                      : KeyState{KeyState::FieldMissing{}};
}

// One count to run: the row's index in plan.rows, the org, and the field whose empty values are
// counted. No field means every record of the object is counted.
struct CountRequest {
  std::size_t row = 0;
  OrgSide side = OrgSide::Source;
  std::optional<std::string> key_field;
};

// The count of a field still to be created covers every record of the object.
std::optional<std::string> counted_field(const KeyState& state) {
  // ObjectAbsent and NotCustomizable would also yield none through key_field. They never reach
  // this function because only rows keyed in both orgs get a request.
  if (std::holds_alternative<KeyState::FieldMissing>(state.value)) {
    return std::nullopt;
  }
  return state.key_field();
}

// Only rows where both halves are matched by a field get counts, created fields and fills.
bool keyed_in_both(const PreparationRow& row) {
  return row.source.key_state.is_keyed() && row.target.key_state.is_keyed();
}

PreparationSide& side_of(PreparationRow& row, OrgSide side) {
  return side == OrgSide::Source ? row.source : row.target;
}

} // namespace

// FieldMissing also names our field because the apply creates that field before filling it.
// prepare_orgs dereferences this result for every keyed side.
std::optional<std::string> KeyState::key_field() const {
  if (std::holds_alternative<OwnFieldPresent>(value) ||
      std::holds_alternative<FieldMissing>(value)) {
    return std::string(kExternalIdFieldName);
  }
  if (const auto* foreign = std::get_if<ForeignFieldAccepted>(&value)) {
    return foreign->field;
  }
  return std::nullopt;
}

const PreparationOutcome* PreparationPlan::outcome(const std::string& object, OrgSide side) const {
  const auto found = outcomes.find({object, side});
  return found == outcomes.end() ? nullptr : &found->second;
}

std::pair<KeyState, KeyState> decide_key_states(const metadata_types::DataRegistryEntry& row,
                                                const cli::SObjectDescribe* source,
                                                const cli::SObjectDescribe* target) {
  // A composite-key entry is never customized: each org that has the object gets NotCustomizable
  // with the composite fields, and each org that lacks it gets ObjectAbsent.
  if (const auto* composite = std::get_if<metadata_types::CompositeKey>(&row.key)) {
    const std::vector<std::string> fields(composite->fields.begin(), composite->fields.end());
    auto state = [&](const cli::SObjectDescribe* describe) {
      return describe != nullptr ? KeyState{KeyState::NotCustomizable{fields}}
                                 : KeyState{KeyState::ObjectAbsent{}};
    };
    return {state(source), state(target)};
  }
  if (source != nullptr && target != nullptr) {
    // With both objects present, our field in the target takes precedence. For example, a target
    // with the field and a source without it gives {FieldMissing, OwnFieldPresent}, so the apply
    // creates the field only in the source.
    if (plan_has_own_field(*target)) {
      return {own_or_missing(*source), KeyState{KeyState::OwnFieldPresent{}}};
    }
    if (plan_has_own_field(*source)) {
      return {KeyState{KeyState::OwnFieldPresent{}}, KeyState{KeyState::FieldMissing{}}};
    }
    // A shared external ID field is looked for only when neither org has our field, so our field
    // always takes precedence over a foreign one.
    if (auto shared = shared_external_id_field(*source, *target)) {
      return {KeyState{KeyState::ForeignFieldAccepted{*shared}},
              KeyState{KeyState::ForeignFieldAccepted{*shared}}};
    }
    return {KeyState{KeyState::FieldMissing{}}, KeyState{KeyState::FieldMissing{}}};
  }
  // With the object in one org only, the row is not keyed in both. It therefore gets no count,
  // field or fill; its state only shows up in the labels.
  if (source != nullptr) {
    return {own_or_missing(*source), KeyState{KeyState::ObjectAbsent{}}};
  }
  if (target != nullptr) {
    return {KeyState{KeyState::ObjectAbsent{}}, own_or_missing(*target)};
  }
  return {KeyState{KeyState::ObjectAbsent{}}, KeyState{KeyState::ObjectAbsent{}}};
}

std::expected<PreparationPlan, std::string>
plan_org_preparation(OrgPreparationPort& port, std::string_view source_alias,
                     std::string_view target_alias, const concurrency::CancellationProbe& probe) {
  // Describes all of the source org before any of the target. Any failure or cancellation returns
  // its text, and the describes gathered so far are dropped.
  auto source_describes = describe_registry_objects(port, source_alias, probe);
  if (!source_describes) {
    return std::unexpected(std::move(source_describes.error()));
  }
  auto target_describes = describe_registry_objects(port, target_alias, probe);
  if (!target_describes) {
    return std::unexpected(std::move(target_describes.error()));
  }

  PreparationPlan plan;
  plan.source_alias = std::string(source_alias);
  plan.target_alias = std::string(target_alias);
  // Rows follow the load order, not the registry order used for the describes; the map lookup by
  // object name keeps the two orders independent.
  for (const metadata_types::DataRegistryEntry* entry :
       metadata_types::data_record_types_in_load_order()) {
    auto [source, target] =
        decide_key_states(*entry, find_describe(*source_describes, entry->object_api_name),
                          find_describe(*target_describes, entry->object_api_name));
    // records_awaiting_key starts empty on both halves; only rows keyed in both orgs get a count
    // below.
    plan.rows.push_back(PreparationRow{{std::move(source), std::nullopt},
                                       {std::move(target), std::nullopt},
                                       std::string(entry->object_api_name),
                                       std::string(entry->plural_label),
                                       entry->load_order});
  }

  // Requests are gathered first so that progress can show a total: two per row keyed in both orgs,
  // source before target. For example, 10 such rows give 20 counts, reported as 1 of 20 through 20
  // of 20.
  std::vector<CountRequest> requests;
  for (std::size_t index = 0; index < plan.rows.size(); ++index) {
    const PreparationRow& row = plan.rows[index];
    if (!keyed_in_both(row)) {
      continue;
    }
    requests.push_back({index, OrgSide::Source, counted_field(row.source.key_state)});
    requests.push_back({index, OrgSide::Target, counted_field(row.target.key_state)});
  }
  const auto total = static_cast<std::uint32_t>(requests.size());
  std::uint32_t number = 0;
  for (const CountRequest& request : requests) {
    ++number;
    if (probe.is_cancelled()) {
      return std::unexpected(std::string(kPreparationCancelledText));
    }
    const std::string_view alias =
        request.side == OrgSide::Source ? plan.source_alias : plan.target_alias;
    port.report_preparation_progress(progress::ProgressStage::CountingUnkeyedRecords, number, total,
                                     alias);
    // The stored index stays valid because plan.rows is not resized after the requests are built.
    PreparationRow& row = plan.rows[request.row];
    auto count = port.count_unkeyed_records(alias, row.object, request.key_field, probe);
    if (!count) {
      return std::unexpected(cli::cli_command_error_text(count.error()));
    }
    side_of(row, request.side).records_awaiting_key = *count;
  }
  return plan;
}

std::string preparation_row_label(const PreparationSide& side) {
  const auto& value = side.key_state.value;
  if (const auto* composite = std::get_if<KeyState::NotCustomizable>(&value)) {
    return fmt::format("Not customizable — matched by {}", fmt::join(composite->key_fields, " + "));
  }
  if (const auto* foreign = std::get_if<KeyState::ForeignFieldAccepted>(&value)) {
    return fmt::format("Existing external ID {} will be used", foreign->field);
  }
  if (std::holds_alternative<KeyState::OwnFieldPresent>(value)) {
    return "Tideloom external ID is already in place";
  }
  if (std::holds_alternative<KeyState::FieldMissing>(value)) {
    return "Tideloom external ID will be created";
  }
  // Only ObjectAbsent reaches this line.
  return "Not present in this org";
}

std::vector<std::string> objects_needing_field(const PreparationPlan& plan, OrgSide side) {
  std::vector<std::string> objects;
  for (const PreparationRow& row : plan.rows) {
    // keyed_in_both excludes an object present in one org only, so no field is created for it even
    // when that org lacks our field.
    if (keyed_in_both(row) &&
        std::holds_alternative<KeyState::FieldMissing>(row.side(side).key_state.value)) {
      objects.push_back(row.object);
    }
  }
  return objects;
}

std::vector<std::string> objects_with_unkeyed_records(const PreparationPlan& plan, OrgSide side) {
  std::vector<std::string> objects;
  for (const PreparationRow& row : plan.rows) {
    const std::optional<std::uint32_t>& count = row.side(side).records_awaiting_key;
    // An empty count (a row not keyed in both orgs) and a count of 0 both leave the object out.
    if (count && *count != 0) {
      objects.push_back(row.object);
    }
  }
  return objects;
}

// Any field to create or record to key in either org counts as a change.
bool preparation_plan_has_changes(const PreparationPlan& plan) {
  return !objects_needing_field(plan, OrgSide::Source).empty() ||
         !objects_with_unkeyed_records(plan, OrgSide::Source).empty() ||
         !objects_needing_field(plan, OrgSide::Target).empty() ||
         !objects_with_unkeyed_records(plan, OrgSide::Target).empty();
}

std::string summarize_preparation_plan(const PreparationPlan& plan, bool applied) {
  const bool has_changes = preparation_plan_has_changes(plan);
  // After an apply, the summary comes from the outcomes whenever the plan had changes or some
  // object failed. Otherwise it falls through to the nothing-found or already-prepared text below.
  if (applied) {
    // The plan's numbers say what was meant; a refused field or a failed fill did not happen.
    const AppliedCounts counts = count_applied_outcomes(plan);
    if (has_changes || counts.any_failure()) {
      return applied_summary(counts);
    }
  } else if (has_changes) {
    const std::size_t fields = objects_needing_field(plan, OrgSide::Source).size() +
                               objects_needing_field(plan, OrgSide::Target).size();
    // 66 counts of up to 2^32 - 1 each would wrap in 32 bits and understate the work.
    std::uint64_t records = 0;
    for (const PreparationRow& row : plan.rows) {
      records += row.source.records_awaiting_key.value_or(0);
      records += row.target.records_awaiting_key.value_or(0);
    }
    return fmt::format("{} external ID field(s) to create, {} record(s) to key.", fields, records);
  }
  // A row counts as not found when either org lacks its object. So a single object present in both
  // orgs is enough to choose the already-prepared text.
  const bool nothing_found = std::ranges::all_of(plan.rows, [](const PreparationRow& row) {
    return std::holds_alternative<KeyState::ObjectAbsent>(row.source.key_state.value) ||
           std::holds_alternative<KeyState::ObjectAbsent>(row.target.key_state.value);
  });
  return std::string(nothing_found ? kNothingFoundText : kAlreadyPreparedText);
}

std::string_view key_state_wire_name(const KeyState& state) {
  // Each of the five variant alternatives has a name at its index, so .at throws only if the
  // variant gains an alternative without a matching name.
  return kKeyStateWireNames.at(state.value.index());
}

std::string_view preparation_status_wire_name(PreparationStatus status) {
  switch (status) {
  case PreparationStatus::Succeeded:
    return "succeeded";
  case PreparationStatus::Skipped:
    return "skipped";
  case PreparationStatus::Failed:
    return "failed";
  }
  // Reached only for a value outside the three enumerators, such as one produced by a cast.
  throw std::logic_error("unknown preparation status");
}

} // namespace quillmark::org_preparation
