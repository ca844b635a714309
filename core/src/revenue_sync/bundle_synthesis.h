// Product bundles and constraint models exist in an org only as records; for a comparison they
// are read from both orgs and written as documents, with report lines and the reasons that keep
// rows from being deployed.
#pragma once

#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/describe.h"
#include "concurrency/cancellation_probe.h"
#include "json/json.h"
#include "record_port/record_rest_port.h"
#include "revenue_documents/product_bundle_document.h"
#include "revenue_sync/synthesis_report.h"

namespace quillmark::revenue_sync {

// The first port failure ends the synthesis unchanged; everything else is reported in the
// result.
std::expected<SynthesisReport, record_port::RecordPortError>
synthesize_bundle_documents(const record_port::RecordRestPort& port,
                            const SynthesisRequest& request,
                            const concurrency::CancellationProbe& probe);

// Fields both orgs can select are compared; the others are listed as omitted on their side.
revenue_documents::BundleSchemaObject build_object_schema(std::string_view object_api_name,
                                                          const cli::SObjectDescribe& source,
                                                          const cli::SObjectDescribe& target);

// Every name whose full lower-case form another name shares, sorted by bytes.
std::vector<std::string> find_case_colliding_names(const std::set<std::string>& names);

// The `Name` texts that several records carry, sorted, each once.
std::vector<std::string> find_duplicate_record_names(const std::vector<json::Json>& records);

// The component key texts that several components carry, sorted, each once.
std::vector<std::string> find_duplicate_component_keys(const std::vector<json::Json>& records);

// "Ambiguous {what}: {first 10 names}" with " (and {} more)" beyond ten.
std::string join_ambiguous_names(std::string_view what, const std::vector<std::string>& names);

} // namespace quillmark::revenue_sync
