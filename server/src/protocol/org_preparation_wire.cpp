// The wire form of the org preparation report.
#include "protocol/org_preparation_wire.h"

#include <nlohmann/json.hpp>

#include "protocol/optional_text_wire.h"

namespace quillmark::protocol {

json::Json
serialize_org_preparation(const std::shared_ptr<const org_preparation::PreparationPlan>& plan) {
  // Without a plan the member is sent as JSON null, not as an empty object.
  if (!plan) {
    return nullptr;
  }
  json::Json object = json::Json::object();
  object["sourceAlias"] = plan->source_alias;
  object["targetAlias"] = plan->target_alias;
  object["applied"] = plan->applied;
  object["hasWork"] = org_preparation::preparation_plan_has_changes(*plan);
  // The plan's own applied flag is passed in, so the summary text and the "applied" member
  // describe the same state.
  object["summary"] = org_preparation::summarize_preparation_plan(*plan, plan->applied);
  json::Json objects = json::Json::array();
  // The entries follow the plan's row order, and each one is given the whole plan so its sides can
  // look up their outcomes.
  for (const org_preparation::PreparationRow& row : plan->rows) {
    objects.push_back(serialize_preparation_object(row, *plan));
  }
  object["objects"] = std::move(objects);
  return object;
}

json::Json serialize_preparation_object(const org_preparation::PreparationRow& row,
                                        const org_preparation::PreparationPlan& plan) {
  json::Json object = json::Json::object();
  object["apiName"] = row.object;
  object["displayName"] = row.plural_label;
  object["loadOrder"] = row.load_order;
  // Every row always carries both sides, Source first, even when a side has nothing to do.
  object["source"] = serialize_preparation_side(plan, row, org_preparation::OrgSide::Source);
  object["target"] = serialize_preparation_side(plan, row, org_preparation::OrgSide::Target);
  return object;
}

json::Json serialize_preparation_side(const org_preparation::PreparationPlan& plan,
                                      const org_preparation::PreparationRow& row,
                                      org_preparation::OrgSide side) {
  const org_preparation::PreparationSide& half = row.side(side);
  json::Json object = json::Json::object();
  object["keyState"] = org_preparation::key_state_wire_name(half.key_state);
  object["keyStateLabel"] = org_preparation::preparation_row_label(half);
  // The field to create is not a key field yet, so only present and accepted fields are named.
  const bool names_field = half.key_state.value.index() == 2 || half.key_state.value.index() == 3;
  // Any other key state sends null here, even when key_field() would return a text.
  object["keyField"] =
      names_field ? serialize_optional_text(half.key_state.key_field()) : json::Json(nullptr);
  // The count is copied as it is, so a present 0 stays 0 and only an absent count becomes null.
  object["recordsAwaitingKey"] =
      half.records_awaiting_key ? json::Json(*half.records_awaiting_key) : json::Json(nullptr);
  // A side with no outcome in the plan still sends all three outcome members, as null, so each
  // side object always has the same shape.
  const org_preparation::PreparationOutcome* outcome = plan.outcome(row.object, side);
  if (outcome == nullptr) {
    object["outcome"] = nullptr;
    object["recordsKeyed"] = nullptr;
    object["message"] = nullptr;
  } else {
    object["outcome"] = org_preparation::preparation_status_wire_name(outcome->status);
    object["recordsKeyed"] = outcome->records_keyed;
    object["message"] = serialize_optional_text(outcome->message);
  }
  return object;
}

} // namespace quillmark::protocol
