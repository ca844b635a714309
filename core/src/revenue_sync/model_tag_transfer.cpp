// Creates the tags of a constraint model in the target by natural key.
#include "revenue_sync/model_tag_transfer.h"

#include <map>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/soql_literals.h"
#include "record_port/record_texts.h"
#include "revenue_sync/in_list_chunks.h"

namespace quillmark::revenue_sync {
namespace {

using record_port::json_text_field;
using record_port::record_text;
using revenue_documents::ConstraintModelTag;

// Planned records go out in batches of at most this many; for example, 450 planned records become
// the ranges 0–199, 200–399 and 400–449, which means three save calls.
constexpr std::size_t kSaveBatchLimit = 200;
// The reason given to each addressed tag that never reached a successful save because a query or
// save call failed.
constexpr std::string_view kNotSent = "not sent";

// Each kind has one query family, and kind_of maps every addressee alternative to one of them.
enum class LookupKind { Product, Classification, Group, Component };

// Pairs a kind with the word used in report lines and a SOQL template whose {} receives the quoted
// literal list of one chunk of values.
struct LookupFamily {
  LookupKind kind;
  std::string_view name;
  std::string_view soql;
};

// The order of this table sets the order of the lookup queries. The group and component queries
// both filter on the parent product name, so tags with the same bundle share one filter value
// within each family.
constexpr LookupFamily kLookupFamilies[] = {
    {LookupKind::Product, "product", "SELECT Id, Name FROM Product2 WHERE Name IN ({})"},
    {LookupKind::Classification, "classification",
     "SELECT Id, Code FROM ProductClassification WHERE Code IN ({})"},
    {LookupKind::Group, "group",
     "SELECT Id, Name, ParentProduct.Name FROM ProductComponentGroup WHERE ParentProduct.Name IN "
     "({})"},
    {LookupKind::Component, "component",
     "SELECT Id, ParentProduct.Name, ProductComponentGroup.Name, ChildProduct.Name, "
     "ChildProductClassification.Code FROM ProductRelatedComponent WHERE ParentProduct.Name IN "
     "({})"},
};

// The case numbers follow the order of the TagAddressee alternatives: 0 and 1 are the two
// component forms, 2 is product, 3 is classification and the default is group. Reordering the
// variant silently changes this mapping.
LookupKind kind_of(const TagAddressee& addressee) {
  switch (addressee.index()) {
  case 0:
  case 1:
    return LookupKind::Component;
  case 2:
    return LookupKind::Product;
  case 3:
    return LookupKind::Classification;
  default:
    return LookupKind::Group;
  }
}

// A linear search over the table; each of the four kinds has an entry, so the empty view is
// reached only for a value outside them.
std::string_view kind_name(LookupKind kind) {
  for (const LookupFamily& family : kLookupFamilies) {
    if (family.kind == kind) {
      return family.name;
    }
  }
  return {};
}

// The value a kind's query filters on.
std::string query_value(const TagAddressee& addressee) {
  // Product filters on its name and classification on its code; the final branch covers group and
  // both component forms, which all filter on the bundle.
  return std::visit(
      [](const auto& a) -> std::string {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, ProductAddressee>) {
          return a.name;
        } else if constexpr (std::is_same_v<A, ClassificationAddressee>) {
          return a.code;
        } else {
          return a.bundle;
        }
      },
      addressee);
}

// The key a looked-up record carries, by the parts its kind requires.
std::optional<TagAddressee> record_key(LookupKind kind, const json::Json& record) {
  // Rebuilds from a returned record the same addressee that tag_addressee builds from a tag, so
  // that the later lookup in ids_by_key matches by equality. A record missing a part its kind
  // needs is not indexed.
  switch (kind) {
  case LookupKind::Product:
    if (auto name = record_text(record, "Name")) {
      return ProductAddressee{std::move(*name)};
    }
    return std::nullopt;
  case LookupKind::Classification:
    if (auto code = record_text(record, "Code")) {
      return ClassificationAddressee{std::move(*code)};
    }
    return std::nullopt;
  case LookupKind::Group: {
    // A group key needs both the parent product name and the group's own name.
    auto bundle = json_text_field(record, "ParentProduct", "Name");
    auto name = record_text(record, "Name");
    if (bundle && name) {
      return GroupAddressee{std::move(*bundle), std::move(*name)};
    }
    return std::nullopt;
  }
  case LookupKind::Component: {
    auto bundle = json_text_field(record, "ParentProduct", "Name");
    if (!bundle) {
      return std::nullopt;
    }
    // The group is optional, so a component record without a group name is keyed with no group and
    // matches only tags that have no group attribute.
    auto group = json_text_field(record, "ProductComponentGroup", "Name");
    // When a record names both a child product and a child classification, the child product wins.
    if (auto child = json_text_field(record, "ChildProduct", "Name")) {
      return ComponentByChildProduct{std::move(*child), std::move(*bundle), std::move(group)};
    }
    if (auto code = json_text_field(record, "ChildProductClassification", "Code")) {
      return ComponentByChildClassification{std::move(*code), std::move(*bundle), std::move(group)};
    }
    return std::nullopt;
  }
  }
  // Reached only for a value outside the four enumerators.
  return std::nullopt;
}

// Returns the first attribute with this name, or nullptr; later duplicates of the name are
// ignored.
const std::string* attribute(const ConstraintModelTag& tag, std::string_view name) {
  for (const auto& [key, value] : tag.further_attributes) {
    if (key == name) {
      return &value;
    }
  }
  return nullptr;
}

std::string subject_of(const ConstraintModelTag& tag) {
  return fmt::format("{} {}", tag.type, tag.tag);
}

// tag_index points back into `tags` so that save outcomes are reported against the source tag's
// subject.
struct PlannedTag {
  std::size_t tag_index;
  json::Json record;
};

} // namespace

// The checks run in order of precedence. A bundle with exactly one of childProduct or
// childClassification gives a component, then bundle plus group gives a group, then
// classification, then product, and a bundle alone is read as a product. For example, a bundle B
// with both child attributes, no group and nothing else falls through to ProductAddressee{B}.
std::variant<TagAddressee, std::string> tag_addressee(const ConstraintModelTag& tag) {
  if (tag.unresolved) {
    return std::string("unresolved in the source");
  }
  const std::string* bundle = attribute(tag, "productBundle");
  const std::string* group = attribute(tag, "group");
  const std::string* child_product = attribute(tag, "childProduct");
  const std::string* child_classification = attribute(tag, "childClassification");
  // Copied into an optional so the component keys own the group name.
  const std::optional<std::string> group_name =
      group != nullptr ? std::optional<std::string>(*group) : std::nullopt;
  // Comparing the two presence flags with != is an exclusive-or: exactly one kind of child must be
  // named.
  if (bundle != nullptr && (child_product != nullptr) != (child_classification != nullptr)) {
    if (child_product != nullptr) {
      return TagAddressee{ComponentByChildProduct{*child_product, *bundle, group_name}};
    }
    return TagAddressee{ComponentByChildClassification{*child_classification, *bundle, group_name}};
  }
  if (bundle != nullptr && group != nullptr) {
    return TagAddressee{GroupAddressee{*bundle, *group}};
  }
  if (const std::string* code = attribute(tag, "classification")) {
    return TagAddressee{ClassificationAddressee{*code}};
  }
  if (const std::string* product = attribute(tag, "product")) {
    return TagAddressee{ProductAddressee{*product}};
  }
  if (bundle != nullptr) {
    return TagAddressee{ProductAddressee{*bundle}};
  }
  return std::string("unrecognized addressee");
}

// The key text in report lines is a single value, or its parts joined with " / "; an absent
// component group is left out, as in "B / C".
std::string describe_addressee_key(const TagAddressee& addressee) {
  return std::visit(
      [](const auto& a) -> std::string {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, ProductAddressee>) {
          return a.name;
        } else if constexpr (std::is_same_v<A, ClassificationAddressee>) {
          return a.code;
        } else if constexpr (std::is_same_v<A, GroupAddressee>) {
          return fmt::format("{} / {}", a.bundle, a.group);
        } else {
          const std::string& child = [&]() -> const std::string& {
            if constexpr (std::is_same_v<A, ComponentByChildProduct>) {
              return a.child_product;
            } else {
              return a.child_classification;
            }
          }();
          if (a.group) {
            return fmt::format("{} / {} / {}", a.bundle, *a.group, child);
          }
          return fmt::format("{} / {}", a.bundle, child);
        }
      },
      addressee);
}

// A row missing any of the three texts yields nothing and so never counts as an existing tag.
std::optional<ExistingTagKey> parse_constraint_object_row(const json::Json& record) {
  auto reference = record_text(record, "ReferenceObjectId");
  auto tag = record_text(record, "ConstraintModelTag");
  auto type = record_text(record, "ConstraintModelTagType");
  if (!reference || !tag || !type) {
    return std::nullopt;
  }
  return ExistingTagKey{std::move(*reference), std::move(*tag), std::move(*type)};
}

// The steps run in this order: decide each tag's addressee, look up target Ids family by family,
// read the constraint objects already on the ExpressionSet, plan the missing ones and save them in
// batches. Each REST call is counted in ledger.rest_calls before it is made.
std::expected<TagTransferResult, std::string>
transfer_model_tags(const record_port::RecordRestPort& port, std::string_view alias,
                    std::string_view expression_set_id, const std::vector<ConstraintModelTag>& tags,
                    TransferLedger& ledger, const concurrency::CancellationProbe& probe) {
  TagTransferResult result;
  // With no tags, no call is made and every count stays zero.
  if (tags.empty()) {
    return result;
  }
  // Every cancellation discards the partial result and returns the same text.
  const auto cancelled = [] { return std::unexpected(std::string(kTagsCancelledText)); };
  // Kept parallel to `tags`: a skipped tag gets an empty slot so the indices stay aligned for the
  // planning loop.
  std::vector<std::optional<TagAddressee>> addressees;
  for (const ConstraintModelTag& tag : tags) {
    auto decided = tag_addressee(tag);
    if (auto* reason = std::get_if<std::string>(&decided)) {
      result.skipped.push_back({subject_of(tag), std::move(*reason)});
      addressees.emplace_back();
    } else {
      addressees.emplace_back(std::get<TagAddressee>(std::move(decided)));
    }
  }
  // A failed call leaves every addressed tag unsent and ends the step with what it has.
  const auto give_up = [&](std::string text) {
    // It runs only before planning, so each addressed tag is reported as not sent, while tags
    // skipped earlier keep their own reason. The caller still receives a success value.
    for (std::size_t i = 0; i < tags.size(); ++i) {
      if (addressees[i]) {
        result.skipped.push_back({subject_of(tags[i]), std::string(kNotSent)});
      }
    }
    ledger.notes.push_back(std::move(text));
    return result;
  };

  // Keyed by the full addressee. More than one Id under a key later makes the tag ambiguous.
  std::map<TagAddressee, std::vector<std::string>> ids_by_key;
  for (const LookupFamily& family : kLookupFamilies) {
    // The set removes duplicate values, so each value is queried once per family.
    std::set<std::string> values;
    for (const std::optional<TagAddressee>& addressee : addressees) {
      if (addressee && kind_of(*addressee) == family.kind) {
        values.insert(query_value(*addressee));
      }
    }
    for (const std::vector<std::string>& chunk :
         chunk_values(std::vector<std::string>(values.begin(), values.end()))) {
      if (probe.is_cancelled()) {
        return cancelled();
      }
      ++ledger.rest_calls;
      auto records = port.query_records(
          alias, fmt::format(fmt::runtime(family.soql), cli::soql_literal_list(chunk)), probe);
      if (!records) {
        // A port failure that carries text gives up the step; any other port error is treated as
        // cancellation.
        if (auto* failed = std::get_if<record_port::RecordPortFailed>(&records.error())) {
          return give_up(failed->text);
        }
        return cancelled();
      }
      for (const json::Json& record : *records) {
        const std::optional<std::string> id = record_text(record, "Id");
        // Records without an Id are ignored.
        if (!id) {
          continue;
        }
        if (std::optional<TagAddressee> key = record_key(family.kind, record)) {
          // Several records with the same key add up. For example, two Product2 records named
          // Widget give two Ids, and a tag for product Widget is then skipped as ambiguous.
          ids_by_key[std::move(*key)].push_back(*id);
        }
      }
    }
  }

  if (probe.is_cancelled()) {
    return cancelled();
  }
  ++ledger.rest_calls;
  auto existing_records = port.query_records(
      alias,
      fmt::format("SELECT ReferenceObjectId, ConstraintModelTag, ConstraintModelTagType FROM "
                  "ExpressionSetConstraintObj WHERE ExpressionSetId = '{}'",
                  cli::escape_soql_literal(expression_set_id)),
      probe);
  if (!existing_records) {
    if (auto* failed = std::get_if<record_port::RecordPortFailed>(&existing_records.error())) {
      return give_up(failed->text);
    }
    return cancelled();
  }
  // The (reference Id, tag, type) triples already on this ExpressionSet, compared as a whole.
  std::set<ExistingTagKey> existing;
  for (const json::Json& record : *existing_records) {
    if (auto key = parse_constraint_object_row(record)) {
      existing.insert(std::move(*key));
    }
  }

  std::set<ExistingTagKey> planned_keys;
  std::vector<PlannedTag> planned;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (!addressees[i]) {
      continue;
    }
    const TagAddressee& addressee = *addressees[i];
    const auto found = ids_by_key.find(addressee);
    const std::string_view kind = kind_name(kind_of(addressee));
    // No Id means the tag goes to without_addressee with text such as "product Widget".
    if (found == ids_by_key.end() || found->second.empty()) {
      result.without_addressee.push_back(
          {subject_of(tags[i]), fmt::format("{} {}", kind, describe_addressee_key(addressee))});
      continue;
    }
    if (found->second.size() > 1) {
      result.skipped.push_back(
          {subject_of(tags[i]),
           fmt::format("ambiguous {} {} in the target", kind, describe_addressee_key(addressee))});
      continue;
    }
    // The key uses the target's record Id with the source tag and type, the same shape as the
    // existing rows.
    ExistingTagKey key{found->second.front(), tags[i].tag, tags[i].type};
    // Tags already on the target are counted, not recreated.
    if (existing.contains(key)) {
      ++result.already_present;
      continue;
    }
    // Two source tags that resolve to the same triple are planned once; the second is dropped
    // without appearing in any count or list.
    if (!planned_keys.insert(key).second) {
      continue;
    }
    json::Json record = json::Json::object();
    // Each record carries its sObject type under attributes, along with the four fields that make
    // up its key.
    record["attributes"] = {{"type", "ExpressionSetConstraintObj"}};
    record["ExpressionSetId"] = std::string(expression_set_id);
    record["ReferenceObjectId"] = key.reference_object_id;
    record["ConstraintModelTag"] = tags[i].tag;
    record["ConstraintModelTagType"] = tags[i].type;
    planned.push_back({i, std::move(record)});
  }

  for (std::size_t start = 0; start < planned.size(); start += kSaveBatchLimit) {
    const std::size_t end = std::min(planned.size(), start + kSaveBatchLimit);
    if (probe.is_cancelled()) {
      return cancelled();
    }
    std::vector<json::Json> batch;
    for (std::size_t i = start; i < end; ++i) {
      batch.push_back(planned[i].record);
    }
    ++ledger.rest_calls;
    auto outcomes = port.save_records(alias, false, batch, probe);
    // A save failure marks every planned record from this batch onward as not sent and stops the
    // loop. Outcomes counted from earlier batches stand.
    if (!outcomes) {
      auto* failed = std::get_if<record_port::RecordPortFailed>(&outcomes.error());
      if (failed == nullptr) {
        return cancelled();
      }
      for (std::size_t i = start; i < planned.size(); ++i) {
        result.skipped.push_back({subject_of(tags[planned[i].tag_index]), std::string(kNotSent)});
      }
      ledger.notes.push_back(failed->text);
      break;
    }
    for (std::size_t i = start; i < end; ++i) {
      // Outcomes are matched to the batch by position; a missing outcome is treated as a refusal
      // without a reason.
      const std::size_t position = i - start;
      const record_port::RecordOutcome* outcome =
          position < outcomes->size() ? &(*outcomes)[position] : nullptr;
      if (outcome != nullptr && outcome->success) {
        ++result.created;
        continue;
      }
      std::string reason = "the target refused the record without naming a reason";
      // Only the first error of a refused record is reported, as "status: message".
      if (outcome != nullptr && !outcome->errors.empty()) {
        reason = fmt::format("{}: {}", outcome->errors.front().status_code,
                             outcome->errors.front().message);
      }
      result.skipped.push_back({subject_of(tags[planned[i].tag_index]), std::move(reason)});
    }
  }
  return result;
}

} // namespace quillmark::revenue_sync
