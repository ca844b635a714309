// Creates the tags of a constraint model in the target: each tag's record is found by natural
// key, and only the tags the target's ExpressionSet lacks are created.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "concurrency/cancellation_probe.h"
#include "json/json.h"
#include "record_port/record_rest_port.h"
#include "revenue_documents/constraint_model_document.h"
#include "revenue_sync/transfer_ledger.h"

namespace quillmark::revenue_sync {

inline constexpr std::string_view kTagsCancelledText =
    "The transfer was cancelled during the tags; CML and activation were not attempted.";

struct TagTransferResult {
  std::vector<TransferIssue> without_addressee;
  std::vector<TransferIssue> skipped;
  std::uint64_t created = 0;
  std::uint64_t already_present = 0;
};

// The record a tag points at, by natural key.
struct ComponentByChildProduct {
  std::string child_product;
  std::string bundle;
  std::optional<std::string> group;
  friend auto operator<=>(const ComponentByChildProduct&, const ComponentByChildProduct&) = default;
};
struct ComponentByChildClassification {
  std::string child_classification;
  std::string bundle;
  std::optional<std::string> group;
  friend auto operator<=>(const ComponentByChildClassification&,
                          const ComponentByChildClassification&) = default;
};
struct ProductAddressee {
  std::string name;
  friend auto operator<=>(const ProductAddressee&, const ProductAddressee&) = default;
};
struct ClassificationAddressee {
  std::string code;
  friend auto operator<=>(const ClassificationAddressee&, const ClassificationAddressee&) = default;
};
struct GroupAddressee {
  std::string bundle;
  std::string group;
  friend auto operator<=>(const GroupAddressee&, const GroupAddressee&) = default;
};
using TagAddressee = std::variant<ComponentByChildProduct, ComponentByChildClassification,
                                  ProductAddressee, ClassificationAddressee, GroupAddressee>;

struct ExistingTagKey {
  std::string reference_object_id;
  std::string tag;
  std::string tag_type;
  friend auto operator<=>(const ExistingTagKey&, const ExistingTagKey&) = default;
};

// The addressee of a tag, or the reason it is skipped.
std::variant<TagAddressee, std::string>
tag_addressee(const revenue_documents::ConstraintModelTag& tag);

std::string describe_addressee_key(const TagAddressee& addressee);

std::optional<ExistingTagKey> parse_constraint_object_row(const json::Json& record);

// Fails only by cancellation, with `kTagsCancelledText`; other failures are folded into the
// result and the ledger's notes.
std::expected<TagTransferResult, std::string>
transfer_model_tags(const record_port::RecordRestPort& port, std::string_view alias,
                    std::string_view expression_set_id,
                    const std::vector<revenue_documents::ConstraintModelTag>& tags,
                    TransferLedger& ledger, const concurrency::CancellationProbe& probe);

} // namespace quillmark::revenue_sync
