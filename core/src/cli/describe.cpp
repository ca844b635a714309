// The field list of one Salesforce object in one org, from "sf sobject describe".
#include "cli/describe.h"

#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/cli_envelope.h"
#include "cli/gateway.h"
#include "text/white_space.h"

namespace quillmark::cli {
namespace {

using json::Json;

// A pointer to member lets one loop fill every flag from this table.
struct BooleanMember {
  std::string_view member;
  bool SObjectField::*field;
};

constexpr BooleanMember kBooleanMembers[] = {
    {"createable", &SObjectField::createable},
    {"updateable", &SObjectField::updateable},
    {"nillable", &SObjectField::nillable},
    {"calculated", &SObjectField::calculated},
    {"unique", &SObjectField::unique},
    {"externalId", &SObjectField::externalId},
    {"custom", &SObjectField::custom},
    {"autoNumber", &SObjectField::autoNumber},
    {"defaultedOnCreate", &SObjectField::defaultedOnCreate},
};

// The error text names the member and is later shown inside the invalid-response message.
std::expected<std::string, std::string> required_string(const Json& value,
                                                        std::string_view member) {
  const auto text = json::string_member(value, member);
  if (!text) {
    return std::unexpected(fmt::format("field is missing a string '{}'", member));
  }
  return std::string{*text};
}

// NOT_FOUND may appear as the top-level "name" or as "data.errorCode"; a missing member compares
// unequal, so either absence reads as not found being false.
bool is_not_found(const Json& answer) {
  if (json::string_member(answer, "name") == "NOT_FOUND") {
    return true;
  }
  const Json* data = json::find_member(answer, "data");
  return data != nullptr && json::string_member(*data, "errorCode") == "NOT_FOUND";
}

// Only "name" and "type" are required; label, flags, references, relationship name and length fall
// back when missing or of the wrong type.
std::expected<SObjectField, std::string> parse_field(const Json& element) {
  SObjectField field;
  auto name = required_string(element, "name");
  if (!name) {
    return std::unexpected(std::move(name.error()));
  }
  field.name = std::move(*name);
  field.label = std::string{json::string_member(element, "label").value_or("")};
  auto type = required_string(element, "type");
  if (!type) {
    return std::unexpected(std::move(type.error()));
  }
  field.type = std::move(*type);
  for (const BooleanMember& boolean : kBooleanMembers) {
    const Json* value = json::find_member(element, boolean.member);
    // A flag that is absent or not boolean reads false; "unique": "true" (a string) gives false.
    field.*boolean.field = value != nullptr && value->is_boolean() && value->get<bool>();
  }
  if (const Json* references = json::find_member(element, "referenceTo");
      references != nullptr && references->is_array()) {
    // Non-string entries of "referenceTo" are skipped, not reported.
    for (const Json& reference : *references) {
      if (reference.is_string()) {
        field.referenceTo.push_back(reference.get<std::string>());
      }
    }
  }
  if (const auto relationship = json::string_member(element, "relationshipName")) {
    field.relationshipName = std::string{*relationship};
  }
  if (const Json* length = json::find_member(element, "length")) {
    // A length that is present but not an integer becomes 0; an absent length leaves the field as
    // default-constructed.
    field.length = json::as_int64(*length).value_or(0);
  }
  return field;
}

} // namespace

std::vector<std::string> sobject_describe_args(std::string_view alias,
                                               std::string_view object_name) {
  // "dev" and "Account" give "sobject describe --sobject Account --target-org dev"; no "--json" is
  // added here.
  return {"sobject",      "describe",        "--sobject", std::string{object_name},
          "--target-org", std::string{alias}};
}

std::expected<SObjectDescribe, std::string> parse_sobject_describe(const Json& result) {
  SObjectDescribe describe;
  auto name = required_string(result, "name");
  if (!name) {
    return std::unexpected(std::move(name.error()));
  }
  describe.name = std::move(*name);
  const Json* fields = json::find_member(result, "fields");
  if (fields == nullptr || !fields->is_array()) {
    return std::unexpected("'fields' is missing or is not an array");
  }
  // An empty field list is rejected, because a real object always has fields to compare.
  if (fields->empty()) {
    return std::unexpected("'fields' is empty");
  }
  for (const Json& element : *fields) {
    auto field = parse_field(element);
    if (!field) {
      return std::unexpected(std::move(field.error()));
    }
    // The name is copied before the field is moved; a repeated field name keeps the later entry.
    std::string key = field->name;
    describe.fields.insert_or_assign(std::move(key), std::move(*field));
  }
  return describe;
}

std::expected<std::optional<SObjectDescribe>, CliCommandError>
describe_sobject(const CatalogContext& context, std::string_view alias,
                 std::string_view object_name, const concurrency::CancellationProbe& probe) {
  // A blank alias or object name is a caller's logic error and throws, rather than becoming a
  // user-facing message.
  if (text::trim_white_space(alias).empty()) {
    throw std::logic_error("Org alias must not be blank");
  }
  if (text::trim_white_space(object_name).empty()) {
    throw std::logic_error("Object name must not be blank");
  }
  auto response = context.gateway->run_json_command(sobject_describe_args(alias, object_name),
                                                    std::nullopt, context.timeout, probe);
  if (!response) {
    return std::unexpected(CliCommandError::run(std::move(response.error())));
  }
  // NOT_FOUND counts only on a run that was not a clean success; the object is then reported
  // absent as an empty optional, not as an error.
  if (!is_clean_cli_success(*response) && is_not_found(response->envelope())) {
    return std::nullopt;
  }
  // Every other unsuccessful run becomes the labelled failure message.
  if (auto envelope = interpret_cli_envelope(*response, kDescribeLabel, kDescribeHint); !envelope) {
    return std::unexpected(std::move(envelope.error()));
  }
  const auto invalid = [](std::string_view detail) {
    return std::unexpected(invalid_cli_response(kDescribeLabel, kDescribeHint, detail));
  };
  const Json* result = json::find_member(response->envelope(), "result");
  if (result == nullptr || !result->is_object()) {
    return invalid("result is missing or is not an object");
  }
  auto describe = parse_sobject_describe(*result);
  if (!describe) {
    return invalid(describe.error());
  }
  // The name must match byte for byte: asking for "account" when the result says "Account" is
  // rejected.
  if (describe->name != object_name) {
    return invalid("result describes a different object");
  }
  return std::optional<SObjectDescribe>{std::move(*describe)};
}

} // namespace quillmark::cli
