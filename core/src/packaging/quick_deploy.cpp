// The quick deploy command and the naming of the components its answer reports.
#include "packaging/quick_deploy.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/rest.h"
#include "metadata_types/source_paths.h"
#include "metadata_types/type_catalogue.h"
#include "text/white_space.h"

namespace quillmark::packaging {
namespace {

// These placeholders stand in when the answer names no component or no type.
constexpr std::string_view kUnspecifiedComponent = "(unspecified component)";
constexpr std::string_view kUnspecifiedType = "(unspecified component type)";

// A component of a container document (a custom label) has no file of its own, so its file
// name is the best name the answer gives.
bool is_container_child_type(std::string_view type) {
  // A type the catalogue does not know is not treated as a container child.
  const auto metadata_type = metadata_types::metadata_type_from_manifest_name(type);
  return metadata_type && std::holds_alternative<metadata_types::ContainerChild>(
                              metadata_types::type_descriptor(*metadata_type).path_template);
}

// Always returns at least one segment and keeps empty ones: "a//b/" gives "a", "", "b", "".
std::vector<std::string> split_segments(std::string_view path) {
  std::vector<std::string> segments;
  for (;;) {
    const std::size_t slash = path.find('/');
    segments.emplace_back(path.substr(0, slash));
    if (slash == std::string_view::npos) {
      return segments;
    }
    path.remove_prefix(slash + 1);
  }
}

// The member name whose package files the reported file is, tried as the stem alone and with
// the one or two folders above it ("Account.Rating__c" for objects/Account/fields/…).
std::string name_from_file(std::string_view type, const std::string& file_name) {
  // Backslashes are turned into '/' and trailing slashes removed before the split, so
  // `segments.back()` is the file itself.
  const std::string reported = reported_path_of(file_name);
  const std::vector<std::string> segments = split_segments(reported);
  std::string_view last = segments.back();
  if (last.ends_with("-meta.xml")) {
    // "-meta.xml" is 9 characters.
    last.remove_suffix(9);
  }
  // For "objects/Account/fields/Rating__c.field-meta.xml", last is "Rating__c.field" and the stem
  // is "Rating__c".
  const std::string stem(last.substr(0, last.find('.')));
  if (stem.empty()) {
    // An empty stem, as for a name that starts with '.', leaves the reported name unchanged.
    return file_name;
  }
  std::vector<std::string> candidates = {stem};
  // back 2 and 3 add the folder one and two levels up, giving "fields.Rating__c" and
  // "Account.Rating__c".
  for (std::size_t back = 2; back <= 3; ++back) {
    if (segments.size() >= back && !segments[segments.size() - back].empty()) {
      candidates.push_back(fmt::format("{}.{}", segments[segments.size() - back], stem));
    }
  }
  std::vector<const std::string*> matches;
  for (const std::string& candidate : candidates) {
    if (metadata_types::package_path_matches_component(
            metadata_types::package_member_file_path(type, candidate), reported)) {
      matches.push_back(&candidate);
    }
  }
  // Only a single matching candidate is trusted; no match or several matches fall back to the raw
  // file name.
  return matches.size() == 1 ? *matches.front() : file_name;
}

std::string component_name(const std::string& type, const std::string& full_name,
                           const std::string& file_name) {
  // An explicit full name always wins; the file name is only used when the full name is empty.
  if (!full_name.empty()) {
    return full_name;
  }
  if (file_name.empty()) {
    return std::string(kUnspecifiedComponent);
  }
  // Without a type no package path can be built to match against.
  if (type.empty() || is_container_child_type(type)) {
    return file_name;
  }
  return name_from_file(type, file_name);
}

QuickDeployComponent read_component(const json::Json& entry, bool succeeded) {
  const std::string type = trimmed_json_text(json_member(&entry, "componentType"));
  // `created` is true only for a JSON boolean true; the string "true" gives false.
  const json::Json* created = json_member(&entry, "created");
  return QuickDeployComponent{
      .component_type = type.empty() ? std::string(kUnspecifiedType) : type,
      .name = component_name(type, trimmed_json_text(json_member(&entry, "fullName")),
                             trimmed_json_text(json_member(&entry, "fileName"))),
      .message = succeeded ? "Component deployed successfully." : component_failure_message(entry),
      .succeeded = succeeded,
      .created = created != nullptr && created->is_boolean() && created->get<bool>(),
  };
}

void read_components(const json::Json* list, bool succeeded,
                     std::vector<QuickDeployComponent>& components) {
  if (list == nullptr) {
    return;
  }
  // A single failure can arrive as a bare object instead of an array; any other JSON kind adds
  // nothing.
  if (list->is_object()) {
    components.push_back(read_component(*list, succeeded));
  } else if (list->is_array()) {
    for (const json::Json& entry : *list) {
      components.push_back(read_component(entry, succeeded));
    }
  }
}

} // namespace

std::vector<std::string> quick_deploy_args(std::string_view job_id, std::string_view target_alias) {
  return deploy_job_args("quick", job_id, target_alias);
}

std::expected<QuickDeployOutcome, std::string>
quick_deploy_validated_job(const CliDeployGateway& gateway,
                           const std::filesystem::path& working_folder,
                           std::string_view target_alias, std::string_view job_id,
                           const concurrency::CancellationProbe& probe) {
  if (text::is_blank(target_alias)) {
    return std::unexpected("Target Salesforce alias is blank.");
  }
  if (text::is_blank(job_id)) {
    return std::unexpected("The validated deployment job ID is blank.");
  }
  // The id came back from an earlier CLI answer and goes onto a command line: only a
  // Salesforce id may, so nothing else can pass for a flag or an extra argument.
  if (!cli::is_salesforce_id(job_id)) {
    return std::unexpected(fmt::format("The validated deployment job ID is not a Salesforce ID: {}",
                                       one_line_cli_message(job_id)));
  }
  // The working folder is normalised before the command runs in it.
  auto response = run_deploy_command(gateway, quick_deploy_args(job_id, target_alias),
                                     absolute_normal_path(working_folder), probe);
  if (!response) {
    return std::unexpected(std::move(response).error());
  }
  return read_quick_deploy_answer(response->envelope());
}

std::expected<QuickDeployOutcome, std::string> read_quick_deploy_answer(const json::Json& answer) {
  const json::Json* result = json::find_member(answer, "result");
  // json_member returns nothing for a missing `result`, so a bare answer yields no components
  // instead of failing.
  const json::Json* details = json_member(result, "details");
  QuickDeployOutcome outcome;
  // Successes are read before failures, which sets the order of `components`.
  read_components(json_member(details, "componentSuccesses"), true, outcome.components);
  read_components(json_member(details, "componentFailures"), false, outcome.components);
  // An answer that reports no component at all is taken as a refusal and uses its own message when
  // it has one.
  if (outcome.components.empty()) {
    return std::unexpected(join_present_parts("The target refused the quick deployment.",
                                              {deploy_message_of(answer)}));
  }
  const json::Json* success = json_member(result, "success");
  // Only a JSON boolean true counts as success; a missing or non-boolean value means failure.
  outcome.succeeded = success != nullptr && success->is_boolean() && success->get<bool>();
  return outcome;
}

} // namespace quillmark::packaging
