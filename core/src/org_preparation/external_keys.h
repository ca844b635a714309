// The key rules by which records of a Revenue Cloud object are matched between two orgs, shared
// by the org preparation and the record transfer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/describe.h"
#include "cli/schema_catalog.h"
#include "domain/name_list_texts.h"

namespace quillmark::org_preparation {

using domain::kExternalIdFieldName;

// The key value written into a record: its Id with the Unicode scalar values in reverse order.
// Invalid UTF-8 bytes are kept, each as one unit, so nothing is lost.
std::string reverse_text(std::string_view text);

// The first custom external-ID field of the source, in field-name order and other than our own
// field, that is also a custom external-ID field of the target.
std::optional<std::string> shared_external_id_field(const cli::SObjectDescribe& source,
                                                    const cli::SObjectDescribe& target);

enum class TransferKeyKind : std::uint8_t { ExternalId, MatchingField };

struct TransferKeyField {
  std::string field;
  TransferKeyKind kind = TransferKeyKind::ExternalId;

  friend bool operator==(const TransferKeyField&, const TransferKeyField&) = default;
};

// The field by which a source record is found again in the target; none for the registry's
// composite-key objects and for objects without a usable key field.
std::optional<TransferKeyField> choose_transfer_key_field(const cli::SObjectDescribe& source,
                                                          const cli::SObjectDescribe& target);

enum class ExternalKeyVerdict : std::uint8_t { Covered = 1, NotCovered = 2 };

// Walks the registry objects in byte order that both listings know: each must carry our field in
// both orgs, or in neither while sharing a key field name; stops at the first that does not.
ExternalKeyVerdict check_external_id_coverage(const cli::ExternalKeyFieldListing& source,
                                              const cli::ExternalKeyFieldListing& target);

} // namespace quillmark::org_preparation
