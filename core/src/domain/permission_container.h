// One permission set or profile of an org as the container catalogue lists it, how one row of
// the container query becomes a record, and the orders in which containers are sorted.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "domain/permission_container_kind.h"

namespace quillmark::domain {

// The failure of every container catalogue operation. The three message kinds carry the whole
// sentence for the user; callers treat them alike.
struct PermissionCatalogError {
  enum class Kind { QueryFailed, MalformedReply, IncompleteReply, Cancelled };
  Kind kind = Kind::QueryFailed;
  // Empty for `Cancelled`.
  std::string message;

  bool is_cancelled() const { return kind == Kind::Cancelled; }
  friend bool operator==(const PermissionCatalogError&, const PermissionCatalogError&) = default;
};

// One row of the container query, before the metadata inventory names it.
struct PermissionSetRecord {
  // Trimmed; 15 or 18 characters beginning with "0PS".
  std::string id;
  // The permission set's Name, or Profile.Name for a profile-owned one.
  std::string name;
  // The id the metadata inventory is searched by: the own Id, or the ProfileId of a profile.
  std::optional<std::string> reference_id;
  std::optional<std::string> label;
  std::optional<std::string> namespace_prefix;
  std::optional<std::string> license_name;
  bool owned_by_profile = false;
};

struct PermissionContainer {
  // The PermissionSet record id (for a profile, the id of the permission set it owns).
  std::string id;
  // The metadata full name used in file names and deployments.
  std::string api_name;
  std::string label;
  std::optional<std::string> namespace_prefix;
  std::optional<std::string> license_name;
  domain::PermissionContainerKind kind = domain::PermissionContainerKind::PermissionSet;
  // The org's metadata inventory of that kind lists the container.
  bool retrievable = false;

  friend bool operator==(const PermissionContainer&, const PermissionContainer&) = default;
};

// Reads one object of the reply's result.records; failures are `MalformedReply`.
std::expected<PermissionSetRecord, PermissionCatalogError>
parse_permission_container(const nlohmann::ordered_json& record);

// A JSON string member whose trimmed text is not empty, trimmed; otherwise `MalformedReply`
// with `message`.
std::expected<std::string, PermissionCatalogError>
required_record_text(const nlohmann::ordered_json& record, std::string_view member,
                     std::string_view message);

// The member's trimmed text when it is a string that is not blank; none otherwise.
std::optional<std::string> optional_record_text(const nlohmann::ordered_json& record,
                                                std::string_view member);

// "^0PS[A-Za-z0-9]{12}(?:[A-Za-z0-9]{3})?$".
bool is_permission_set_id(std::string_view id);

// Lower-cased API name (full Unicode), exact API name, kind, exact id: a strict order.
bool compare_permission_containers(const PermissionContainer& a, const PermissionContainer& b);

// Lower-cased name, exact name, kind: the order of entries named by a container's name and kind.
bool compare_container_entries(std::string_view a_name, domain::PermissionContainerKind a_kind,
                               std::string_view b_name, domain::PermissionContainerKind b_kind);

} // namespace quillmark::domain
