// The field list of one Salesforce object in one org, from "sf sobject describe".
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/catalog_context.h"
#include "cli/cli_command_error.h"
#include "concurrency/cancellation_probe.h"
#include "json/json.h"

namespace quillmark::cli {

inline constexpr std::string_view kDescribeLabel = "sobject describe command";
inline constexpr std::string_view kDescribeHint = "Check that the org is reachable and retry.";

// Named after the describe answer's members; members that are missing or of another JSON
// type read as false, empty or 0.
struct SObjectField {
  std::string name;
  std::string label;
  std::string type;
  bool createable = false;
  bool updateable = false;
  bool nillable = false;
  bool calculated = false;
  bool unique = false;
  bool externalId = false;
  bool custom = false;
  bool autoNumber = false;
  bool defaultedOnCreate = false;
  std::vector<std::string> referenceTo;
  std::optional<std::string> relationshipName;
  std::int64_t length = 0;

  friend bool operator==(const SObjectField&, const SObjectField&) = default;
};

struct SObjectDescribe {
  std::string name;
  // Keyed by API name in byte order; never empty.
  std::map<std::string, SObjectField> fields;
};

// "sobject", "describe", "--sobject", {object_name}, "--target-org", {alias}.
std::vector<std::string> sobject_describe_args(std::string_view alias,
                                               std::string_view object_name);

// None when the org has no such object (the CLI's NOT_FOUND), which is not a failure.
// `alias` and `object_name` must not be blank.
std::expected<std::optional<SObjectDescribe>, CliCommandError>
describe_sobject(const CatalogContext& context, std::string_view alias,
                 std::string_view object_name, const concurrency::CancellationProbe& probe);

// The describe in the answer's "result" object, or the detail of what is wrong with it.
std::expected<SObjectDescribe, std::string> parse_sobject_describe(const json::Json& result);

} // namespace quillmark::cli
