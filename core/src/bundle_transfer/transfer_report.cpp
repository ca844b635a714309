// The message of each bundle's result row, parts joined by " · ".
#include "bundle_transfer/transfer_report.h"

#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "bundle_transfer/overloaded.h"
#include "bundle_transfer/transfer_steps.h"
#include "metadata_types/data_registry.h"
#include "revenue_documents/product_bundle_document.h"

namespace quillmark::bundle_transfer {
namespace {

// Placed between the parts of one row's message, so parts read "a · b · c".
constexpr std::string_view kPartSeparator = " \u00b7 ";
// Caps how many entries shown_list prints before it only counts the rest.
constexpr std::size_t kShownItems = 10;

// True only when the name is a registered data record type whose registry key holds a
// CompositeKey; an unregistered name gives false.
bool has_composite_key(std::string_view object) {
  const std::optional<std::size_t> index = metadata_types::find_data_record_type(object);
  return index.has_value() && std::holds_alternative<metadata_types::CompositeKey>(
                                  metadata_types::data_registry_entry(*index).key);
}

// The notes every row of the run shares: objects whose keys could not be stamped and the
// objects matched by another field.
struct KeyNotes {
  std::vector<std::string> absent;
  std::map<std::string, std::vector<std::string>> matched_by;
};

// Built from the schemas alone, so the notes are the same for every bundle and
// summarize_bundle_transfer computes them once. Objects with a composite key get no note. An
// object whose key field is in the target and is of kind ExternalId also gets none. One whose key
// field is another field the target has is listed under that field. Any other object, with no key
// field or with a field the target lacks, is listed as absent.
KeyNotes key_notes(const TransferSchemas& schemas) {
  KeyNotes notes;
  for (const BundleObject object : kBundleObjects) {
    const std::string_view name = bundle_object_api_name(object);
    if (has_composite_key(name)) {
      continue;
    }
    const TransferKeyField* key_field = find_key_field(schemas, name);
    // Also false when the target has no describe of the object, because describe_has_field returns
    // false for null.
    const bool target_has_it =
        key_field != nullptr &&
        describe_has_field(find_describe(schemas.target, name), key_field->field);
    if (target_has_it && key_field->kind == TransferKeyKind::ExternalId) {
      continue;
    }
    if (target_has_it) {
      // Grouping by field name puts every object matched by the same field into one part, in
      // kBundleObjects order.
      notes.matched_by[key_field->field].emplace_back(name);
    } else {
      notes.absent.emplace_back(name);
    }
  }
  return notes;
}

// Joins at most kShownItems entries with ", " and counts the rest. For 13 items it prints the
// first 10 and then " (and 3 more)". An empty list gives an empty string.
std::string shown_list(const std::vector<std::string>& items) {
  const std::size_t shown = std::min(items.size(), kShownItems);
  std::string text = fmt::format(
      "{}", fmt::join(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(shown), ", "));
  if (items.size() > kShownItems) {
    text += fmt::format(" (and {} more)", items.size() - kShownItems);
  }
  return text;
}

struct Counters {
  std::uint64_t created = 0;
  std::uint64_t updated = 0;
  std::uint64_t unchanged = 0;
};

// The counters are ordered by BundleObject and the failures keep record order. The three text
// collections hold "Object.field" labels, sorted and without duplicates. repointed counts records
// per link.
struct BundleTally {
  std::map<BundleObject, Counters> counters;
  std::vector<std::string> failures;
  std::set<std::string> not_updateable;
  std::map<std::string, std::uint64_t> repointed;
  std::set<std::string> unresolved;
};

// Only records tagged with this bundle count. A record in several bundles is counted in the tally
// of each of them.
BundleTally tally_bundle(const std::string& bundle, const std::vector<TransferRecord>& records,
                         const TransferBookkeeping& bookkeeping) {
  BundleTally tally;
  for (const TransferRecord& record : records) {
    if (!record.bundles.contains(bundle)) {
      continue;
    }
    const BundleObject object = key_object(record.key);
    const std::string_view object_name = bundle_object_api_name(object);
    // Failed records also create an entry here. That is harmless, because bundle_parts prints
    // nothing for an object whose three counts are all zero.
    Counters& counters = tally.counters[object];
    const auto outcome = bookkeeping.outcomes.find(record.key);
    const bool updated = outcome != bookkeeping.outcomes.end() &&
                         std::holds_alternative<RecordUpdated>(outcome->second);
    // A record with no outcome is reported as a failure marked "not attempted", which also makes
    // the row not ok.
    if (outcome == bookkeeping.outcomes.end()) {
      tally.failures.push_back(fmt::format("{} (not attempted)", record_key_label(record.key)));
    } else {
      // Only created, updated and unchanged feed the counters. A failure adds its record label and
      // message instead.
      std::visit(Overloaded{
                     [&](const RecordCreated&) { ++counters.created; },
                     [&](const RecordUpdated&) { ++counters.updated; },
                     [&](const RecordUnchanged&) { ++counters.unchanged; },
                     [&](const RecordFailed& failed) {
                       tally.failures.push_back(
                           fmt::format("{} ({})", record_key_label(record.key), failed.message));
                     },
                 },
                 outcome->second);
    }
    // Left-out fields go into a set, so a field left out on many records is shown once.
    if (const auto left_out = bookkeeping.fields_left_out.find(record.key);
        left_out != bookkeeping.fields_left_out.end()) {
      for (const std::string& field : left_out->second) {
        tally.not_updateable.insert(fmt::format("{}.{}", object_name, field));
      }
    }
    if (const auto notes = bookkeeping.link_notes.find(record.key);
        notes != bookkeeping.link_notes.end()) {
      // Repointed links count only for records whose outcome is RecordUpdated. Unresolved links
      // are reported whatever the outcome.
      if (updated) {
        for (const std::string& field : notes->second.repointed) {
          // Counts records per link. A link repointed on three records later reads "on 3 records".
          ++tally.repointed[fmt::format("{}.{}", object_name, field)];
        }
      }
      for (const std::string& field : notes->second.unresolved) {
        tally.unresolved.insert(fmt::format("{}.{}", object_name, field));
      }
    }
  }
  return tally;
}

// Text that read_product_bundle_document cannot read adds no parts and raises no error.
void add_document_parts(std::vector<std::string>& parts, const std::string& text) {
  auto document = revenue_documents::read_product_bundle_document(text);
  if (!document.has_value()) {
    return;
  }
  std::vector<std::string> omitted;
  for (const auto& schema_object : document->schema_objects) {
    // For each object, source-side omissions come before target-side ones. A field omitted on both
    // sides is listed twice.
    for (const auto* side : {&schema_object.omitted_source, &schema_object.omitted_target}) {
      for (const std::string& field : *side) {
        omitted.push_back(fmt::format("{}.{}", schema_object.object_api_name, field));
      }
    }
  }
  if (!omitted.empty()) {
    parts.push_back(fmt::format("fields left out: {}", shown_list(omitted)));
  }
  std::vector<std::string> child_bundle_names;
  for (const auto& child : document->child_products) {
    // Only children flagged as bundles are named. This list is not capped by shown_list.
    if (child.bundle) {
      child_bundle_names.push_back(child.name);
    }
  }
  if (!child_bundle_names.empty()) {
    parts.push_back(fmt::format("child bundles transferred as plain products: {}",
                                fmt::join(child_bundle_names, ", ")));
  }
}

// Parts come in a fixed order: object counts, failures, REST calls, key notes, not-updateable
// fields, repointed links, then unresolved links. The caller appends the document parts after
// them.
std::vector<std::string> bundle_parts(const BundleTally& tally, const KeyNotes& notes,
                                      std::uint64_t rest_calls) {
  std::vector<std::string> parts;
  for (const auto& [object, counters] : tally.counters) {
    std::vector<std::string> counts;
    // Example: created 2, updated 0, unchanged 5 on Product2 gives "Product2: 2 created, 5
    // unchanged". An object with all three counts at zero gets no part.
    const std::pair<std::uint64_t, std::string_view> named[] = {{counters.created, "created"},
                                                                {counters.updated, "updated"},
                                                                {counters.unchanged, "unchanged"}};
    for (const auto& [count, word] : named) {
      if (count != 0) {
        counts.push_back(fmt::format("{} {}", count, word));
      }
    }
    if (!counts.empty()) {
      parts.push_back(
          fmt::format("{}: {}", bundle_object_api_name(object), fmt::join(counts, ", ")));
    }
  }
  if (!tally.failures.empty()) {
    // The number is the full failure count, even when shown_list truncates the labels.
    parts.push_back(
        fmt::format("failed {}: {}", tally.failures.size(), shown_list(tally.failures)));
  }
  // This part is always present. The count is the run's total, so every bundle's row shows the
  // same number.
  parts.push_back(fmt::format("REST calls in this transfer: {}", rest_calls));
  if (!notes.absent.empty()) {
    parts.push_back(fmt::format("keys not stamped: {} is absent on {}",
                                domain::kExternalIdFieldName, fmt::join(notes.absent, ", ")));
  }
  for (const auto& [field, objects] : notes.matched_by) {
    parts.push_back(fmt::format("matched by {} on {}", field, fmt::join(objects, ", ")));
  }
  if (!tally.not_updateable.empty()) {
    parts.push_back(
        fmt::format("fields left out (not updateable): {}", fmt::join(tally.not_updateable, ", ")));
  }
  if (!tally.repointed.empty()) {
    std::vector<std::string> links;
    for (const auto& [link, count] : tally.repointed) {
      // A link counted once reads "X.Y on 1 record"; counted four times it reads "X.Y on 4
      // records".
      links.push_back(fmt::format("{} on {} {}", link, count, count == 1 ? "record" : "records"));
    }
    parts.push_back(fmt::format("links repointed: {}", fmt::join(links, ", ")));
  }
  if (!tally.unresolved.empty()) {
    parts.push_back(
        fmt::format("links left out (unresolved): {}", fmt::join(tally.unresolved, ", ")));
  }
  return parts;
}

} // namespace

// Bundles that already have a row are skipped, so an existing row is never replaced.
void summarize_bundle_transfer(const BundleDocuments& documents,
                               const std::vector<TransferRecord>& records,
                               const TransferSchemas& schemas,
                               const TransferBookkeeping& bookkeeping, BundleTransferRows& rows) {
  const KeyNotes notes = key_notes(schemas);
  for (const auto& [bundle, text] : documents) {
    if (rows.contains(bundle)) {
      continue;
    }
    const BundleTally tally = tally_bundle(bundle, records, bookkeeping);
    std::vector<std::string> parts = bundle_parts(tally, notes, bookkeeping.rest_calls);
    add_document_parts(parts, text);
    // ok depends only on failed and unattempted records. Key notes, left-out fields and unresolved
    // links do not clear it.
    rows.emplace(bundle,
                 BundleTransferRow{.bundle = bundle,
                                   .message = fmt::format("{}", fmt::join(parts, kPartSeparator)),
                                   .ok = tally.failures.empty()});
  }
}

} // namespace quillmark::bundle_transfer
