// Reads the selected bundles and constraint models of both orgs and writes their documents.
#include "revenue_sync/bundle_synthesis.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "metadata_types/path_safety.h"
#include "record_port/record_texts.h"
#include "revenue_documents/bundle_api_version.h"
#include "revenue_sync/bundle_model.h"
#include "revenue_sync/bundle_record_collection.h"
#include "revenue_sync/model_synthesis.h"
#include "text/case_mapping.h"

namespace quillmark::revenue_sync {
namespace {

using metadata_types::ComponentKey;
using metadata_types::MetadataType;
using revenue_documents::BundleSchemaObject;

// Cap on the names listed in one ambiguity message. With 13 names, join_ambiguous_names lists the
// first 10 and appends " (and 3 more)".
constexpr std::size_t kAmbiguousNameLimit = 10;

// Each of these objects is described in both orgs. Their order fixes the order of schema entries
// and of missing-object messages.
constexpr std::string_view kBundleObjects[] = {"Product2",
                                               "ProductClassification",
                                               "ProductComponentGroup",
                                               "ProductRelatedComponent",
                                               "ProductSellingModelOption",
                                               "PricebookEntry"};

// Moves the error out of a failed result so the calling step can return it unchanged as its own
// error type.
template <typename T>
std::unexpected<record_port::RecordPortError>
synthesis_failure(std::expected<T, record_port::RecordPortError>& r) {
  return std::unexpected(std::move(r.error()));
}

// Read-only fields, formulas, lookups and external ids stay out of the comparison.
bool is_selectable(const cli::SObjectField& field) {
  return field.createable && !field.calculated && !field.autoNumber && !field.externalId &&
         field.type != "reference";
}

// Returned as a std::set, so the names are sorted, which std::set_intersection and
// std::set_difference in build_object_schema require.
std::set<std::string> selectable_fields(const cli::SObjectDescribe& describe) {
  std::set<std::string> names;
  for (const auto& [name, field] : describe.fields) {
    if (is_selectable(field)) {
      names.insert(name);
    }
  }
  return names;
}

// Counting through a std::map yields each repeated text once, in sorted order. For example,
// ["b","a","b","b"] gives ["b"].
std::vector<std::string> duplicates(const std::vector<std::string>& texts) {
  std::map<std::string, std::size_t> counts;
  for (const std::string& text : texts) {
    ++counts[text];
  }
  std::vector<std::string> repeated;
  for (const auto& [text, count] : counts) {
    if (count > 1) {
      repeated.push_back(text);
    }
  }
  return repeated;
}

std::string missing_object_text(std::string_view object, std::string_view label) {
  return fmt::format("The object {} does not exist in {}.", object, label);
}

// Joins with "; " and no leading separator. For example, ["x","y"] gives "x; y", and an empty list
// gives an empty string.
std::string join_messages(const std::vector<std::string>& messages) {
  std::string joined;
  for (const std::string& message : messages) {
    joined += joined.empty() ? message : "; " + message;
  }
  return joined;
}

// Both orgs' describes of the six bundle objects; an object one org lacks blocks the type.
std::expected<std::vector<BundleSchemaObject>, record_port::RecordPortError>
read_bundle_schema(const record_port::RecordRestPort& port, const SynthesisRequest& request,
                   SynthesisReport& report, const concurrency::CancellationProbe& probe) {
  // The source is described before the target, and the first port failure returns at once. When
  // both orgs lack an object, only the source message is kept because of the else-if. Only objects
  // present in both orgs enter the schema, and any missing object blocks the whole ProductBundle
  // type with the joined messages.
  std::vector<BundleSchemaObject> schema;
  std::vector<std::string> messages;
  for (const std::string_view object : kBundleObjects) {
    auto source = port.describe_object(request.source.org, object, probe);
    if (!source) {
      return synthesis_failure(source);
    }
    auto target = port.describe_object(request.target.org, object, probe);
    if (!target) {
      return synthesis_failure(target);
    }
    if (!*source) {
      messages.push_back(missing_object_text(object, request.source.label));
    } else if (!*target) {
      messages.push_back(missing_object_text(object, request.target.label));
    } else {
      schema.push_back(build_object_schema(object, **source, **target));
    }
  }
  if (!messages.empty()) {
    record_blocked_rows(report, MetadataType::ProductBundle, join_messages(messages));
  }
  return schema;
}

std::expected<void, record_port::RecordPortError>
check_model_objects(const record_port::RecordRestPort& port, const SynthesisRequest& request,
                    SynthesisReport& report, const concurrency::CancellationProbe& probe) {
  // Unlike the bundle check, each org's absence is reported separately, so up to four messages
  // appear. They come in order: ExpressionSet source, ExpressionSet target, then
  // ExpressionSetConstraintObj source and target.
  std::vector<std::string> messages;
  for (const std::string_view object : {"ExpressionSet", "ExpressionSetConstraintObj"}) {
    for (const SynthesisSide* side : {&request.source, &request.target}) {
      auto describe = port.describe_object(side->org, object, probe);
      if (!describe) {
        return synthesis_failure(describe);
      }
      if (!*describe) {
        messages.push_back(missing_object_text(object, side->label));
      }
    }
  }
  if (!messages.empty()) {
    record_blocked_rows(report, MetadataType::ConstraintModel, join_messages(messages));
  }
  return {};
}

// Assignment replaces any reason already stored for this bundle row, such as a case-collision
// reason.
void set_row_reason(SynthesisReport& report, const std::string& name, std::string reason) {
  report.blocked_rows[ComponentKey{MetadataType::ProductBundle, name}] = std::move(reason);
}

// Step 6.3: the bundle documents of one side.
std::expected<void, record_port::RecordPortError>
synthesize_side_bundles(const record_port::RecordRestPort& port, const SynthesisRequest& request,
                        const SynthesisSide& side, SidePass pass,
                        const std::vector<BundleSchemaObject>& schema,
                        std::vector<json::Json> classifications, const ConstraintModelIndex& index,
                        SynthesisReport& report, std::map<std::string, std::string>& documents,
                        const concurrency::CancellationProbe& probe) {
  // The bundle name set starts empty and receives only the names that pass is_safe_name below. The
  // classifications are moved into the request.
  BundleCollectionRequest collection_request{
      side.org, side.label, {}, schema, std::move(classifications), index.api_name_by_id};
  // Unsafe names are skipped on both passes but reported only once, on the source pass, so the
  // report does not repeat them.
  for (const std::string& name : request.bundle_names) {
    if (metadata_types::is_safe_name(name)) {
      collection_request.bundle_names.insert(name);
    } else if (pass == SidePass::Source) {
      report.lines.push_back(
          fmt::format("{} is not a valid record row name and was skipped.", name));
    }
  }
  auto collection = collect_bundle_records(port, collection_request, probe);
  if (!collection) {
    return synthesis_failure(collection);
  }
  // Names with no record set on this side are skipped, so a bundle present in one org yields a
  // document only for that side.
  for (const std::string& name : collection_request.bundle_names) {
    const auto set = collection->record_sets.find(name);
    if (set == collection->record_sets.end()) {
      continue;
    }
    // An ambiguity from the collection is appended to any existing reason with "; ". A name
    // ambiguous in both orgs therefore ends up with source text; target text.
    const auto ambiguity = collection->ambiguities.find(name);
    if (ambiguity != collection->ambiguities.end()) {
      const ComponentKey key{MetadataType::ProductBundle, name};
      const auto existing = report.blocked_rows.find(key);
      if (existing == report.blocked_rows.end()) {
        report.blocked_rows[key] = ambiguity->second;
      } else {
        existing->second += "; " + ambiguity->second;
      }
    } else if (pass == SidePass::Source) {
      if (auto groups = find_duplicate_record_names(set->second.groups); !groups.empty()) {
        set_row_reason(report, name, join_ambiguous_names("product component group name", groups));
      } else if (auto keys = find_duplicate_component_keys(set->second.components); !keys.empty()) {
        set_row_reason(report, name, join_ambiguous_names("product related component", keys));
      }
    }
    // The document is stored even when the row carries a blocking reason, so the comparison can
    // still show it.
    if (auto model = build_bundle_model_from_records(set->second, schema)) {
      store_document(report, {MetadataType::ProductBundle, name}, side.label,
                     revenue_documents::write_product_bundle_document(*model), documents);
    }
  }
  return {};
}

} // namespace

// For example, source fields {A,B,C} and target fields {B,C,D} give compared [B,C], omitted_source
// [A] and omitted_target [D], each sorted.
revenue_documents::BundleSchemaObject build_object_schema(std::string_view object_api_name,
                                                          const cli::SObjectDescribe& source,
                                                          const cli::SObjectDescribe& target) {
  const std::set<std::string> source_fields = selectable_fields(source);
  const std::set<std::string> target_fields = selectable_fields(target);
  BundleSchemaObject object;
  object.object_api_name = std::string(object_api_name);
  std::set_intersection(source_fields.begin(), source_fields.end(), target_fields.begin(),
                        target_fields.end(), std::back_inserter(object.compared));
  std::set_difference(source_fields.begin(), source_fields.end(), target_fields.begin(),
                      target_fields.end(), std::back_inserter(object.omitted_source));
  std::set_difference(target_fields.begin(), target_fields.end(), source_fields.begin(),
                      source_fields.end(), std::back_inserter(object.omitted_target));
  return object;
}

// Names are grouped by their full lower-case form, and every member of a group of two or more is
// returned. For example, {"ALPHA","Alpha","beta"} gives ["ALPHA","Alpha"].
std::vector<std::string> find_case_colliding_names(const std::set<std::string>& names) {
  std::map<std::string, std::vector<std::string>> groups;
  for (const std::string& name : names) {
    groups[text::to_lower_full(name)].push_back(name);
  }
  std::vector<std::string> colliding;
  for (const auto& [lower, members] : groups) {
    if (members.size() > 1) {
      colliding.insert(colliding.end(), members.begin(), members.end());
    }
  }
  std::sort(colliding.begin(), colliding.end());
  return colliding;
}

// Records without a Name text are ignored, so they never count as duplicates.
std::vector<std::string> find_duplicate_record_names(const std::vector<json::Json>& records) {
  std::vector<std::string> names;
  for (const json::Json& record : records) {
    if (std::optional<std::string> name = record_port::record_text(record, "Name")) {
      names.push_back(std::move(*name));
    }
  }
  return duplicates(names);
}

// Records from which bundle_component_key builds no key are ignored. The others are compared
// through their key text.
std::vector<std::string> find_duplicate_component_keys(const std::vector<json::Json>& records) {
  std::vector<std::string> keys;
  for (const json::Json& record : records) {
    if (const std::optional<BundleComponentKey> key = bundle_component_key(record)) {
      keys.push_back(component_key_text(*key));
    }
  }
  return duplicates(keys);
}

// For example, what "group" with names [a,b] gives "Ambiguous group: a, b". Twelve names list ten
// and end with " (and 2 more)". An empty list gives "Ambiguous group: ".
std::string join_ambiguous_names(std::string_view what, const std::vector<std::string>& names) {
  std::string listed;
  for (std::size_t i = 0; i < names.size() && i < kAmbiguousNameLimit; ++i) {
    listed += i == 0 ? names[i] : ", " + names[i];
  }
  std::string more;
  if (names.size() > kAmbiguousNameLimit) {
    more = fmt::format(" (and {} more)", names.size() - kAmbiguousNameLimit);
  }
  return fmt::format("Ambiguous {}: {}{}", what, listed, more);
}

std::expected<SynthesisReport, record_port::RecordPortError>
synthesize_bundle_documents(const record_port::RecordRestPort& port,
                            const SynthesisRequest& request,
                            const concurrency::CancellationProbe& probe) {
  SynthesisReport report;
  // With nothing selected, an empty report is returned without any call to the port.
  if (request.bundle_names.empty() && request.model_names.empty()) {
    return report;
  }
  // Case collisions are recorded before the version check, so the colliding rows carry the
  // collision reason even when the whole type is then blocked. Every colliding name shares one
  // message.
  if (const std::vector<std::string> colliding = find_case_colliding_names(request.bundle_names);
      !colliding.empty()) {
    const std::string reason = join_ambiguous_names("product bundle name", colliding);
    for (const std::string& name : colliding) {
      set_row_reason(report, name, reason);
    }
  }
  // Below the supported API version both types are blocked with the same reason, and no org is
  // queried.
  if (!revenue_documents::supports_bundle_documents(request.api_version)) {
    const std::string reason = fmt::format(
        "Product bundles and constraint models need Metadata API {}.{} or later; this comparison "
        "runs on {}.",
        67, 0, request.api_version);
    record_blocked_rows(report, MetadataType::ProductBundle, reason);
    record_blocked_rows(report, MetadataType::ConstraintModel, reason);
    return report;
  }
  // The bundle schema is read only when bundles are selected, and the model objects are checked
  // only when models are selected. Both checks may add blocked types before the passes start.
  const bool bundles = !request.bundle_names.empty();
  const bool models = !request.model_names.empty();
  std::vector<BundleSchemaObject> schema;
  if (bundles) {
    auto read = read_bundle_schema(port, request, report, probe);
    if (!read) {
      return synthesis_failure(read);
    }
    schema = std::move(*read);
  }
  if (models) {
    if (auto checked = check_model_objects(port, request, report, probe); !checked) {
      return synthesis_failure(checked);
    }
  }

  // The source pass runs before the target pass, so source-only report lines and the source
  // duplicate checks are written first. Each pass collects its documents separately.
  for (const SidePass pass : {SidePass::Source, SidePass::Target}) {
    const SynthesisSide& side = pass == SidePass::Source ? request.source : request.target;
    const bool bundles_open =
        bundles && !report.blocked_types.contains(MetadataType::ProductBundle);
    // Not tied to a model selection: the bundle collection also uses the index's api_name_by_id,
    // so the index is read whenever the model type is not blocked.
    const bool models_open = !report.blocked_types.contains(MetadataType::ConstraintModel);
    std::map<std::string, std::string> documents;
    std::vector<json::Json> classifications;
    if (bundles_open) {
      // The ProductClassification query selects the schema fields plus the parent's Code and is
      // ordered by Code.
      const std::string fields =
          select_field_list(schema, "ProductClassification", {"ParentProductClassification.Code"});
      auto records = port.query_records(
          side.org, fmt::format("SELECT {} FROM ProductClassification ORDER BY Code", fields),
          probe);
      if (!records) {
        return synthesis_failure(records);
      }
      classifications = std::move(*records);
    }
    ConstraintModelIndex index;
    if (models_open) {
      auto read = read_constraint_model_index(port, side, pass, models, report, probe);
      if (!read) {
        return synthesis_failure(read);
      }
      index = std::move(*read);
    }
    if (bundles_open) {
      if (auto done =
              synthesize_side_bundles(port, request, side, pass, schema, std::move(classifications),
                                      index, report, documents, probe);
          !done) {
        return synthesis_failure(done);
      }
    }
    // Model documents need both a model selection and an unblocked type, while the index above
    // only needs the type to be unblocked.
    if (models && models_open) {
      if (auto done = synthesize_model_documents(port, side, pass, request.model_names, index,
                                                 report, documents, probe);
          !done) {
        return synthesis_failure(done);
      }
    }
    (pass == SidePass::Source ? report.source_documents : report.target_documents) =
        std::move(documents);
  }
  return report;
}

} // namespace quillmark::revenue_sync
