// The compare run's request checks and its choice of API version.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/compare_run_checks.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::app {
namespace {

using metadata_types::MetadataType;

// Tests the two checks a compare run makes on its request before any port is called:
// choose_compare_api_version, which turns the two orgs' optional instance versions into the
// version the run uses, and check_org_compare_request, which returns the first validation refusal
// or nothing. Both are table-driven, each row traced under SCOPED_TRACE.
TEST(CompareApiVersion, TakesTheLowerUsableVersionOfTheTwoOrgs) {
  struct Case {
    std::optional<std::string> source;
    std::optional<std::string> target;
    std::string expected;
  };
  // Parts compare as numbers, so 62.9 is below 62.10, and the result is written in normal form
  // ("061" gives 61.0, "62.05" gives 62.5). A side that does not parse (a letter, surrounding
  // white space, a trailing dot, three parts, an empty string, or a major part past 4294967295) is
  // ignored and the other side wins; with neither usable, 65.0 is chosen.
  const Case cases[] = {
      {"61.0", "60.0", "60.0"},         {"60.0", "61.0", "60.0"},
      {"62.10", "62.9", "62.9"},        {"061", std::nullopt, "61.0"},
      {"62", "62.0", "62.0"},           {"62.05", std::nullopt, "62.5"},
      {"6a.0", "63.0", "63.0"},         {" 60.0", "63.0", "63.0"},
      {"60.0 ", std::nullopt, "65.0"},  {"60.", "", "65.0"},
      {"4294967296.0", "64.0", "64.0"}, {"4294967295.1", std::nullopt, "4294967295.1"},
      {"1.2.3", std::nullopt, "65.0"},  {std::nullopt, std::nullopt, "65.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source.value_or("(none)") + " / " + c.target.value_or("(none)"));
    EXPECT_EQ(choose_compare_api_version(c.source, c.target), c.expected);
  }
}

TEST(CompareRequestChecks, RefuseInTheOrderTheUserMeetsThem) {
  const auto org = [](std::string alias) {
    domain::AuthorizedOrg named;
    named.alias = std::move(alias);
    return named;
  };
  // Product2 is the record type whose selection draws the Revenue Cloud refusal below.
  const MetadataType record_type = *metadata_types::metadata_type_from_name("Product2");
  struct Case {
    std::string name;
    std::string source;
    std::string target;
    domain::SelectionMap selection;
    std::optional<std::string> refusal;
  };
  // Refusals follow this order: blank source, blank target, no selected component, a blank name, a
  // record type. Blank means white space only, including U+00A0; a map whose sets are all empty
  // counts as no selection.
  const Case cases[] = {
      {"blank source first", " \t", "", {}, "Select a source org or git repository."},
      {"blank target", "src", "\u00a0", {}, "Select a target org or git repository."},
      {"no type", "src", "tgt", {}, "Select at least one component."},
      {"only empty sets",
       "src",
       "tgt",
       {{MetadataType::ApexClass, {}}, {MetadataType::Flow, {}}},
       "Select at least one component."},
      {"a blank name under any type",
       "src",
       "tgt",
       {{MetadataType::ApexClass, {"Billing", " "}}},
       "Selected source object API names must not be blank."},
      {"a Revenue Cloud record type",
       "src",
       "tgt",
       {{record_type, {"Widget"}}},
       "Revenue Cloud records are not retrieved as metadata."},
      {"an alias with a leading blank is not blank",
       " src",
       "tgt",
       {{MetadataType::CustomField, {"Account"}}},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto refusal = check_org_compare_request(org(c.source), org(c.target), c.selection);
    // A case without an expected refusal must pass the check.
    if (!c.refusal) {
      EXPECT_FALSE(refusal);
      continue;
    }
    ASSERT_TRUE(refusal);
    EXPECT_EQ(*refusal,
              app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Validation, *c.refusal));
  }
}

} // namespace
} // namespace quillmark::app
