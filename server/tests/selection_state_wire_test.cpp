// The screens before a comparison on the wire: every member in its place, null for what is not
// there, and the full type catalogue inside the selection screens, byte for byte.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/json.h"
#include "metadata_types/type_catalogue.h"
#include "protocol/workflow_state_wire.h"
#include "wire_fixture.h"

namespace quillmark::protocol {
namespace {

using metadata_types::MetadataType;
using workflow::WorkflowState;

using test_support::compact_fixture;

// The expected texts name the two catalogue arrays @TYPES@ and @CATEGORIES@; both stand for
// the golden catalogue, so a state that drops or reorders one entry fails here too.
std::string with_catalogue(std::string expected) {
  // Replaces only the first occurrence of a token. A token that is absent leaves the text
  // unchanged, so states that do not write the catalogue are compared as written.
  const auto replace = [&expected](const std::string& token, const std::string& text) {
    if (const auto at = expected.find(token); at != std::string::npos) {
      expected.replace(at, token.size(), text);
    }
  };
  // The fixtures are compacted so that their bytes line up with write_compact output inside the
  // expected text.
  replace("@TYPES@", compact_fixture("metadata_types.json"));
  replace("@CATEGORIES@", compact_fixture("metadata_categories.json"));
  return expected;
}

domain::AuthorizedOrg selection_state_wire_org(std::string alias, std::string org_id) {
  // The expected org text carries only alias, username and orgId, so instance_url and the empty
  // optional members do not reach the wire.
  return domain::AuthorizedOrg{.alias = std::move(alias),
                               .username = "admin@example.com",
                               .org_id = std::move(org_id),
                               .instance_url = "https://example.my.salesforce.com",
                               .connected_status = {},
                               .instance_api_version = {},
                               .listing_group = {}};
}

domain::Endpoint git_main() {
  // Written as kGitMain: a branch with no remote comes out as kind "local", create false as
  // "created":false, and an empty base as null.
  return domain::GitEndpoint{
      .path = "/work/repo",
      .branch = {.name = "main", .remote = {}, .base = {}, .is_current = true, .create = false}};
}

// Wraps the content in a WorkflowState and writes it compactly, in the same form as the expected
// texts.
std::string written(workflow::StateContent content) {
  return json::write_compact(serialize_workflow_state(WorkflowState{std::move(content)}));
}

// An org as it appears inside orgs has no kind. As an endpoint, in kDevEndpoint, the same members
// are followed by "kind":"org".
constexpr const char* kDev =
    R"({"alias":"dev","username":"admin@example.com","orgId":"00D000000000001EAA"})";
constexpr const char* kDevEndpoint =
    R"({"alias":"dev","username":"admin@example.com","orgId":"00D000000000001EAA","kind":"org"})";
constexpr const char* kGitMain =
    R"({"kind":"git","path":"/work/repo","branch":{"name":"main","kind":"local","isCurrent":true,"created":false,"base":null}})";

TEST(SelectionStateWire, EveryKindIsWrittenByteForByte) {
  const std::vector<domain::AuthorizedOrg> orgs = {
      selection_state_wire_org("dev", "00D000000000001EAA"),
      selection_state_wire_org("qa", "00D000000000002EAA")};
  const workflow::Components components = {
      {.api_name = "Account", .label = "Account", .origin = {}},
      {.api_name = "Invoice__c", .label = "Invoice", .origin = {}}};
  // Written as an object keyed by type name, with each type's list of component names.
  const domain::SelectionMap manifest = {{MetadataType::CustomField, {"Invoice__c"}},
                                         {MetadataType::CustomObject, {"Invoice__c"}}};
  const std::string qa =
      R"({"alias":"qa","username":"admin@example.com","orgId":"00D000000000002EAA"})";
  // The orgs list keeps the order of the vector: dev first, then qa.
  const std::string both_orgs = std::string("[") + kDev + "," + qa + "]";
  const std::string listing =
      R"([{"apiName":"Account","label":"Account"},{"apiName":"Invoice__c","label":"Invoice"}])";
  const std::string manifest_json =
      R"({"CustomField":["Invoice__c"],"CustomObject":["Invoice__c"]})";

  struct Case {
    const char* name;
    workflow::StateContent state;
    std::string expected;
  };
  // The cases cover every selection-side state kind. Absent optionals must appear as null rather
  // than being dropped, and empty lists as [] or {}.
  const std::vector<Case> cases = {
      {"loading orgs: the kind alone", workflow::LoadingOrgsState{}, R"({"kind":"loadingOrgs"})"},
      {"selecting with nothing chosen: every optional member null, every list empty",
       workflow::SelectingState{},
       R"({"kind":"selecting","orgs":[],"source":null,"target":null,)"
       R"("metadataTypes":@TYPES@,"metadataCategories":@CATEGORIES@,)"
       R"("currentType":"CustomField","components":[],"manifest":{},)"
       R"("errorMessage":null,"importSummary":null,"orgPreparation":null,"externalKeys":null})"},
      {"selecting with every member filled",
       workflow::SelectingState{
           .orgs = orgs,
           .components = components,
           .error_message = "The listing failed.",
           .import_summary =
               workflow::ImportSummary{.imported = 3, .warnings = {"Skipped Foo.", "Skipped Bar."}},
           .source = domain::Endpoint{orgs[0]},
           .target = git_main(),
           .manifest = manifest,
           .current_type = MetadataType::CustomField,
           .external_keys = workflow::ExternalKeyStatus::Missing},
       R"({"kind":"selecting","orgs":)" + both_orgs + R"(,"source":)" + kDevEndpoint +
           R"(,"target":)" + kGitMain +
           R"(,"metadataTypes":@TYPES@,"metadataCategories":@CATEGORIES@,)"
           R"("currentType":"CustomField","components":)" +
           listing + R"(,"manifest":)" + manifest_json +
           R"(,"errorMessage":"The listing failed.",)"
           R"("importSummary":{"imported":3,"warnings":["Skipped Foo.","Skipped Bar."]},)"
           R"("orgPreparation":null,"externalKeys":"missing"})"},
      {"an import that found nothing still reports its count and warnings",
       workflow::SelectingState{.orgs = {},
                                .components = {},
                                .error_message = "",
                                .import_summary = workflow::ImportSummary{},
                                .source = {},
                                .target = {},
                                .manifest = {},
                                .current_type = MetadataType::ApexClass,
                                .external_keys = {}},
       R"({"kind":"selecting","orgs":[],"source":null,"target":null,)"
       R"("metadataTypes":@TYPES@,"metadataCategories":@CATEGORIES@,)"
       R"("currentType":"ApexClass","components":[],"manifest":{},)"
       R"("errorMessage":"","importSummary":{"imported":0,"warnings":[]},)"
       R"("orgPreparation":null,"externalKeys":null})"},
      {"returning to the selection: nine members, no error or import members",
       workflow::ReturningToSelectionState{.orgs = orgs,
                                           .source = git_main(),
                                           .target = {},
                                           .current_type = MetadataType::Layout,
                                           .components = components,
                                           .manifest = manifest},
       R"({"kind":"returningToSelection","orgs":)" + both_orgs + R"(,"source":)" + kGitMain +
           R"(,"target":null,"metadataTypes":@TYPES@,"metadataCategories":@CATEGORIES@,)"
           R"("currentType":"Layout","components":)" +
           listing + R"(,"manifest":)" + manifest_json + "}"},
      {"loading components without a target: four members, target null",
       workflow::LoadingComponentsState{.orgs = orgs, .source = orgs[1], .target = {}},
       R"({"kind":"loadingComponents","orgs":)" + both_orgs + R"(,"source":)" +
           R"({"alias":"qa","username":"admin@example.com","orgId":"00D000000000002EAA","kind":"org"})"
           R"(,"target":null})"},
      {"loading components with a git target",
       workflow::LoadingComponentsState{.orgs = {}, .source = orgs[0], .target = git_main()},
       std::string(R"({"kind":"loadingComponents","orgs":[],"source":)") + kDevEndpoint +
           R"(,"target":)" + kGitMain + "}"},
  };
  // Each case is compared after the catalogue tokens are substituted, and the case name is printed
  // on a mismatch.
  for (const auto& c : cases) {
    EXPECT_EQ(written(c.state), with_catalogue(c.expected)) << c.name;
  }
}

TEST(SelectionStateWire, ExternalKeyStatusesAreTheirLowerCaseNames) {
  struct Case {
    workflow::ExternalKeyStatus status;
    const char* expected;
  };
  // Each of the four statuses is written as its lower-case name.
  const Case cases[] = {
      {workflow::ExternalKeyStatus::Checking, "checking"},
      {workflow::ExternalKeyStatus::Present, "present"},
      {workflow::ExternalKeyStatus::Missing, "missing"},
      {workflow::ExternalKeyStatus::Unavailable, "unavailable"},
  };
  for (const auto& c : cases) {
    // A default state with only external_keys set, so only that member differs between cases.
    workflow::SelectingState state;
    state.external_keys = c.status;
    const json::Json object = serialize_workflow_state(WorkflowState{state});
    // Checks the value and the key of the last member, so externalKeys must also stay at the end
    // of the object.
    EXPECT_EQ(object.back(), c.expected);
    EXPECT_EQ(std::prev(object.end()).key(), "externalKeys");
  }
}

TEST(SelectionStateWire, CurrentTypeOfARecordTypeIsItsObjectName) {
  // Dereferenced without a check, since both names are expected to be in the catalogue.
  const auto product = *metadata_types::metadata_type_from_name("Product2");
  const auto generic = *metadata_types::metadata_type_from_name("CustomLabel");
  // A record type such as Product2 is written as its object name, and a generic type as its own
  // type name; in both cases the written name equals the name it was looked up by.
  for (const auto& [type, expected] :
       {std::pair{product, "Product2"}, std::pair{generic, "CustomLabel"}}) {
    workflow::ReturningToSelectionState state;
    state.current_type = type;
    EXPECT_EQ(serialize_workflow_state(WorkflowState{state}).at("currentType"), expected);
  }
}

} // namespace
} // namespace quillmark::protocol
