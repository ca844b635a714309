// The constraint-model half of each org pass of the document synthesis: the org's own
// constraint models, and one constraint-model document per selected model with its versions,
// texts and tags, the tagged records named by natural keys.
#pragma once

#include <expected>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "concurrency/cancellation_probe.h"
#include "json/json.h"
#include "record_port/record_rest_port.h"
#include "revenue_documents/constraint_model_document.h"
#include "revenue_sync/synthesis_report.h"

namespace quillmark::revenue_sync {

// The org's own (unmanaged) constraint models.
struct ConstraintModelIndex {
  std::map<std::string, std::string> api_name_by_id;
  std::map<std::string, std::string> id_by_api_name;
};

// One model read on one side.
struct ConstraintModelEntry {
  std::string name;
  std::string definition;
  std::vector<revenue_documents::ConstraintModelVersion> versions;
  std::vector<json::Json> constraint_rows;
};

// (kind, value): the kinds productBundle, product, classification, group, childProduct and
// childClassification become attribute names of a tag.
using ReferencePair = std::pair<std::string, std::string>;
using ReferencePairs = std::map<std::string, std::vector<ReferencePair>>;

// Whether this pass is the first (source) one: only the source pass adds report lines.
enum class SidePass { Source, Target };

// Step 1 of a side: the org's constraint models. Without selected models the org is first
// asked whether it knows ExpressionSet at all.
std::expected<ConstraintModelIndex, record_port::RecordPortError>
read_constraint_model_index(const record_port::RecordRestPort& port, const SynthesisSide& side,
                            SidePass pass, bool models_selected, SynthesisReport& report,
                            const concurrency::CancellationProbe& probe);

// The record text of ReferenceObjectId of every row of every entry, sorted, each once.
std::set<std::string>
collect_reference_object_ids(const std::vector<ConstraintModelEntry>& entries);

// The referenced records by Id, four queries per chunk of 200 Ids.
std::expected<ReferencePairs, record_port::RecordPortError>
resolve_reference_pairs(const record_port::RecordRestPort& port, const std::string& org,
                        const std::set<std::string>& ids,
                        const concurrency::CancellationProbe& probe);

revenue_documents::ConstraintModelTag constraint_tag_from_record(const json::Json& row,
                                                                 const ReferencePairs& pairs);

// Steps 2 to 5 of a side: the selected models' documents go into `documents`; unsafe names
// (source pass) become lines, a model text that comes back as an object a row reason.
std::expected<void, record_port::RecordPortError>
synthesize_model_documents(const record_port::RecordRestPort& port, const SynthesisSide& side,
                           SidePass pass, const std::set<std::string>& model_names,
                           const ConstraintModelIndex& index, SynthesisReport& report,
                           std::map<std::string, std::string>& documents,
                           const concurrency::CancellationProbe& probe);

} // namespace quillmark::revenue_sync
