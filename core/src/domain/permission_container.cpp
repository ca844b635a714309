// Reading one container query row and the container orders.
#include "domain/permission_container.h"

#include <nlohmann/json.hpp>

#include "json/json.h"
#include "regex/pattern.h"
#include "text/case_mapping.h"
#include "text/white_space.h"

namespace quillmark::domain {
namespace {

using Kind = PermissionCatalogError::Kind;

// Every failure while reading a row is reported as MalformedReply with the given sentence.
PermissionCatalogError malformed_container_reply(std::string message) {
  return {Kind::MalformedReply, std::move(message)};
}

// A strict three-way comparison of the lower-cased texts, then the texts themselves.
int compare_names(std::string_view a, std::string_view b) {
  const std::string lower_a = text::to_lower_full(a);
  const std::string lower_b = text::to_lower_full(b);
  // The lower-case forms decide first; only identical forms fall back to the exact bytes, so "Dev"
  // sorts before "dev" because 'D' is byte 0x44 and 'd' is 0x64.
  if (const int order = lower_a.compare(lower_b); order != 0) {
    return order;
  }
  return a.compare(b);
}

} // namespace

bool is_permission_set_id(std::string_view id) {
  // Compiled once on first use; "0PS" plus 12 characters accepts the 15-character id, and the
  // optional 3 more accept the 18-character one, and nothing else.
  static const regex::Pattern kPermissionSetId{R"(^0PS[A-Za-z0-9]{12}(?:[A-Za-z0-9]{3})?$)"};
  return RE2::FullMatch(id, kPermissionSetId.re());
}

// None when the member is missing or not a string as string_member reads it, and also when it
// holds only white space.
std::optional<std::string> optional_record_text(const nlohmann::ordered_json& record,
                                                std::string_view member) {
  const std::optional<std::string_view> value = json::string_member(record, member);
  if (!value) {
    return std::nullopt;
  }
  const std::string_view trimmed = text::trim_white_space(*value);
  if (trimmed.empty()) {
    return std::nullopt;
  }
  return std::string{trimmed};
}

std::expected<std::string, PermissionCatalogError>
required_record_text(const nlohmann::ordered_json& record, std::string_view member,
                     std::string_view message) {
  // Built on optional_record_text, so a blank string and a missing member fail alike with the
  // caller's message.
  std::optional<std::string> value = optional_record_text(record, member);
  if (!value) {
    return std::unexpected(malformed_container_reply(std::string{message}));
  }
  return std::move(*value);
}

std::expected<PermissionSetRecord, PermissionCatalogError>
parse_permission_container(const nlohmann::ordered_json& record) {
  PermissionSetRecord out;
  auto id = required_record_text(record, "Id", "PermissionSet record has no valid Id");
  if (!id) {
    return std::unexpected(id.error());
  }
  // A present but malformed Id fails with the same sentence as a missing one.
  if (!is_permission_set_id(*id)) {
    return std::unexpected(malformed_container_reply("PermissionSet record has no valid Id"));
  }
  out.id = std::move(*id);

  const json::Json* owned = json::find_member(record, "IsOwnedByProfile");
  // Only a JSON boolean is accepted; the text "true" or a null is rejected, not read as false.
  if (owned == nullptr || !owned->is_boolean()) {
    return std::unexpected(
        malformed_container_reply("Salesforce record has no valid IsOwnedByProfile boolean"));
  }
  out.owned_by_profile = owned->get<bool>();

  // A profile-owned set is named by its nested Profile.Name, is searched by ProfileId (which may
  // be absent), and takes its name as label because no Label member is read for it.
  if (out.owned_by_profile) {
    const json::Json* profile = json::find_member(record, "Profile");
    if (profile == nullptr || !profile->is_object()) {
      return std::unexpected(malformed_container_reply(
          "Profile-owned PermissionSet record has no Profile relationship"));
    }
    auto name = required_record_text(*profile, "Name",
                                     "Profile-owned PermissionSet record has no Profile.Name");
    if (!name) {
      return std::unexpected(name.error());
    }
    out.name = std::move(*name);
    out.reference_id = optional_record_text(record, "ProfileId");
    out.label = out.name;
  } else {
    // A plain permission set uses its own Name, is searched by its own Id, and keeps the Label
    // only when it is not blank.
    auto name = required_record_text(record, "Name", "PermissionSet record has no Name");
    if (!name) {
      return std::unexpected(name.error());
    }
    out.name = std::move(*name);
    out.reference_id = out.id;
    out.label = optional_record_text(record, "Label");
  }

  const json::Json* prefix = json::find_member(record, "NamespacePrefix");
  // The member must be present: null means no namespace, a string is trimmed (blank gives none),
  // and any other JSON type fails.
  if (prefix == nullptr) {
    return std::unexpected(
        malformed_container_reply("Salesforce record has no NamespacePrefix field"));
  }
  if (prefix->is_string()) {
    out.namespace_prefix = optional_record_text(record, "NamespacePrefix");
  } else if (!prefix->is_null()) {
    return std::unexpected(
        malformed_container_reply("Salesforce record has invalid NamespacePrefix text"));
  }

  // The query fetches DeveloperName for a permission set licence and Name for a user licence
  // through one polymorphic relationship, so normally one of the two is there.
  if (const json::Json* license = json::find_member(record, "License");
      license != nullptr && license->is_object()) {
    // DeveloperName wins; Name is read only when DeveloperName is missing or blank, and a missing
    // or non-object License leaves the licence empty without failing.
    out.license_name = optional_record_text(*license, "DeveloperName");
    if (!out.license_name) {
      out.license_name = optional_record_text(*license, "Name");
    }
  }
  return out;
}

// compare_names settles the lower-cased and then the exact API name; equal names order by kind
// (enum value) and then by id bytes, so only identical triples are equivalent.
bool compare_permission_containers(const PermissionContainer& a, const PermissionContainer& b) {
  if (const int order = compare_names(a.api_name, b.api_name); order != 0) {
    return order < 0;
  }
  if (a.kind != b.kind) {
    return a.kind < b.kind;
  }
  return a.id < b.id;
}

// With no id to break ties, two entries of equal name and kind are equivalent, and a stable sort
// keeps their input order.
bool compare_container_entries(std::string_view a_name, PermissionContainerKind a_kind,
                               std::string_view b_name, PermissionContainerKind b_kind) {
  if (const int order = compare_names(a_name, b_name); order != 0) {
    return order < 0;
  }
  return a_kind < b_kind;
}

} // namespace quillmark::domain
