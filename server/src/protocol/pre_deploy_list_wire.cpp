// The entries of the lists the user acts on before a deployment: the Apex test classes to run
// and the permission sets and profiles that receive transferred access.
#include "protocol/pre_deploy_list_wire.h"

#include <array>
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cli/rest.h"
#include "deploy_run/deploy_summary.h"
#include "protocol/optional_text_wire.h"

namespace quillmark::protocol {
namespace {

// Both indexed by the enumerations' values.
constexpr std::array<std::string_view, 2> kTestCandidateOriginNames{"SESSION", "TARGET"};
// Indexed the same way, so EXISTING is presence value 0 and NEW is value 1. Through at(), any
// other value throws std::out_of_range.
constexpr std::array<std::string_view, 2> kContainerPresenceNames{"EXISTING", "NEW"};

} // namespace

json::Json serialize_test_candidate(const app_ports::TestCandidate& candidate) {
  json::Json object = json::Json::object();
  object["name"] = candidate.name;
  // The origin is turned into a table index; a value outside 0..1 throws std::out_of_range instead
  // of sending a wrong name.
  object["origin"] = kTestCandidateOriginNames.at(static_cast<std::size_t>(candidate.origin));
  object["preselected"] = candidate.preselected;
  return object;
}

json::Json serialize_fls_container_option(const app_ports::FlsContainerOption& option,
                                          const ContainerPreselection& preselection) {
  json::Json object = json::Json::object();
  object["kind"] = deploy_run::permission_container_kind_word(option.kind);
  object["apiName"] = option.api_name;
  object["label"] = option.label;
  object["presence"] = kContainerPresenceNames.at(static_cast<std::size_t>(option.presence));
  object["selectable"] = option.selectable;
  object["blockReason"] = serialize_optional_text(option.block_reason);
  // This goes through the same rule as is_container_preselected, so a container that is not
  // selectable reports false even when the scenario names it.
  object["preselected"] = is_container_preselected(option, preselection);
  return object;
}

bool is_container_preselected(const app_ports::FlsContainerOption& option,
                              const ContainerPreselection& preselection) {
  // Checked first, so no preselection set can switch on a blocked container.
  if (!option.selectable) {
    return false;
  }
  // With no preselection every selectable option gives true. With a set, only an option whose kind
  // and API name together form a reference the set contains gives true, so an empty set preselects
  // nothing.
  return !preselection ||
         preselection->contains(workflow::PermissionContainerRef{option.kind, option.api_name});
}

json::Json
serialize_target_health_findings(const std::vector<bundle_transfer::TargetFinding>& findings) {
  json::Json list = json::Json::array();
  // The loop uses a counter rather than a range-for because the position itself is sent as
  // "index". Every finding is listed, so the index always equals the finding's place in the
  // vector.
  for (std::size_t index = 0; index < findings.size(); ++index) {
    const bundle_transfer::TargetFinding& finding = findings[index];
    json::Json record_ids = json::Json::array();
    // The client opens records by these; anything else would make a broken link.
    for (const std::string& id : finding.record_ids) {
      // Texts that fail the check are dropped without notice. The finding is still listed, with an
      // empty "recordIds" array if none of its texts pass.
      if (cli::is_salesforce_id(id)) {
        record_ids.push_back(id);
      }
    }
    json::Json object = json::Json::object();
    // The cast makes the number an unsigned JSON integer.
    object["index"] = static_cast<std::uint64_t>(index);
    object["kind"] = bundle_transfer::finding_kind_name(finding.kind);
    object["object"] = finding.object;
    object["label"] = finding.label;
    object["bundles"] = json::Json(finding.bundles);
    object["problem"] = finding.problem;
    object["fix"] = finding.fix;
    object["fixable"] = finding.fixable;
    object["recordIds"] = std::move(record_ids);
    list.push_back(std::move(object));
  }
  return list;
}

} // namespace quillmark::protocol
