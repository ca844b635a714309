// Matching, chaining and cutting the references of a ContextDefinition document.
#include "merging/context_definition_filter.h"

#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "documents/byte_order_marks.h"
#include "merging/reference_cut.h"

namespace quillmark::merging {
namespace {

// At most this many removed names are spelled out, and the rest are shown as a count.
constexpr std::size_t kListedNames = 10;

// Object mappings match by object name and field references by object and field; any other payload
// never matches, and an entry in the named references matches even if it deployed.
bool matches(const documents::ContextDefinitionItem& item,
             const documents::ContextReferenceIndex& run,
             const documents::ContextReferenceIndex& deployed,
             const documents::ContextReferenceIndex& named) {
  if (const auto* mapping = std::get_if<documents::ContextObjectMapping>(&item.payload)) {
    return named.contains_name(mapping->object) ||
           (run.contains_name(mapping->object) && !deployed.contains_name(mapping->object));
  }
  if (const auto* field = std::get_if<documents::ContextFieldReference>(&item.payload)) {
    return named.contains_field_reference(field->object, field->field) ||
           (run.contains_field_reference(field->object, field->field) &&
            !deployed.contains_field_reference(field->object, field->field));
  }
  return false;
}

// Sets are used so that an object or pair that appears in several items is counted once in the
// totals and in the kept counts.
struct Distinct {
  std::set<documents::ContextFieldPair> pairs;
  std::set<std::string> objects;

  void add(const documents::ContextDefinitionItem& item) {
    if (const auto* mapping = std::get_if<documents::ContextObjectMapping>(&item.payload)) {
      objects.insert(mapping->object);
    } else if (const auto* field = std::get_if<documents::ContextFieldReference>(&item.payload)) {
      pairs.emplace(field->object, field->field);
    }
  }
};

// Subtraction floors at zero, so a larger second operand gives 0 instead of wrapping the unsigned
// result.
std::size_t minus_floor(std::size_t a, std::size_t b) {
  return a > b ? a - b : 0;
}

} // namespace

std::expected<ContextDefinitionFilterResult, std::string>
filter_context_definition(std::string_view text, const documents::ContextReferences& run_references,
                          const documents::ContextReferences& deployed_references,
                          const documents::ContextReferences& named_references) {
  // Leading byte-order marks are set aside and prepended again at the end, because item offsets
  // and cuts refer to the body only.
  const std::string_view body = documents::skip_byte_order_marks(text);
  const std::string_view marks = text.substr(0, text.size() - body.size());
  auto read = documents::read_context_definition_items(body);
  if (!read) {
    return std::unexpected(std::move(read.error()));
  }
  const std::vector<documents::ContextDefinitionItem>& items = *read;
  ContextDefinitionFilterResult result;

  Distinct all;
  std::vector<bool> matched(items.size());
  std::vector<bool> chain_top(items.size());
  // Every item is looked up in all three: indexed once, so that a large document against a
  // large run costs the sum of their sizes, not their product.
  const documents::ContextReferenceIndex run(run_references);
  const documents::ContextReferenceIndex deployed(deployed_references);
  const documents::ContextReferenceIndex named(named_references);
  // First pass: collect the distinct totals and decide, for each item, whether it matches by
  // itself.
  for (std::size_t i = 0; i < items.size(); ++i) {
    all.add(items[i]);
    matched[i] = matches(items[i], run, deployed, named);
  }
  result.total_field_references = all.pairs.size();
  result.total_object_mappings = all.objects.size();

  // Example: for mapping M holding detail A, which holds detail B, a match on B walks from B to A
  // and stops because A's parent M is a mapping, so A becomes the chain top and is cut along with
  // B, while M stays.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!matched[i] || items[i].is_object_mapping) {
      continue;
    }
    std::size_t top = i;
    while (items[top].parent && !items[*items[top].parent].is_object_mapping) {
      top = *items[top].parent;
    }
    chain_top[top] = true;
  }

  std::vector<bool> removed(items.size());
  std::vector<CutRange> cuts;
  Distinct kept;
  // A parent starts before its children and so has a lower index, which means its removed flag is
  // already set when a child reads it here.
  for (std::size_t i = 0; i < items.size(); ++i) {
    const documents::ContextDefinitionItem& item = items[i];
    // An item inside a removed item goes with it but adds no cut of its own, because its bytes lie
    // inside the enclosing cut.
    const bool inherited = item.parent && removed[*item.parent];
    const bool own = item.is_object_mapping ? matched[i] : chain_top[i];
    removed[i] = inherited || own;
    if (own && !inherited) {
      // Items numbered later start later and lie either inside this one or after its end, so
      // the direct cuts ascend without overlapping.
      cuts.push_back({item.start, item.end});
    }
    // Matched items are listed even when they were not cut directly, such as B in the chain
    // example, but items removed only through inheritance are not listed.
    if (matched[i]) {
      if (const auto* mapping = std::get_if<documents::ContextObjectMapping>(&item.payload)) {
        result.removed_objects.insert(mapping->object);
      } else if (const auto* field = std::get_if<documents::ContextFieldReference>(&item.payload)) {
        result.removed_field_references.emplace(field->object, field->field);
      }
    }
    if (!removed[i]) {
      kept.add(item);
    }
  }
  result.kept_field_references = kept.pairs.size();
  result.kept_object_mappings = kept.objects.size();
  // The cuts use body offsets, so they are applied to the body before the marks are put back in
  // front.
  result.text = std::string(marks) + cut_blocks(body, cuts);
  return result;
}

std::vector<std::string>
collect_context_reference_names(const std::set<documents::ContextFieldPair>& pairs) {
  std::vector<std::string> names;
  names.reserve(pairs.size());
  for (const auto& [object, field] : pairs) {
    names.push_back(object + "." + field);
  }
  return names;
}

std::optional<std::string>
format_context_definition_retry_message(const ContextDefinitionFilterResult& result) {
  const std::size_t fields_removed = result.removed_field_references.size();
  const std::size_t objects_removed = result.removed_objects.size();
  if (fields_removed == 0 && objects_removed == 0) {
    return std::nullopt;
  }
  // The names are listed objects first and then fields, each group in set order.
  std::vector<std::string> names(result.removed_objects.begin(), result.removed_objects.end());
  for (std::string& name : collect_context_reference_names(result.removed_field_references)) {
    names.push_back(std::move(name));
  }
  // Example: 13 names keep the first 10, followed by "... and 3 more".
  if (names.size() > kListedNames) {
    const std::size_t dropped = names.size() - kListedNames;
    names.resize(kListedNames);
    names.push_back(fmt::format("... and {} more", dropped));
  }
  // This counts the distinct references that went away without being listed. With 8 fields in
  // total, 5 kept and 2 listed, one more went with a chain. The floors matter because a listed
  // pair can still be kept through a duplicate item, so the total minus the kept count can be
  // smaller than the listed count.
  const std::size_t chain =
      minus_floor(minus_floor(result.total_field_references, result.kept_field_references),
                  fields_removed) +
      minus_floor(minus_floor(result.total_object_mappings, result.kept_object_mappings),
                  objects_removed);
  const std::string chain_clause =
      chain > 0 ? fmt::format("; {} more removed with their hydration chain", chain) : "";
  return fmt::format("Kept {} of {} field references and {} of {} object mappings in this "
                     "context; {} left out: {}{}.",
                     result.kept_field_references, result.total_field_references,
                     result.kept_object_mappings, result.total_object_mappings,
                     fields_removed + objects_removed, fmt::join(names, ", "), chain_clause);
}

} // namespace quillmark::merging
