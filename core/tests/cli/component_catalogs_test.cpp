// Tests of the object, metadata, standard tab, organization and record listings: CLI answers
// in, listed components or exact failure texts out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/catalogs/api_identifier.h"
#include "cli/catalogs/metadata_catalog.h"
#include "cli/catalogs/object_catalog.h"
#include "cli/catalogs/organization_kind.h"
#include "cli/catalogs/record_listings.h"
#include "cli_test_support.h"

namespace quillmark::cli::catalogs {
namespace {

using testing::canned_cli;
using testing::FlagProbe;
using testing::output;
using Json = nlohmann::ordered_json;

// Short names for the origins used in the expected listings below.
constexpr ComponentOrigin Own = ComponentOrigin::Own;
constexpr ComponentOrigin Namespaced = ComponentOrigin::Namespaced;
constexpr ComponentOrigin StandardTab = ComponentOrigin::StandardTab;

// Success becomes "<ok>" and failure its full error text, so one comparison checks both the
// outcome and the exact message.
template <class T>
std::string text_of(const std::expected<T, CliCommandError>& result) {
  return result ? std::string{"<ok>"} : cli_command_error_text(result.error());
}

// A whole listing of the records, as the CLI reports one.
std::string records_envelope(const Json& records) {
  // totalSize is set to the record count and done to true, the only shape the record listings
  // accept as whole.
  return testing::success_envelope(
      Json{{"totalSize", records.size()}, {"done", true}, {"records", records}});
}

// ---- Objects

std::expected<std::vector<ListedComponent>, CliCommandError> objects(const Json& records) {
  // Each call gets its own canned runner that answers every run with this envelope; the probe is
  // never cancelled.
  FlagProbe probe;
  return list_customizable_objects(canned_cli(records_envelope(records)).context, "dev", probe);
}

// Taking Json for every field lets the cases pass null, numbers or strings where the catalog
// expects another type.
Json object_record(const Json& name, const Json& label, const Json& prefix,
                   const Json& customizable) {
  return Json{{"QualifiedApiName", name},
              {"Label", label},
              {"NamespacePrefix", prefix},
              {"IsCustomizable", customizable}};
}

TEST(ObjectCatalog, ListsCustomizableObjectsWithLabelsAndOrigins) {
  // The Hidden__c record has IsCustomizable false, so it is the only one left out of the expected
  // listing.
  const auto listed = objects(Json::array({
      object_record("Account", "Account", nullptr, true),
      object_record("Invoice__c", nullptr, nullptr, true),
      object_record("Blank__c", "  ", nullptr, true),
      object_record("ns__Invoice__c", "Invoice", nullptr, true),
      object_record("Case", "Case", "ns", true),
      object_record("Hidden__c", "Hidden", "", false),
      object_record(" Spaced ", "Spaced", " ", true),
  }));
  ASSERT_TRUE(listed) << text_of(listed);
  // Input order is kept, not sorted. A null or blank label falls back to the API name; a non-blank
  // prefix ("ns" on Case) or a name with a namespace part such as ns__Invoice__c marks Namespaced,
  // while a blank prefix counts as own. Names and labels are kept untrimmed, as " Spaced " shows.
  EXPECT_EQ(*listed, (std::vector<ListedComponent>{{"Account", "Account", Own},
                                                   {"Invoice__c", "Invoice__c", Own},
                                                   {"Blank__c", "Blank__c", Own},
                                                   {"ns__Invoice__c", "Invoice", Namespaced},
                                                   {"Case", "Case", Namespaced},
                                                   {" Spaced ", "Spaced", Own}}));
}

// Validation runs over every record before the IsCustomizable filter, so even a non-customizable
// record with no Label fails; the error names the first bad index, e.g. [1] when only the second
// record is blank. A missing Label and a Label of the wrong type give different texts.
TEST(ObjectCatalog, EveryRecordIsCheckedBeforeFiltering) {
  struct Case {
    Json records;
    std::string detail;
  };
  const Case cases[] = {
      {Json::array({7}), "result.records[0] entry is not an object"},
      {Json::array(
           {object_record("A", "A", nullptr, true), object_record(" ", "B", nullptr, true)}),
       "result.records[1].QualifiedApiName value must be non-blank text"},
      {Json::array({Json{
           {"QualifiedApiName", "X"}, {"NamespacePrefix", nullptr}, {"IsCustomizable", false}}}),
       "result.records[0].Label value must be present as text or null"},
      {Json::array({object_record("X", 5, nullptr, true)}),
       "result.records[0].Label value must be text or null"},
      {Json::array({Json{{"QualifiedApiName", "X"}, {"Label", "X"}, {"IsCustomizable", true}}}),
       "result.records[0].NamespacePrefix value must be present as text or null"},
      {Json::array({object_record("X", "X", nullptr, "true")}),
       "result.records[0].IsCustomizable value must be boolean"},
  };
  for (const Case& c : cases) {
    // Every failure text is the fixed prefix, the detail and the object-loading retry hint.
    EXPECT_EQ(text_of(objects(c.records)),
              "Salesforce CLI object catalog command returned an invalid response: " + c.detail +
                  ". Verify the selected Salesforce org is authenticated and retry object loading.")
        << c.records.dump();
  }
  FlagProbe probe;
  // A result with no records array fails with its own detail instead of yielding an empty listing.
  EXPECT_EQ(text_of(list_customizable_objects(canned_cli(testing::success_envelope({})).context,
                                              "dev", probe)),
            "Salesforce CLI object catalog command returned an invalid response: result.records is "
            "missing or is not an array. Verify the selected Salesforce org is authenticated and "
            "retry object loading.");
}

TEST(ObjectCatalog, RunsTheEntityDefinitionQueryAgainstTheAliasAsGiven) {
  const auto cli = canned_cli(records_envelope(Json::array()));
  FlagProbe probe;
  // The alias goes to --target-org verbatim, leading space included.
  ASSERT_TRUE(list_customizable_objects(cli.context, " dev", probe));
  EXPECT_EQ(cli.runner->runs().at(0).command,
            (std::vector<std::string>{
                "/opt/sf/bin/sf", "data", "query", "--query",
                "SELECT QualifiedApiName, Label, NamespacePrefix, IsCustomizable FROM "
                "EntityDefinition WHERE IsCustomizable = true ORDER BY QualifiedApiName",
                "--target-org", " dev", "--json"}));
  // A whitespace-only alias throws logic_error instead of returning an error value.
  EXPECT_THROW((void)list_customizable_objects(cli.context, " \t", probe), std::logic_error);
}

// ---- Metadata listing

std::expected<std::vector<ListedComponent>, CliCommandError>
metadata(const std::string& type_name, const Json& entries,
         const std::optional<Json>& tab_records = std::nullopt) {
  // The first answer is the metadata listing; the second, when given, answers the standard tab
  // query. The canned runner repeats its last answer, so without tab records a second run gets the
  // listing again.
  std::vector<process::ProcessResult> answers{output(testing::success_envelope(entries))};
  if (tab_records) {
    answers.push_back(output(records_envelope(*tab_records)));
  }
  FlagProbe probe;
  return list_org_metadata_components(canned_cli(std::move(answers)).context, type_name, "dev",
                                      probe);
}

// A null argument leaves its key out, so these cases cover missing fields.
Json entry(const std::string& name, const Json& prefix = nullptr, const Json& state = nullptr) {
  Json out{{"fullName", name}};
  if (!prefix.is_null()) {
    out["namespacePrefix"] = prefix;
  }
  if (!state.is_null()) {
    out["manageableState"] = state;
  }
  return out;
}

TEST(MetadataCatalog, LeavesOutPackagedComponentsByType) {
  struct Case {
    std::string type_name;
    Json entries;
    std::vector<ListedComponent> expected;
  };
  // Each type has its own rules. For ApexClass, a non-blank prefix or an installed or " unmanaged"
  // state drops the entry, "UnManaged" keeps it, a blank prefix is own, and ns__Helper stays but
  // as Namespaced. ApexTrigger and CustomLabel drop ns__ names. For Layout the part after "-"
  // decides, and RecordType keeps a prefixed entry as Namespaced. Unknown types keep only plain
  // entries. Results are sorted by bytes, so "Account.Type" (T) comes before "Account.ns__Type"
  // (n).
  const Case cases[] = {
      {"ApexClass",
       Json::array({entry("Zeta"), entry("Packaged", "ns"), entry("Mine", nullptr, "UnManaged"),
                    entry("Installed", nullptr, "installed"),
                    entry("Spaced", nullptr, " unmanaged"), entry("ns__Helper"),
                    entry("Alpha", "  ")}),
       {{"Alpha", "Alpha", Own},
        {"Mine", "Mine", Own},
        {"Zeta", "Zeta", Own},
        {"ns__Helper", "ns__Helper", Namespaced}}},
      {"ApexTrigger", Json::array({entry("ns__Trig"), entry("Trig")}), {{"Trig", "Trig", Own}}},
      {"Layout",
       Json::array({entry("Account-Account Layout"), entry("Account-ns__Special Layout"),
                    entry("ns__Obj__c-Obj Layout")}),
       {{"Account-Account Layout", "Account-Account Layout", Own},
        {"ns__Obj__c-Obj Layout", "ns__Obj__c-Obj Layout", Own}}},
      // Object children: only the member after the first "." decides.
      {"ValidationRule",
       Json::array({entry("ns__Obj__c.Rule"), entry("Account.ns__Rule")}),
       {{"ns__Obj__c.Rule", "ns__Obj__c.Rule", Own}}},
      {"RecordType",
       Json::array({entry("Account.ns__Type", "ns"), entry("Account.Type")}),
       {{"Account.Type", "Account.Type", Own},
        {"Account.ns__Type", "Account.ns__Type", Namespaced}}},
      {"CustomLabel",
       Json::array({entry("Greeting__c"), entry("ns__Greeting")}),
       {{"Greeting__c", "Greeting__c", Own}}},
      {"NoSuchType",
       Json::array({entry("A__B"), entry("Plain"), entry("X", "ns"), entry("Y", nullptr, "beta")}),
       {{"Plain", "Plain", Own}}},
      {"ApexPage", Json::array(), {}},
  };
  // ASSERT inside the loop stops at the first type that fails, so later types are not run.
  for (const Case& c : cases) {
    const auto listed = metadata(c.type_name, c.entries);
    // Listings without CustomTab run only the listing command, so one canned answer is enough.
    ASSERT_TRUE(listed) << c.type_name << ": " << text_of(listed);
    EXPECT_EQ(*listed, c.expected) << c.type_name;
  }
}

TEST(MetadataCatalog, CustomTabsAddStandardTabsSortedByBytes) {
  // Standard tabs come from a second query: only records with IsCustom false whose Name starts
  // with "standard-" are added, as StandardTab. "Other" and "standard-home page" are left out, and
  // a custom record needs no Name.
  const auto listed =
      metadata("CustomTab",
               Json::array({entry("ns__Invoice__c", "ns"), entry("Invoice__c"), entry("zeta__c")}),
               Json::array({Json{{"Name", "standard-Account"}, {"IsCustom", false}},
                            Json{{"IsCustom", true}},
                            Json{{"Name", "standard-home page"}, {"IsCustom", false}},
                            Json{{"Name", "Other"}, {"IsCustom", false}},
                            Json{{"Name", "standard-Contact"}, {"IsCustom", false}}}));
  ASSERT_TRUE(listed) << text_of(listed);
  // The merged list is sorted by bytes: "I" < "n" < "s" < "z", so the standard tabs land between
  // the custom ones.
  EXPECT_EQ(*listed,
            (std::vector<ListedComponent>{{"Invoice__c", "Invoice__c", Own},
                                          {"ns__Invoice__c", "ns__Invoice__c", Namespaced},
                                          {"standard-Account", "standard-Account", StandardTab},
                                          {"standard-Contact", "standard-Contact", StandardTab},
                                          {"zeta__c", "zeta__c", Own}}));
}

// Listing and tab failures use different prefixes but share the component-loading hint. A result
// that is an object instead of an array fails, and a tab record with a Name but no IsCustom
// reports IsCustom, so that flag is checked first. Tab details read "must be a boolean", unlike
// the object catalog's "must be boolean".
TEST(MetadataCatalog, MalformedAnswersFailWithExactTexts) {
  const std::string listing =
      "Salesforce CLI metadata listing command returned an invalid response: ";
  const std::string tabs =
      "Salesforce CLI standard tab query command returned an invalid response: ";
  const std::string hint =
      ". Verify the selected Salesforce org is authenticated and retry component loading.";
  struct Case {
    std::string type_name;
    Json entries;
    std::optional<Json> tab_records;
    std::string expected;
  };
  const Case cases[] = {
      {"ApexClass", Json{{"fullName", "A"}}, std::nullopt,
       listing + "result is missing or is not an array of metadata entries" + hint},
      {"ApexClass", Json::array({"A"}), std::nullopt,
       listing + "result[0] entry is not an object" + hint},
      {"ApexClass", Json::array({entry("A"), Json{{"fullName", ""}}}), std::nullopt,
       listing + "result[1].fullName value must be non-blank text" + hint},
      {"ApexClass", Json::array({entry("A", 3)}), std::nullopt,
       listing + "result[0].namespacePrefix value must be text or null" + hint},
      {"ApexClass", Json::array({entry("A", nullptr, false)}), std::nullopt,
       listing + "result[0].manageableState value must be text or null" + hint},
      {"CustomTab", Json::array({entry("A__c")}), Json::array({1}),
       tabs + "result.records[0] entry is not an object" + hint},
      {"CustomTab", Json::array({entry("A__c")}), Json::array({Json{{"Name", "standard-A"}}}),
       tabs + "result.records[0].IsCustom must be a boolean" + hint},
      {"CustomTab", Json::array({entry("A__c")}), Json::array({Json{{"IsCustom", false}}}),
       tabs + "result.records[0].Name must be non-blank text" + hint},
  };
  for (const Case& c : cases) {
    // Cases without tab records use the default nullopt, so only the listing is answered.
    EXPECT_EQ(text_of(metadata(c.type_name, c.entries, c.tab_records)), c.expected)
        << c.entries.dump();
  }
}

TEST(MetadataCatalog, RunsTheListingForTheTypeAndAlias) {
  const auto cli = canned_cli(testing::success_envelope(Json::array()));
  FlagProbe probe;
  ASSERT_TRUE(list_org_metadata_components(cli.context, "ApexClass", "dev", probe));
  // The type and alias go verbatim into the CLI's org list metadata command, and --json is always
  // last.
  EXPECT_EQ(
      cli.runner->runs().at(0).command,
      (std::vector<std::string>{"/opt/sf/bin/sf", "org", "list", "metadata", "--metadata-type",
                                "ApexClass", "--target-org", "dev", "--json"}));
  // A blank type name throws logic_error before any command runs.
  EXPECT_THROW((void)list_org_metadata_components(cli.context, " ", "dev", probe),
               std::logic_error);
}

// ---- Organization kind

TEST(OrganizationKind, ReadsTheFirstRecord) {
  // The detail is the same for empty records and for a result that is an array instead of an
  // object.
  struct Case {
    Json result;
    std::string expected;
  };
  const std::string prefix =
      "Salesforce CLI organization query command returned an invalid response: ";
  const std::string hint =
      ". Verify the selected Salesforce org is authenticated and retry the comparison.";
  // Only the first record is read; the second is ignored. OrganizationType is kept untrimmed but
  // must not be blank. IsSandbox is checked first, so a non-object record or an empty object
  // reports IsSandbox.
  const Case cases[] = {
      {Json{{"records",
             Json::array({Json{{"OrganizationType", " Enterprise Edition "}, {"IsSandbox", true}},
                          Json{{"OrganizationType", "Other"}, {"IsSandbox", false}}})}},
       "<ok> Enterprise Edition |1"},
      {Json{{"records", Json::array()}},
       prefix + "result.records is missing, not an array, or empty" + hint},
      {Json::array(), prefix + "result.records is missing, not an array, or empty" + hint},
      {Json{{"records", Json::array({Json{{"OrganizationType", "E"}, {"IsSandbox", "true"}}})}},
       prefix + "result.records[0].IsSandbox must be boolean" + hint},
      {Json{{"records", Json::array({"x"})}},
       prefix + "result.records[0].IsSandbox must be boolean" + hint},
      {Json{{"records", Json::array({Json::object()})}},
       prefix + "result.records[0].IsSandbox must be boolean" + hint},
      {Json{{"records", Json::array({Json{{"OrganizationType", " "}, {"IsSandbox", false}}})}},
       prefix + "result.records[0].OrganizationType must be text" + hint},
  };
  for (const Case& c : cases) {
    FlagProbe probe;
    const auto kind = query_organization_kind(
        canned_cli(testing::success_envelope(c.result)).context, "dev", probe);
    // std::to_string on a bool promotes it to int, so true prints as "1".
    const std::string got =
        kind ? "<ok>" + kind->organization_type + "|" + std::to_string(kind->is_sandbox)
             : text_of(kind);
    EXPECT_EQ(got, c.expected) << c.result.dump();
  }
}

// ---- Record listings

// Whole only when reported done with a total that matches: an answer that does not say so may
// be cut short, and a transfer from it would silently miss records.
TEST(RecordListings, RefusesListingsNotReportedWhole) {
  // A listing is whole only when done is boolean true and totalSize is an integer equal to the
  // number of records. Zero with an empty array passes; 4 against three records, 3.0, "3", -1,
  // "true", false and any missing field all fail with the same text.
  struct Case {
    Json result;
    bool complete;
  };
  const Json three = Json::array({Json::object(), Json::object(), Json::object()});
  const Case cases[] = {
      {Json{{"done", true}, {"totalSize", 3}, {"records", three}}, true},
      {Json{{"done", true}, {"totalSize", 0}, {"records", Json::array()}}, true},
      {Json{{"done", true}, {"totalSize", 4}, {"records", three}}, false},
      {Json{{"records", three}}, false},
      {Json{{"totalSize", 3}, {"records", three}}, false},
      {Json{{"done", true}, {"records", three}}, false},
      {Json{{"done", "true"}, {"totalSize", 3}, {"records", three}}, false},
      {Json{{"done", false}, {"totalSize", 3}, {"records", three}}, false},
      {Json{{"done", true}, {"totalSize", 3.0}, {"records", three}}, false},
      {Json{{"done", true}, {"totalSize", -1}, {"records", Json::array()}}, false},
      {Json{{"done", true}, {"totalSize", "3"}, {"records", three}}, false},
  };
  for (const Case& c : cases) {
    FlagProbe probe;
    // The query text is passed through unchanged as the SOQL to run.
    const auto records = list_revenue_cloud_records(
        canned_cli(testing::success_envelope(c.result)).context, "dev", "SELECT Id FROM X", probe);
    if (c.complete) {
      EXPECT_TRUE(records) << c.result.dump() << ": " << text_of(records);
    } else {
      EXPECT_EQ(text_of(records),
                "Salesforce CLI Revenue Cloud record listing command returned an invalid response: "
                "result is a truncated listing (done is false or totalSize does not match the "
                "returned records). Verify the selected Salesforce org is authenticated and retry "
                "component loading.")
          << c.result.dump();
    }
  }
}

TEST(RecordListings, GeneralListingKeepsRecordsAsWritten) {
  // Raw text is used so the key order inside each record is exactly as written.
  const auto cli = canned_cli(R"({"status":0,"result":{"totalSize":2,"done":true,)"
                              R"("records":[{"Name":"B","Id":"1"},{"Id":"2","Name":"A"}]}})");
  FlagProbe probe;
  const auto records =
      list_revenue_cloud_records(cli.context, "dev", "SELECT Name, Id FROM X", probe);
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 2U);
  // Records come back as written: ordered_json keeps "Id" before "Name" in the second record, as
  // in the answer.
  EXPECT_EQ((*records)[1].dump(), R"({"Id":"2","Name":"A"})");
  EXPECT_EQ(cli.runner->runs().at(0).command,
            (std::vector<std::string>{"/opt/sf/bin/sf", "data", "query", "--query",
                                      "SELECT Name, Id FROM X", "--target-org", "dev", "--json"}));

  // A record that is a number fails; the record-listing detail does not name an index.
  const auto number = list_revenue_cloud_records(
      canned_cli(records_envelope(Json::array({1}))).context, "dev", "q", probe);
  EXPECT_THAT(text_of(number), ::testing::HasSubstr(": result.records[] is not an object. "));
  const auto missing = list_revenue_cloud_records(
      canned_cli(testing::success_envelope(Json::array())).context, "dev", "q", probe);
  EXPECT_THAT(text_of(missing),
              ::testing::HasSubstr(": result.records is missing or is not an array. "));
  // An empty alias throws logic_error, even though the query itself is valid.
  EXPECT_THROW((void)list_revenue_cloud_records(cli.context, "", "q", probe), std::logic_error);
}

TEST(RecordListings, BundlesAndConstraintModels) {
  FlagProbe probe;
  // Bundle products need only Name, which becomes both name and label, untrimmed and Own; Id is
  // not required, as the "Alpha" record shows.
  const auto bundles = list_bundle_products(
      canned_cli(records_envelope(Json::array(
                     {Json{{"Id", "01t"}, {"Name", " Solar Kit"}}, Json{{"Name", "Alpha"}}})))
          .context,
      "dev", probe);
  ASSERT_TRUE(bundles) << text_of(bundles);
  EXPECT_EQ(*bundles, (std::vector<ListedComponent>{{" Solar Kit", " Solar Kit", Own},
                                                    {"Alpha", "Alpha", Own}}));
  // A non-object record reports the Name detail, since Name is what is read from each record.
  EXPECT_THAT(text_of(list_bundle_products(canned_cli(records_envelope(Json::array({5}))).context,
                                           "dev", probe)),
              ::testing::HasSubstr(": result.records[].Name must be non-empty text. "));

  // Constraint models take ApiName as the name and Name as the label only when it is non-blank
  // text, so B (blank) and D (a number) fall back to their ApiName. C is dropped because
  // ExpressionSetDefinition.NamespacePrefix is "ns"; a blank or non-text prefix counts as own.
  const auto models = list_constraint_models(
      canned_cli(
          records_envelope(Json::array(
              {Json{{"ApiName", "A"}, {"Name", "Model A"}, {"ExpressionSetDefinition", nullptr}},
               Json{{"ApiName", "B"},
                    {"Name", " "},
                    {"ExpressionSetDefinition", {{"NamespacePrefix", " "}}}},
               Json{{"ApiName", "C"}, {"ExpressionSetDefinition", {{"NamespacePrefix", "ns"}}}},
               Json{{"ApiName", "D"},
                    {"Name", 4},
                    {"ExpressionSetDefinition", {{"NamespacePrefix", 1}}}}})))
          .context,
      "dev", probe);
  ASSERT_TRUE(models) << text_of(models);
  EXPECT_EQ(*models, (std::vector<ListedComponent>{
                         {"A", "Model A", Own}, {"B", "B", Own}, {"D", "D", Own}}));
  // A record with no ApiName fails the whole listing, with the component-loading hint.
  EXPECT_EQ(
      text_of(list_constraint_models(
          canned_cli(records_envelope(Json::array({Json{{"Name", "x"}}}))).context, "dev", probe)),
      "Salesforce CLI Revenue Cloud record listing command returned an invalid response: "
      "result.records[].ApiName must be non-empty text. Verify the selected Salesforce org is "
      "authenticated and retry component loading.");
}

TEST(ApiIdentifier, AsciiLetterThenLettersDigitsUnderscores) {
  // One ASCII letter first, then only ASCII letters, digits and underscores.
  for (const std::string_view valid : {"Account", "My_Object__c", "a1"}) {
    EXPECT_TRUE(is_valid_api_identifier(valid)) << valid;
  }
  for (const std::string_view invalid :
       {"", "1Account", "_Account", "Acc.ount", "My Object", "Caf\u00E9", "A'"}) {
    EXPECT_FALSE(is_valid_api_identifier(invalid)) << invalid;
  }
}

} // namespace
} // namespace quillmark::cli::catalogs
