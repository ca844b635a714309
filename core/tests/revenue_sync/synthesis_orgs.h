// Test helper: two small orgs with one bundle and one constraint model each, differing where a
// review should show a difference.
#pragma once

#include "fake_org.h"
#include "revenue_sync/synthesis_report.h"

namespace quillmark::revenue_sync::testing {

// Fields are moved out of the by-value vector into the describe and keyed by their own names, so
// lookups by field name find them; the object's second member starts empty and holds only what the
// loop adds.
inline cli::SObjectDescribe describe_with(std::string_view object,
                                          std::vector<cli::SObjectField> fields) {
  cli::SObjectDescribe describe{std::string(object), {}};
  for (cli::SObjectField& field : fields) {
    describe.fields.emplace(field.name, std::move(field));
  }
  return describe;
}

// Only name, type and the createable flag are set; every other member keeps its default, so
// callers get fields that differ just in name and type, with "string" when no type is given.
inline cli::SObjectField createable(std::string name, std::string type = "string") {
  cli::SObjectField field;
  field.name = std::move(name);
  field.type = std::move(type);
  field.createable = true;
  return field;
}

// Assigns one describe to each of the six objects the bundles use, replacing any earlier entry
// under the same name; Product2 lists BasedOnId as a reference field, while the product records
// below carry a nested BasedOn object holding a classification Code.
inline void describe_bundle_objects(FakeRecordPort& port) {
  port.describes["Product2"] = describe_with(
      "Product2", {createable("Name"), createable("Description", "textarea"),
                   createable("IsActive", "boolean"), createable("BasedOnId", "reference")});
  port.describes["ProductClassification"] =
      describe_with("ProductClassification", {createable("Name"), createable("Code")});
  port.describes["ProductComponentGroup"] =
      describe_with("ProductComponentGroup", {createable("Name"), createable("Sequence", "int")});
  port.describes["ProductRelatedComponent"] =
      describe_with("ProductRelatedComponent",
                    {createable("Quantity", "double"), createable("IsDefault", "boolean")});
  port.describes["ProductSellingModelOption"] =
      describe_with("ProductSellingModelOption", {createable("IsDefault", "boolean")});
  port.describes["PricebookEntry"] = describe_with(
      "PricebookEntry", {createable("UnitPrice", "currency"), createable("IsActive", "boolean")});
}

inline OrgTables source_org() {
  // Ids here have S as their fourth character and the target's have T, so the two orgs share names
  // and field values but no Id.
  OrgTables org;
  // Only Laptop Pro is a bundle and names a classification by Code; Warranty has a null
  // Description, is inactive, and exists only in this org.
  org.products = {
      record(
          R"({"Id":"01tS000000000001","Name":"Laptop Pro","Type":"Bundle","Description":"Workstation & dock","IsActive":true,"BasedOn":{"Code":"LAPTOPS"}})"),
      record(R"({"Id":"01tS000000000002","Name":"Dock","Description":"USB-C","IsActive":true})"),
      record(R"({"Id":"01tS000000000003","Name":"Warranty","Description":null,"IsActive":false})")};
  // LAPTOPS points to HARDWARE through its parent's Code; the target holds LAPTOPS alone, without
  // that parent.
  org.classifications = {
      record(R"({"Id":"11BS000000000001","Code":"HARDWARE","Name":"Hardware"})"),
      record(
          R"({"Id":"11BS000000000002","Code":"LAPTOPS","Name":"Laptops","ParentProductClassification":{"Code":"HARDWARE"}})")};
  org.groups = {record(
      R"({"Id":"0PgS000000000001","Name":"Accessories","Sequence":1,"ParentProductId":"01tS000000000001","ParentProduct":{"Name":"Laptop Pro"}})")};
  // The Dock component has a group, a relationship type and a child whose Type is null; the
  // Warranty component has neither group nor relationship type, with Quantity 2 and IsDefault
  // false.
  org.components = {
      record(
          R"({"Id":"0PcS000000000001","ParentProductId":"01tS000000000001","ParentProduct":{"Name":"Laptop Pro"},"ChildProductId":"01tS000000000002","ChildProduct":{"Name":"Dock","Type":null},"ProductComponentGroup":{"Name":"Accessories"},"ProductRelationshipType":{"Name":"Bundle Component"},"Quantity":1,"IsDefault":true})"),
      record(
          R"({"Id":"0PcS000000000002","ParentProductId":"01tS000000000001","ParentProduct":{"Name":"Laptop Pro"},"ChildProductId":"01tS000000000003","ChildProduct":{"Name":"Warranty"},"Quantity":2,"IsDefault":false})")};
  org.options = {record(
      R"({"Id":"0iOS000000000001","Product2Id":"01tS000000000001","Product2":{"Name":"Laptop Pro"},"ProductSellingModel":{"Name":"One Time"},"IsDefault":true})")};
  org.entries = {record(
      R"({"Id":"01uS000000000001","Product2Id":"01tS000000000001","Product2":{"Name":"Laptop Pro"},"Pricebook2":{"Name":"Standard Price Book","IsStandard":true},"UnitPrice":1999.5,"IsActive":true})")};
  // The second set carries a non-null NamespacePrefix, unlike the first and unlike the target's
  // only set, which has no ExpressionSetDefinition at all.
  org.expression_sets = {
      record(
          R"({"Id":"9QLS000000000001","Name":"Laptop Rules","ApiName":"Laptop_Rules","ExpressionSetDefinition":{"NamespacePrefix":null}})"),
      record(
          R"({"Id":"9QLS000000000009","Name":"Managed","ApiName":"Vendor_Rules","ExpressionSetDefinition":{"NamespacePrefix":"vnd"}})")};
  // Both versions belong to Laptop_Rules; here V2 is the Active one, while in the target V1 is
  // Active and V2 does not exist.
  org.definition_versions = {
      record(
          R"({"Id":"9QMS000000000001","DeveloperName":"Laptop_Rules_V1","Status":"Inactive","ExpressionSetDefinition":{"DeveloperName":"Laptop_Rules"}})"),
      record(
          R"({"Id":"9QMS000000000002","DeveloperName":"Laptop_Rules_V2","Status":"Active","ExpressionSetDefinition":{"DeveloperName":"Laptop_Rules"}})")};
  // Every row points at the Laptop Rules set: the first at the Laptop Pro product Id, the second
  // at the Dock component's Id, and the third at an Id that matches no product in this org.
  org.constraint_rows = {
      record(
          R"({"Id":"0cSS000000000001","ConstraintModelTag":"Laptop","ConstraintModelTagType":"Product","ReferenceObjectId":"01tS000000000001","ExpressionSetId":"9QLS000000000001"})"),
      record(
          R"({"Id":"0cSS000000000002","ConstraintModelTag":"Dock","ConstraintModelTagType":"ProductComponent","ReferenceObjectId":"0PcS000000000001","ExpressionSetId":"9QLS000000000001"})"),
      record(
          R"({"Id":"0cSS000000000003","ConstraintModelTag":"Gone","ConstraintModelTagType":"Product","ReferenceObjectId":"01tS00000000dead","ExpressionSetId":"9QLS000000000001"})")};
  return org;
}

// The same bundle with another price, without the warranty, and the model at V1 only.
inline OrgTables target_org() {
  // Beyond the differences named above, the target drops the HARDWARE classification, the group's
  // nested ParentProduct, all selling model options and all constraint rows.
  OrgTables org;
  org.products = {
      record(
          R"({"Id":"01tT000000000001","Name":"Laptop Pro","Type":"Bundle","Description":"Workstation & dock","IsActive":true,"BasedOn":{"Code":"LAPTOPS"}})"),
      record(R"({"Id":"01tT000000000002","Name":"Dock","Description":"USB-C","IsActive":true})")};
  org.classifications = {record(R"({"Id":"11BT000000000001","Code":"LAPTOPS","Name":"Laptops"})")};
  org.groups = {record(
      R"({"Id":"0PgT000000000001","Name":"Accessories","Sequence":1,"ParentProductId":"01tT000000000001"})")};
  org.components = {record(
      R"({"Id":"0PcT000000000001","ParentProductId":"01tT000000000001","ParentProduct":{"Name":"Laptop Pro"},"ChildProductId":"01tT000000000002","ChildProduct":{"Name":"Dock"},"ProductComponentGroup":{"Name":"Accessories"},"ProductRelationshipType":{"Name":"Bundle Component"},"Quantity":1,"IsDefault":true})")};
  org.entries = {record(
      R"({"Id":"01uT000000000001","Product2Id":"01tT000000000001","Product2":{"Name":"Laptop Pro"},"Pricebook2":{"Name":"Standard Price Book","IsStandard":true},"UnitPrice":1899,"IsActive":true})")};
  org.expression_sets = {
      record(R"({"Id":"9QLT000000000001","Name":"Laptop Rules","ApiName":"Laptop_Rules"})")};
  org.definition_versions = {record(
      R"({"Id":"9QMT000000000001","DeveloperName":"Laptop_Rules_V1","Status":"Active","ExpressionSetDefinition":{"DeveloperName":"Laptop_Rules"}})")};
  return org;
}

// Describes go in before the orgs are served, and the model texts are keyed by the definition
// version Ids of both orgs; the two V1 texts are the same, and the source's V2 text adds a second
// line holding ]]>, the sequence that closes an XML CDATA section.
inline void serve_synthesis_orgs(FakeRecordPort& port) {
  describe_bundle_objects(port);
  serve_orgs(port, {{"source@example.com", source_org()}, {"target@example.com", target_org()}});
  port.model_texts = {{"9QMS000000000001", "constraint Dock -> Laptop;"},
                      {"9QMS000000000002", "constraint Dock -> Laptop;\nconstraint ]]> edge;"},
                      {"9QMT000000000001", "constraint Dock -> Laptop;"}};
}

// The usernames given to source and target equal the ones under which serve_synthesis_orgs serves
// the two orgs; the last two members of each endpoint stay empty, and the API version defaults to
// "67.0".
inline SynthesisRequest synthesis_request(std::set<std::string> bundles,
                                          std::set<std::string> models,
                                          std::string api_version = "67.0") {
  SynthesisRequest request;
  request.source = {"source@example.com", "Source Org", {}, {}};
  request.target = {"target@example.com", "Target Org", {}, {}};
  request.bundle_names = std::move(bundles);
  request.model_names = std::move(models);
  request.api_version = std::move(api_version);
  return request;
}

} // namespace quillmark::revenue_sync::testing
