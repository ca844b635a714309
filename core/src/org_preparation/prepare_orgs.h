// Applying the preparation: our field created where it is missing and a key written into every
// record that lacks one, source org first.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "concurrency/cancellation_probe.h"
#include "org_preparation/preparation_plan.h"
#include "org_preparation/preparation_port.h"

namespace quillmark::org_preparation {

inline constexpr std::string_view kEveryRecordKeyedText =
    "Every record already carries the external ID.";

// The fresh plan with one outcome per object and org acted on, and `applied` set. Fails only
// when planning fails or the run is cancelled; changes already made in an org stay.
std::expected<PreparationPlan, std::string>
prepare_orgs(OrgPreparationPort& port, std::string_view source_alias, std::string_view target_alias,
             const concurrency::CancellationProbe& probe);

} // namespace quillmark::org_preparation
