// The org preparation report of the selection screen: the plan per object and org, with the
// outcomes once applied.
#pragma once

#include <memory>

#include "json/json.h"
#include "org_preparation/preparation_plan.h"

namespace quillmark::protocol {

// Null without a plan.
json::Json
serialize_org_preparation(const std::shared_ptr<const org_preparation::PreparationPlan>& plan);

json::Json serialize_preparation_object(const org_preparation::PreparationRow& row,
                                        const org_preparation::PreparationPlan& plan);

json::Json serialize_preparation_side(const org_preparation::PreparationPlan& plan,
                                      const org_preparation::PreparationRow& row,
                                      org_preparation::OrgSide side);

} // namespace quillmark::protocol
