// Rehearsing the record transfer against the target and turning what would fail into findings.
#include "bundle_transfer/target_health_check.h"

#include <algorithm>
#include <limits>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bundle_transfer/overloaded.h"
#include "bundle_transfer/send_check.h"
#include "bundle_transfer/transfer_steps.h"
#include "cli/soql_literals.h"
#include "record_port/record_texts.h"

namespace quillmark::bundle_transfer {
namespace {

// count_model_tags asks about at most this many Ids per query. For example, 450 Ids give three
// queries: 200, 200 and 50.
constexpr std::size_t kIdsPerTagQuery = 200;

// Placed in the rehearsal's target Ids for a record the transfer would create, so the records
// that reference it count as resolvable.
constexpr std::string_view kPlannedId = "<planned>";

// Used for every dangling record whose object is not a leaf (classifications, products, groups),
// whatever its unmet dependency. Such findings are never fixable and carry no delete Id.
constexpr std::string_view kParentFix =
    "No automatic fix: deleting this record would take its own children with it, and it may "
    "hold data outside the Revenue Cloud configuration; fix or delete it in the target by hand.";
// Used for a dangling leaf copy that still has an unmet dependency. Its single {} takes
// describe_missing_dependency of that dependency.
constexpr std::string_view kCannotRecreateFix =
    "No automatic fix: the deploy could not create it anew \u2014 {}; fix the reference in the "
    "source or the target by hand.";
// dangling_finding appends one space and then tag_sentence. This is the only fix text whose
// finding is marked fixable.
constexpr std::string_view kDeleteFix =
    "Delete it in the target; the deploy then creates it anew from the source, under a new Id.";
// Used for every ambiguous refusal; these findings are never fixable.
constexpr std::string_view kDuplicateFix =
    "No automatic fix: pick the right record and remove or rename the other in the target by "
    "hand; this deploy refuses the row.";
// One finding with this text is built per distinct missing lookup target, however many records it
// blocks.
constexpr std::string_view kMissingCatalogFix =
    "No automatic fix: the plugin never creates a relationship type, a selling model or a price "
    "book; create it in the target by hand.";

// One RefuseDanglingDecision seen during the rehearsal: the target copy that exists but cannot
// resolve its references.
struct DanglingEntry {
  std::string target_id;
  std::string problem;
  // Points into the records vector passed to rehearse, so that vector must outlive every use of
  // the entry.
  const TransferRecord* record;
  // Computed when the record is refused, so only Ids mapped by records visited earlier count. When
  // empty, a re-created copy could resolve all its references.
  std::optional<UnmetDependency> unmet;
};

// One ambiguous refusal. record_ids are the target rows that matched, as the send check reported
// them; build_findings sorts them.
struct DuplicateEntry {
  std::string message;
  std::vector<std::string> record_ids;
  const TransferRecord* record;
};

// Relationship types, then selling models, then price books; by name; the named price book
// before the standard one.
struct LookupOrder {
  // The tuple compares kind index first, then name byte-wise, then the flag. For example, {"Std",
  // standard} ranks (2,"Std",true) after the named (2,"Std",false). The tuple holds a reference to
  // the name, so it lives only as long as the target.
  static std::tuple<std::size_t, const std::string&, bool> rank(const LookupTarget& target) {
    return std::visit(
        Overloaded{
            [](const RelationshipTypeLookup& l) {
              return std::tuple<std::size_t, const std::string&, bool>{0, l.name, false};
            },
            [](const SellingModelLookup& l) {
              return std::tuple<std::size_t, const std::string&, bool>{1, l.name, false};
            },
            [](const PriceBookLookup& l) {
              return std::tuple<std::size_t, const std::string&, bool>{2, l.name, l.standard};
            },
        },
        target);
  }
  // A strict weak order, so lookups equal in kind, name and flag share one map entry and yield one
  // finding.
  bool operator()(const LookupTarget& a, const LookupTarget& b) const { return rank(a) < rank(b); }
};

struct Rehearsal {
  std::vector<DanglingEntry> dangling;
  std::vector<DuplicateEntry> duplicates;
  // Each missing lookup target maps to the records it blocks, in visit order. Entries are only
  // made through push_back, so no vector is empty, which build_findings relies on with front().
  std::map<LookupTarget, std::vector<const TransferRecord*>, LookupOrder> missing;
  // Counts records whose unmet dependency is a record already blocked or held back.
  std::uint64_t dependents = 0;
};

// These three objects are never the target of a RecordReference built by add_document. Deleting a
// copy of one therefore takes no other transfer record with it.
bool is_leaf_object(BundleObject object) {
  return object == BundleObject::ProductRelatedComponent ||
         object == BundleObject::ProductSellingModelOption ||
         object == BundleObject::PricebookEntry;
}

// Visits records in group_transfer_steps order and asks check_before_sending about each.
// target_ids grows as records resolve: a planned create maps to kPlannedId, and an update or
// unchanged row maps to its existing Id. A later record resolves only references to records mapped
// before it; records that are blocked stay unmapped.
Rehearsal rehearse(const std::vector<TransferRecord>& records, const TransferReads& reads) {
  Rehearsal rehearsal;
  // Starts empty. A record can therefore resolve a reference only to a record visited in an
  // earlier position.
  TargetIds target_ids;
  // Keys of records that would fail on their own: missing catalog data, duplicates, or dangling
  // copies.
  std::set<BundleRecordKey> blocked;
  // Keeps the chain going. If A is blocked, B depends on A and C depends on B, then B and C are
  // both held back and dependents becomes 2.
  std::set<BundleRecordKey> held_back;
  const SendCheckInputs inputs{reads.schemas,   reads.source_records, reads.target_records,
                               reads.key_index, target_ids,           reads.reference_data};
  for (const TransferStep& step : group_transfer_steps(records)) {
    for (const TransferRecord& record : step.records) {
      const SendDecision decision = check_before_sending(record, inputs);
      std::visit(
          Overloaded{
              [&](const ProceedDecision&) {
                // A proceed decision is checked again, because a reference may still point at a
                // record that was never mapped.
                const std::optional<UnmetDependency> unmet =
                    find_unmet_dependency(record, target_ids, reads.reference_data);
                // The deploy would create this record. The planned marker lets records that
                // reference it count as resolvable.
                if (!unmet.has_value()) {
                  target_ids.insert_or_assign(record.key, std::string(kPlannedId));
                } else if (const auto* lookup = std::get_if<LookupTarget>(&*unmet)) {
                  blocked.insert(record.key);
                  rehearsal.missing[*lookup].push_back(&record);
                } else if (const auto& key = std::get<BundleRecordKey>(*unmet);
                           blocked.contains(key) || held_back.contains(key)) {
                  // Counted once per record, under the first unmet dependency that
                  // find_unmet_dependency returns.
                  held_back.insert(record.key);
                  ++rehearsal.dependents;
                }
              },
              [&](const UpdateDecision& update) {
                // The existing target Id resolves references from records visited later.
                target_ids.insert_or_assign(record.key, update.target_id);
              },
              [&](const UnchangedDecision& unchanged) {
                target_ids.insert_or_assign(record.key, unchanged.target_id);
              },
              [&](const RefuseDecision& refuse) {
                // Only ambiguous refusals are recorded. Any other refusal reason leaves the key
                // neither blocked nor mapped.
                if (refuse.reason == RefuseReason::ambiguous) {
                  blocked.insert(record.key);
                  rehearsal.duplicates.push_back({refuse.message, refuse.record_ids, &record});
                }
              },
              [&](const RefuseDanglingDecision& refuse) {
                // Blocking the key makes records that depend on this copy count as held back, not
                // resolvable.
                blocked.insert(record.key);
                rehearsal.dangling.push_back(
                    {refuse.target_id, refuse.problem, &record,
                     find_unmet_dependency(record, target_ids, reads.reference_data)});
              },
          },
          decision);
    }
  }
  return rehearsal;
}

// The broken copies the target fix may delete and the deploy re-create.
std::vector<std::string> collect_recreatable_ids(const std::vector<DanglingEntry>& dangling) {
  std::vector<std::string> ids;
  for (const DanglingEntry& entry : dangling) {
    // The same test dangling_finding uses to mark a finding fixable. Tag counts are therefore
    // asked for exactly the Ids the fix may delete.
    if (is_leaf_object(key_object(entry.record->key)) && !entry.unmet.has_value()) {
      ids.push_back(entry.target_id);
    }
  }
  return ids;
}

// Picks one of four sentences. With unknown counts (nullopt) it cannot say. With 0 or an absent Id
// it reports none. With 1 it uses the singular, and otherwise the plural with the number, for
// example "3 constraint model tags …".
std::string tag_sentence(const ModelTagCounts& counts, const std::string& id) {
  if (!counts.has_value()) {
    return "The number of constraint model tags addressing it in the target is unknown; any "
           "such tag is deleted with the record.";
  }
  const auto it = counts->find(id);
  // The grouped query returns no row for an Id without tags, so an absent Id counts as 0.
  const std::uint64_t count = it == counts->end() ? 0 : it->second;
  if (count == 0) {
    return "No constraint model tag in the target addresses it.";
  }
  if (count == 1) {
    return "1 constraint model tag in the target addresses it and is deleted with it; deploy "
           "the model that carries it in the same run to recreate it.";
  }
  return fmt::format("{} constraint model tags in the target address it and are deleted with "
                     "it; deploy the models that carry them in the same run to recreate them.",
                     count);
}

// Fills only the fields shared by unfixable and duplicate findings. bundles comes from a std::set,
// so it is byte-ordered and unique as the header requires.
TargetFinding record_finding(FindingKind kind, const TransferRecord& record) {
  TargetFinding finding;
  finding.kind = kind;
  finding.object_kind = key_object(record.key);
  finding.object = std::string(bundle_object_api_name(finding.object_kind));
  finding.label = record_key_label(record.key);
  finding.bundles.assign(record.bundles.begin(), record.bundles.end());
  return finding;
}

// A non-leaf copy always gets the manual fix. A leaf copy with an unmet dependency cannot be
// re-created. Only a leaf copy with nothing unmet becomes fixable, with record_ids and delete_id
// both set to its target Id.
TargetFinding dangling_finding(const DanglingEntry& entry, const ModelTagCounts& counts) {
  TargetFinding finding = record_finding(FindingKind::unfixable, *entry.record);
  finding.problem = entry.problem;
  if (!is_leaf_object(finding.object_kind)) {
    finding.fix = std::string(kParentFix);
  } else if (entry.unmet.has_value()) {
    // fmt::runtime passes the constant as a runtime format string, so fmt does not check its {} at
    // compile time.
    finding.fix =
        fmt::format(fmt::runtime(kCannotRecreateFix), describe_missing_dependency(*entry.unmet));
  } else {
    finding.fix = fmt::format("{} {}", kDeleteFix, tag_sentence(counts, entry.target_id));
    // fixable and delete_id are set together, which keeps the header's rule that delete_id is
    // present exactly when the finding is fixable.
    finding.fixable = true;
    finding.record_ids = {entry.target_id};
    finding.delete_id = entry.target_id;
  }
  return finding;
}

// The API name of the object a lookup target would be found in.
std::string_view catalog_object(const LookupTarget& target) {
  return std::visit(Overloaded{
                        [](const RelationshipTypeLookup&) { return "ProductRelationshipType"; },
                        [](const SellingModelLookup&) { return "ProductSellingModel"; },
                        [](const PriceBookLookup&) { return "Pricebook2"; },
                    },
                    target);
}

// Findings come in this order: dangling findings, then duplicates, each in rehearsal visit order,
// then missing catalog records in LookupOrder.
std::vector<TargetFinding> build_findings(const Rehearsal& rehearsal,
                                          const ModelTagCounts& counts) {
  std::vector<TargetFinding> findings;
  for (const DanglingEntry& entry : rehearsal.dangling) {
    findings.push_back(dangling_finding(entry, counts));
  }
  for (const DuplicateEntry& entry : rehearsal.duplicates) {
    TargetFinding finding = record_finding(FindingKind::duplicate, *entry.record);
    finding.problem = entry.message;
    finding.fix = std::string(kDuplicateFix);
    finding.record_ids = entry.record_ids;
    // Sorted byte-wise, so the Ids do not depend on the order the send check reported them.
    std::sort(finding.record_ids.begin(), finding.record_ids.end());
    findings.push_back(std::move(finding));
  }
  for (const auto& [target, records] : rehearsal.missing) {
    // Collects the bundles of all records blocked by this target, sorted and unique.
    std::set<std::string> bundles;
    for (const TransferRecord* record : records) {
      bundles.insert(record->bundles.begin(), record->bundles.end());
    }
    TargetFinding finding;
    finding.kind = FindingKind::missingCatalog;
    finding.object = std::string(catalog_object(target));
    finding.label = lookup_target_label(target);
    finding.bundles.assign(bundles.begin(), bundles.end());
    // For example, a selling model blocking 3 records from 2 bundles gives "<description>; blocks
    // 3 records of 2 bundles".
    finding.problem = fmt::format("{}; blocks {} records of {} bundles",
                                  describe_missing_dependency(UnmetDependency{target}),
                                  records.size(), bundles.size());
    finding.fix = std::string(kMissingCatalogFix);
    // The object of the first blocked record in visit order. records is never empty, as the
    // missing map notes.
    finding.object_kind = key_object(records.front()->key);
    findings.push_back(std::move(finding));
  }
  return findings;
}

// A JSON integer that is not negative.
std::optional<std::uint64_t> tag_count(const json::Json& row) {
  // An unaliased aggregate in a SOQL result is named expr0, so that name is the fallback.
  const json::Json* count = json::find_member(row, "tagCount");
  if (count == nullptr) {
    count = json::find_member(row, "expr0");
  }
  if (count == nullptr) {
    return std::nullopt;
  }
  if (count->is_number_unsigned()) {
    return count->get<std::uint64_t>();
  }
  // Negative, fractional and non-number values fall through to nullopt, which count_model_tags
  // reads as unknown counts.
  if (count->is_number_integer() && count->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(count->get<std::int64_t>());
  }
  return std::nullopt;
}

} // namespace

std::string_view finding_kind_name(FindingKind kind) {
  switch (kind) {
  case FindingKind::unfixable:
    return "unfixable";
  case FindingKind::duplicate:
    return "duplicate";
  case FindingKind::missingCatalog:
    // Breaking out leads to the return below. That return also covers any value outside the
    // enumerators.
    break;
  }
  return "missingCatalog";
}

std::string lookup_target_label(const LookupTarget& target) {
  return std::visit(Overloaded{
                        [](const RelationshipTypeLookup& l) {
                          return fmt::format("product relationship type {}", l.name);
                        },
                        [](const SellingModelLookup& l) {
                          return fmt::format("product selling model {}", l.name);
                        },
                        [](const PriceBookLookup& l) {
                          // For the standard price book the name is ignored.
                          return l.standard ? std::string("standard price book")
                                            : fmt::format("price book {}", l.name);
                        },
                    },
                    target);
}

// Runs one grouped query per chunk of Ids and sums tagCount per ReferenceObjectId. Empty
// record_ids run no query and return an empty but known map. Cancellation is the only error. Any
// other query failure, or a row whose count cannot be read, turns the whole result into unknown.
std::expected<ModelTagCounts, record_port::RecordPortCancelled>
count_model_tags(const record_port::RecordRestPort& port, std::string_view target_alias,
                 const std::vector<std::string>& record_ids,
                 const concurrency::CancellationProbe& probe) {
  std::map<std::string, std::uint64_t> counts;
  for (std::size_t start = 0; start < record_ids.size(); start += kIdsPerTagQuery) {
    // For 450 Ids the chunks are [0,200), [200,400) and [400,450).
    const std::size_t end = std::min(record_ids.size(), start + kIdsPerTagQuery);
    const std::vector<std::string> chunk(record_ids.begin() + static_cast<std::ptrdiff_t>(start),
                                         record_ids.begin() + static_cast<std::ptrdiff_t>(end));
    const std::string soql =
        fmt::format("SELECT ReferenceObjectId, COUNT(Id) tagCount FROM ExpressionSetConstraintObj "
                    "WHERE ReferenceObjectId IN ({}) GROUP BY ReferenceObjectId",
                    cli::soql_literal_list(chunk));
    auto rows = port.query_records(target_alias, soql, probe);
    if (!rows.has_value()) {
      if (std::holds_alternative<record_port::RecordPortCancelled>(rows.error())) {
        return std::unexpected(record_port::RecordPortCancelled{});
      }
      // ModelTagCounts{} is an empty optional, meaning unknown. Counts already gathered from
      // earlier chunks are dropped.
      return ModelTagCounts{};
    }
    for (const json::Json& row : *rows) {
      const std::optional<std::string> id =
          record_port::json_scalar_field(row, "ReferenceObjectId");
      if (!id.has_value()) {
        // A row without a readable Id is skipped; it does not make the counts unknown.
        continue;
      }
      const std::optional<std::uint64_t> count = tag_count(row);
      if (!count.has_value()) {
        return ModelTagCounts{};
      }
      // Adds instead of assigning, so an Id that appears in more than one chunk is summed.
      counts[*id] += *count;
    }
  }
  return ModelTagCounts{std::move(counts)};
}

std::expected<TargetFixPlan, record_port::RecordPortError>
build_target_fix_plan(const record_port::RecordRestPort& port, const BundleTransferRequest& request,
                      const HealthProgressSink& progress,
                      const concurrency::CancellationProbe& probe) {
  const TransferRecords built = build_transfer_records(request.documents);
  // With no records the plan is empty: nothing is read and progress is never called.
  if (built.records.empty()) {
    return TargetFixPlan{};
  }
  std::set<BundleObject> objects;
  for (const TransferRecord& record : built.records) {
    objects.insert(key_object(record.key));
  }
  // The step total is fixed up front and capped at the uint32 maximum. For example, records of 4
  // objects give 3*4+16 = 28.
  const std::uint64_t steps = 3 * objects.size() + 16;
  const auto total = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(steps, std::numeric_limits<std::uint32_t>::max()));
  std::uint32_t step = 0;
  // Captures step by reference and increments before reporting, so the first call reports step 1.
  const ProgressCallback count_step = [&](std::string_view text) {
    ++step;
    progress(text, step, total);
  };

  auto reads = read_transfer_inputs(port, request, built.records, count_step, probe);
  if (!reads.has_value()) {
    return std::unexpected(std::move(reads.error()));
  }
  // The rehearsal keeps pointers into built.records, which lives until this function returns.
  const Rehearsal rehearsal = rehearse(built.records, *reads);
  count_step(fmt::format("constraint model tags of {}", request.target_label));
  auto counts = count_model_tags(port, request.target_alias,
                                 collect_recreatable_ids(rehearsal.dangling), probe);
  // count_model_tags fails only by cancellation, so its error is rebuilt as a RecordPortError
  // holding RecordPortCancelled.
  if (!counts.has_value()) {
    return std::unexpected(record_port::RecordPortCancelled{});
  }
  return TargetFixPlan{.findings = build_findings(rehearsal, *counts),
                       .dependents = rehearsal.dependents};
}

} // namespace quillmark::bundle_transfer
