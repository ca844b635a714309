// Orgs, endpoints, listed components, component keys and the manifest selection on the wire:
// member order, null against absent, and the order of sets, byte for byte.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/json.h"
#include "metadata_types/type_catalogue.h"
#include "protocol/component_listing_wire.h"
#include "protocol/endpoint_wire.h"

namespace quillmark::protocol {
namespace {

using metadata_types::ComponentKey;
using metadata_types::MetadataType;

// Builds an authorized-org fixture in which only the alias varies; listing group, instance URL,
// status and API version are set so the expected strings can show they are never written.
domain::AuthorizedOrg org(std::string alias) {
  return domain::AuthorizedOrg{.alias = std::move(alias),
                               .username = "admin@example.com",
                               .org_id = "00D000000000001EAA",
                               .instance_url = "https://example.my.salesforce.com",
                               .connected_status = "Connected",
                               .instance_api_version = "65.0",
                               .listing_group = domain::OrgListingGroup::Sandbox};
}

// Wraps a git endpoint in the domain::Endpoint variant, so one case table can mix org and git
// endpoints.
domain::Endpoint git(std::string path, domain::GitBranch branch) {
  return domain::GitEndpoint{.path = std::move(path), .branch = std::move(branch)};
}

// Each case is compared as the exact compact text, so member order matters: an org endpoint writes
// kind last, a git endpoint writes it first, an absent base is written as null, and an absent
// remote is left out entirely.
TEST(EndpointWire, EndpointsAreWrittenByteForByte) {
  struct Case {
    const char* name;
    domain::Endpoint endpoint;
    const char* expected;
  };
  // In the last case the stray 0xFF byte and the lone lead byte at the end of the path each become
  // one replacement character, so the path stays valid UTF-8 while keeping its other bytes.
  const std::vector<Case> cases = {
      {"org: kind last, the org's other fields stay home", org("dev"),
       R"({"alias":"dev","username":"admin@example.com","orgId":"00D000000000001EAA","kind":"org"})"},
      {"local branch without base: base null, no remote member",
       git("/work/repo",
           {.name = "main", .remote = {}, .base = {}, .is_current = true, .create = false}),
       R"({"kind":"git","path":"/work/repo","branch":{"name":"main","kind":"local","isCurrent":true,"created":false,"base":null}})"},
      {"branch to be created from a base",
       git("/work/repo", {.name = "feature/x",
                          .remote = {},
                          .base = "main",
                          .is_current = false,
                          .create = true}),
       R"({"kind":"git","path":"/work/repo","branch":{"name":"feature/x","kind":"local","isCurrent":false,"created":true,"base":"main"}})"},
      {"remote branch: kind remote and its remote last",
       git("/work/repo", {.name = "release",
                          .remote = "upstream",
                          .base = {},
                          .is_current = false,
                          .create = false}),
       R"({"kind":"git","path":"/work/repo","branch":{"name":"release","kind":"remote","isCurrent":false,"created":false,"base":null,"remote":"upstream"}})"},
      {"path bytes that are not UTF-8 become replacement characters",
       git("/work/r\xFFp\xC3",
           {.name = "main", .remote = {}, .base = {}, .is_current = false, .create = false}),
       "{\"kind\":\"git\",\"path\":\"/work/r\xEF\xBF\xBDp\xEF\xBF\xBD\",\"branch\":{\"name\":"
       "\"main\",\"kind\":\"local\",\"isCurrent\":false,\"created\":false,\"base\":null}}"},
  };
  for (const auto& c : cases) {
    const json::Json written = serialize_endpoint(c.endpoint);
    EXPECT_EQ(json::write_compact(written), c.expected) << c.name;
    // The value itself holds valid text, not only its written form.
    EXPECT_NO_THROW((void)written.dump()) << c.name;
  }
}

// An org written on its own carries no kind member, and quotes in the alias are escaped. A listed
// component with an empty origin leaves the origin member out rather than writing null.
TEST(EndpointWire, AuthorizedOrgAndListedComponent) {
  EXPECT_EQ(
      json::write_compact(serialize_authorized_org(org("prod \"main\""))),
      R"({"alias":"prod \"main\"","username":"admin@example.com","orgId":"00D000000000001EAA"})");
  EXPECT_EQ(json::write_compact(serialize_listed_component(
                {.api_name = "Account", .label = "Konto", .origin = {}})),
            R"({"apiName":"Account","label":"Konto"})");
}

// The selection writes its types in the catalogue's type order, not by type name: CustomField
// comes before ApexClass, and Flow before CustomLabel before Product2.
TEST(EndpointWire, ManifestSelectionKeepsTypeOrderThenNameBytes) {
  // Both lookups are dereferenced without a check, so the test needs the catalogue to know these
  // two type names.
  const auto product = *metadata_types::metadata_type_from_name("Product2");
  const auto custom_label = *metadata_types::metadata_type_from_name("CustomLabel");
  struct Case {
    const char* name;
    domain::SelectionMap selection;
    const char* expected;
  };
  // Names within a type are sorted by bytes, so "Account" < "B__c" < "b__c" and "Zeta" < "alpha",
  // because ASCII upper case sorts below lower case.
  const std::vector<Case> cases = {
      {"empty selection is the empty object", {}, "{}"},
      {"CustomField before ApexClass, upper case before lower case",
       {{MetadataType::ApexClass, {"Zeta", "alpha"}},
        {MetadataType::CustomField, {"b__c", "B__c", "Account"}}},
       R"({"CustomField":["Account","B__c","b__c"],"ApexClass":["Zeta","alpha"]})"},
      {"generic and record types by their ids, after the specific types",
       {{product, {"P-1"}}, {custom_label, {"Greeting"}}, {MetadataType::Flow, {"Onboard"}}},
       R"({"Flow":["Onboard"],"CustomLabel":["Greeting"],"Product2":["P-1"]})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::write_compact(serialize_manifest_selection(c.selection)), c.expected) << c.name;
  }
}

// The array follows the std::set order of ComponentKey: by type first, so CustomField comes before
// ApexClass, then by name bytes.
TEST(EndpointWire, ComponentKeySetIsWrittenInKeyOrder) {
  // "Account.B" sorts before "Account.BField__c" because it is a prefix of it, and both sort
  // before "Account.aField__c" since 'B' sorts below 'a'.
  const std::set<ComponentKey> keys = {
      {MetadataType::ApexClass, "Able"},
      {MetadataType::CustomField, "Account.aField__c"},
      {MetadataType::CustomField, "Account.BField__c"},
      {MetadataType::CustomField, "Account.B"},
  };
  EXPECT_EQ(json::write_compact(serialize_component_keys(keys)),
            R"([{"metadataType":"CustomField","name":"Account.B"},)"
            R"({"metadataType":"CustomField","name":"Account.BField__c"},)"
            R"({"metadataType":"CustomField","name":"Account.aField__c"},)"
            R"({"metadataType":"ApexClass","name":"Able"}])");
  // An empty key set is written as an empty array, never as null.
  EXPECT_EQ(json::write_compact(serialize_component_keys({})), "[]");
}

} // namespace
} // namespace quillmark::protocol
