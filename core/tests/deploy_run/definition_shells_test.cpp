// Definition shells and release-gated tags before the package.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "deploy_run/definition_shells.h"
#include "run_test_support.h"

namespace quillmark::deploy_run {
namespace {

using namespace testing;

// The namespace attribute both helpers put on their root, so the built documents compare character
// for character with the step's output.
constexpr std::string_view kShellNs = R"( xmlns="http://soap.sforce.com/2006/04/metadata")";

// Builds a definition with a label, the release-gated usageSubtype when gated is set, and one
// Draft versions element per name; shell_definition({}) is what a fully stripped definition should
// read as.
std::string shell_definition(const std::vector<std::string>& versions, bool gated = false) {
  std::string text =
      "<ExpressionSetDefinition" + std::string(kShellNs) + ">\n    <label>L</label>\n";
  if (gated) {
    text += "    <usageSubtype>RevenueCloud</usageSubtype>\n";
  }
  for (const std::string& name : versions) {
    text += "    <versions><fullName>" + name + "</fullName><status>Draft</status></versions>\n";
  }
  return text + "</ExpressionSetDefinition>\n";
}

// Builds an added version row whose document names its parent definition.
domain::ComparisonRow shell_version_row(std::string name, std::string_view definition) {
  return row(type_named("ExpressionSetDefinitionVersion"), std::move(name), domain::ChangeKind::ADD,
             "<ExpressionSetDefinitionVersion" + std::string(kShellNs) +
                 "><expressionSetDefinition>" + std::string(definition) +
                 "</expressionSetDefinition></ExpressionSetDefinitionVersion>");
}

// Returns the text unchanged, so the notes compare exactly.
const TextSanitizer kSameText = [](std::string_view text) { return std::string(text); };

// P is added, gated and has version rows in the batch; Q is an update; R is added but none of its
// versions is in the batch.
TEST(DefinitionShells, AnAddedDefinitionTravelsWithoutNestedVersions) {
  std::vector<domain::ComparisonRow> batch{
      row(type_named("ExpressionSetDefinition"), "P", domain::ChangeKind::ADD,
          shell_definition({"P_V1", "P_V2", "P_V3"}, true)),
      row(type_named("ExpressionSetDefinition"), "Q", domain::ChangeKind::UPDATE,
          shell_definition({"Q_V1"})),
      row(type_named("ExpressionSetDefinition"), "R", domain::ChangeKind::ADD,
          shell_definition({"R_V1"})),
      shell_version_row("P_V1", "P"),
      shell_version_row("P_V2", "P"),
      shell_version_row("Q_V1", "Q")};
  comparison::ComparisonContents contents = org_contents({});
  contents.api_version = "67.0";
  const DefinitionShellResult result =
      strip_nested_versions_and_release_tags(kSameText, contents, batch);
  // P loses all three nested versions and its usageSubtype, because API 67.0 is below 68.0.
  EXPECT_EQ(batch[0].snapshot.metadata, shell_definition({}));
  EXPECT_EQ(result.notes.at(batch[0].key()),
            "Sent as a shell without its 3 nested version(s); version rows in this package: P_V1, "
            "P_V2; 1 nested version(s) not in this package: P_V3. usageSubtype RevenueCloud left "
            "out: the comparison's API version 67.0 is below 68.0, the lowest measured to accept "
            "it.");
  // Only P changes: Q and R keep their versions and get no note.
  EXPECT_EQ(batch[1].snapshot.metadata, shell_definition({"Q_V1"}));
  EXPECT_EQ(batch[2].snapshot.metadata, shell_definition({"R_V1"}));
  EXPECT_EQ(result.notes.size(), 1u);
}

TEST(DefinitionShells, GatedTagsStayFromVersion68AndTowardGit) {
  struct Case {
    std::string api_version;
    bool git;
    bool stripped;
  };
  // "67.0" strips the tag and "68.0" keeps it; "v67" keeps it too, as does a git target even at
  // 66.0.
  const Case cases[] = {
      {"67.0", false, true}, {"68.0", false, false}, {"v67", false, false}, {"66.0", true, false}};
  for (const Case& c : cases) {
    std::vector<domain::ComparisonRow> batch{row(type_named("ExpressionSetDefinition"), "P",
                                                 domain::ChangeKind::UPDATE,
                                                 shell_definition({}, true))};
    comparison::ComparisonContents contents = org_contents({});
    contents.api_version = c.api_version;
    if (c.git) {
      contents.target_side = domain::GitEndpoint{};
    }
    const DefinitionShellResult result =
        strip_nested_versions_and_release_tags(kSameText, contents, batch);
    EXPECT_EQ(batch[0].snapshot.metadata == shell_definition({}), c.stripped) << c.api_version;
    EXPECT_EQ(result.notes.size(), c.stripped ? 1u : 0u) << c.api_version;
  }
}

// The definition document breaks off inside versions, so it cannot be read.
TEST(DefinitionShells, UnreadableDocumentsLeaveThePackage) {
  std::vector<domain::ComparisonRow> batch{
      row(type_named("ExpressionSetDefinition"), "P", domain::ChangeKind::ADD,
          "<ExpressionSetDefinition" + std::string(kShellNs) + "><versions>"),
      shell_version_row("P_V1", "P")};
  const DefinitionShellResult result =
      strip_nested_versions_and_release_tags(kSameText, org_contents({}), batch);
  ASSERT_EQ(result.failure_rows.size(), 1u);
  EXPECT_TRUE(result.failure_rows[0].message.starts_with(
      "The Expression Set Definition document of P could not be read: "))
      << result.failure_rows[0].message;
  // The unreadable definition leaves the batch as a failure row, while its version row stays.
  ASSERT_EQ(batch.size(), 1u);
  EXPECT_EQ(batch[0].name(), "P_V1");
}

TEST(DefinitionShells, NameListsAreCapped) {
  std::vector<std::string> names;
  for (int i = 0; i < 11; ++i) {
    names.push_back(fmt::format("V{}", i));
  }
  // Eleven names: the first ten are shown and the rest only counted.
  EXPECT_EQ(join_capped_names(names), "V0, V1, V2, V3, V4, V5, V6, V7, V8, V9, ... and 1 more");
  EXPECT_EQ(join_capped_names({"A"}), "A");
}

} // namespace
} // namespace quillmark::deploy_run
