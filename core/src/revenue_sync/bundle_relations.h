// Finds the constraint models of one org that reference the records of selected product
// bundles, so that those models travel with the bundles.
#pragma once

#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "concurrency/cancellation_probe.h"
#include "record_port/record_rest_port.h"

namespace quillmark::revenue_sync {

// Constraint-model ApiName to the bundle names (as the org spells them) whose records it
// references; only models with at least one bundle are listed.
using BundleRelations = std::map<std::string, std::set<std::string>>;

std::expected<BundleRelations, record_port::RecordPortError>
discover_bundle_relations(const record_port::RecordRestPort& port, std::string_view alias,
                          const std::set<std::string>& bundle_names,
                          const concurrency::CancellationProbe& probe);

} // namespace quillmark::revenue_sync
