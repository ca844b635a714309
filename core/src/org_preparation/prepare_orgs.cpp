// The apply run over both orgs, one port call after another.
#include "org_preparation/prepare_orgs.h"

#include <algorithm>

namespace quillmark::org_preparation {
namespace {

// Sets status, records_keyed and message in that order. field_created stays false, and the fill
// loop sets it afterwards when a created field's query or fill fails.
PreparationOutcome failed(std::string text) {
  return {PreparationStatus::Failed, 0, std::move(text)};
}

// The objects whose field this run created on `side`: all that needed it, or none.
std::vector<std::string> create_fields(OrgPreparationPort& port, PreparationPlan& plan,
                                       OrgSide side, std::string_view alias,
                                       const concurrency::CancellationProbe& probe) {
  // If the profile lookup or the deployment fails, every object needing a field gets the same
  // failure text as its outcome and none are returned. The fill loop then skips those objects
  // because they already have an outcome.
  std::vector<std::string> objects = objects_needing_field(plan, side);
  if (objects.empty()) {
    return objects;
  }
  port.report_preparation_progress(progress::ProgressStage::CreatingExternalIdField, std::nullopt,
                                   std::nullopt, alias);
  auto record_failure = [&](const std::string& text) {
    for (const std::string& object : objects) {
      plan.outcomes.insert_or_assign(OutcomeKey{object, side}, failed(text));
    }
  };
  auto profile = port.signed_in_user_profile(alias, probe);
  if (!profile) {
    record_failure(cli::cli_command_error_text(profile.error()));
    return {};
  }
  // A profile of none still goes to the deployment; create_external_id_fields receives the
  // optional as it is.
  auto created = port.create_external_id_fields(alias, objects, *profile, probe);
  if (!created) {
    record_failure(created.error());
    return {};
  }
  return objects;
}

// std::visit below picks one of these overloads for each answer other than Cancelled.
PreparationOutcome outcome_of_fill(FillOutcome::NothingToFill) {
  return {PreparationStatus::Skipped, 0, std::string(kEveryRecordKeyedText)};
}
PreparationOutcome outcome_of_fill(const FillOutcome::Keyed& keyed) {
  return {PreparationStatus::Succeeded, keyed.count, std::nullopt};
}
PreparationOutcome outcome_of_fill(const FillOutcome::Failed& fill) {
  return failed(fill.text);
}

} // namespace

std::expected<PreparationPlan, std::string>
prepare_orgs(OrgPreparationPort& port, std::string_view source_alias, std::string_view target_alias,
             const concurrency::CancellationProbe& probe) {
  // Plans afresh, so the counts and states come from this run's own describes. A planning failure
  // is passed on unchanged.
  auto planned = plan_org_preparation(port, source_alias, target_alias, probe);
  if (!planned) {
    return planned;
  }
  PreparationPlan plan = std::move(*planned);
  const std::unexpected<std::string> cancelled{std::string(kPreparationCancelledText)};

  // These pointers into plan.rows stay valid because the rows are not resized after planning. The
  // same list and total serve both orgs, so the position starts again at 1 for the target.
  std::vector<const PreparationRow*> fill_rows;
  for (const PreparationRow& row : plan.rows) {
    if (row.source.key_state.is_keyed() && row.target.key_state.is_keyed()) {
      fill_rows.push_back(&row);
    }
  }
  const auto total = static_cast<std::uint32_t>(fill_rows.size());

  for (const OrgSide side : {OrgSide::Source, OrgSide::Target}) {
    const std::string alias = side == OrgSide::Source ? plan.source_alias : plan.target_alias;
    if (probe.is_cancelled()) {
      // Cancellation at any step discards the whole plan, including the outcomes recorded so far.
      return cancelled;
    }
    const std::vector<std::string> created = create_fields(port, plan, side, alias, probe);
    if (probe.is_cancelled()) {
      return cancelled;
    }
    std::uint32_t position = 0;
    for (const PreparationRow* row : fill_rows) {
      ++position;
      if (probe.is_cancelled()) {
        return cancelled;
      }
      // A field that could not be created has its failure already; there is nothing to fill.
      if (plan.outcomes.contains({row->object, side})) {
        continue;
      }
      // Never none here: every fill row is keyed in both orgs, and every keyed state names a
      // field.
      const std::string key_field = *row->side(side).key_state.key_field();
      port.report_preparation_progress(progress::ProgressStage::FillingExternalId, position, total,
                                       row->object);
      // field_created travels on the outcome so that the summary counts a created field even when
      // its query or fill fails afterwards.
      const bool field_created = std::ranges::find(created, row->object) != created.end();
      auto ids = port.query_unkeyed_record_ids(alias, row->object, key_field, probe);
      if (!ids) {
        PreparationOutcome outcome = failed(cli::cli_command_error_text(ids.error()));
        outcome.field_created = field_created;
        plan.outcomes.insert_or_assign(OutcomeKey{row->object, side}, std::move(outcome));
        continue;
      }
      FillOutcome fill = port.fill_external_id_values(alias, row->object, key_field, *ids, probe);
      // A cancelled fill ends the whole run. The Cancelled branch inside the visit below is never
      // taken at run time, but std::visit needs every alternative handled.
      if (std::holds_alternative<FillOutcome::Cancelled>(fill.value)) {
        return cancelled;
      }
      PreparationOutcome outcome = std::visit(
          [](const auto& answer) -> PreparationOutcome {
            if constexpr (std::is_same_v<std::decay_t<decltype(answer)>, FillOutcome::Cancelled>) {
              return failed(answer.text);
            } else {
              return outcome_of_fill(answer);
            }
          },
          fill.value);
      outcome.field_created = field_created;
      plan.outcomes.insert_or_assign(OutcomeKey{row->object, side}, std::move(outcome));
    }
  }
  // Set only when both orgs were walked without cancellation; objects that failed still leave the
  // plan marked applied.
  plan.applied = true;
  return plan;
}

} // namespace quillmark::org_preparation
