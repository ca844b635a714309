// Which rows a comparison keeps, the notes of pulled-in rows and the pruned dependency maps.
#include <gtest/gtest.h>

#include "comparison/comparison_scope.h"
#include "session_test_support.h"

namespace quillmark::comparison {
namespace {

using domain::ChangeKind;
using domain::ComparisonRow;
using domain::DependencyGraph;
using domain::ReferenceOrigins;
using domain::UnresolvedDependencies;
using metadata_types::ComponentKey;
using metadata_types::MetadataType;
using testing::key;
using testing::row;

const ComponentKey kClassA = key(MetadataType::ApexClass, "A");
const ComponentKey kClassB = key(MetadataType::ApexClass, "B");
const ComponentKey kClassC = key(MetadataType::ApexClass, "C");
const ComponentKey kClassD = key(MetadataType::ApexClass, "D");
const ComponentKey kFlowX = key(MetadataType::Flow, "X");

// Holds what the checks look at after resolution: each kept row's name with its required_by note,
// plus the pruned graph and the pruned unresolved map.
struct Outcome {
  std::vector<std::pair<std::string, std::optional<std::string>>> kept;
  DependencyGraph graph;
  UnresolvedDependencies unresolved;
};

// resolve_comparison_scope edits rows, graph and unresolved in place, so the helper takes them by
// value and then reads back what survived.
Outcome resolve(std::vector<ComparisonRow> rows, const domain::SelectionMap& selection,
                DependencyGraph graph = {}, const ReferenceOrigins& origins = {},
                UnresolvedDependencies unresolved = {}) {
  resolve_comparison_scope(rows, selection, graph, unresolved, origins);
  Outcome outcome{{}, std::move(graph), std::move(unresolved)};
  for (const ComparisonRow& kept : rows) {
    outcome.kept.emplace_back(kept.name(), kept.required_by);
  }
  return outcome;
}

using Kept = std::vector<std::pair<std::string, std::optional<std::string>>>;

// A is selected and requires C, while D requires B but nothing selects D, so D and B drop out; C
// keeps its place ahead of A, and its stale note is replaced by "A".
TEST(ComparisonScope, KeepsSelectedRowsAndWhatTheyRequireInRowOrder) {
  // B and C are only there because the dependency expansion retrieved them.
  std::vector<ComparisonRow> rows = {
      row(MetadataType::ApexClass, "D"), row(MetadataType::ApexClass, "C"),
      row(MetadataType::ApexClass, "A"), row(MetadataType::ApexClass, "B")};
  rows[1].required_by = "stale note";
  const domain::SelectionMap selection = {{MetadataType::ApexClass, {"A"}}};
  const Outcome outcome = resolve(rows, selection, {{kClassA, {kClassC}}, {kClassD, {kClassB}}}, {},
                                  {{kClassD, {{"ApexClass Gone", "missing"}}}, {kClassA, {}}});
  EXPECT_EQ(outcome.kept, (Kept{{"C", "A"}, {"A", std::nullopt}}));
  EXPECT_EQ(outcome.graph, (DependencyGraph{{kClassA, {kClassC}}}));
  // A's entry stays even though its list is empty, while D's entry goes with D.
  EXPECT_EQ(outcome.unresolved.size(), 1u);
  EXPECT_TRUE(outcome.unresolved.contains(kClassA));
}

// Fields are matched by the object before the dot and layout elements by the layout before "::";
// Invoice__c2 and Account-Sales2 merely start with a selected name and are left out.
TEST(ComparisonScope, SelectionNamesOfFieldsAndLayoutElements) {
  const std::vector<ComparisonRow> rows = {
      row(MetadataType::CustomField, "Invoice__c.Total__c"),
      row(MetadataType::CustomField, "Invoice__c2.Total__c"),
      row(MetadataType::CustomField, "Account.Rating__c"),
      row(MetadataType::Layout, "Account-Sales"),
      row(MetadataType::Layout, "Account-Sales::field:Name"),
      row(MetadataType::Layout, "Account-Sales2::field:Name"),
      row(MetadataType::Layout, "Account-Service::relatedList:Contacts"),
  };
  const domain::SelectionMap selection = {{MetadataType::CustomField, {"Invoice__c"}},
                                          {MetadataType::Layout, {"Account-Sales"}}};
  EXPECT_EQ(resolve(rows, selection).kept, (Kept{{"Invoice__c.Total__c", std::nullopt},
                                                 {"Account-Sales", std::nullopt},
                                                 {"Account-Sales::field:Name", std::nullopt}}));
}

// C is reached from both selected rows, and its note names only one of them.
TEST(ComparisonScope, FirstRequirementReachedNamesTheOrigin) {
  const std::vector<ComparisonRow> rows = {row(MetadataType::ApexClass, "B"),
                                           row(MetadataType::ApexClass, "A"),
                                           row(MetadataType::ApexClass, "C")};
  const domain::SelectionMap selection = {{MetadataType::ApexClass, {"A", "B"}}};
  // B is seeded first (row order), so its requirement on C wins over A's.
  EXPECT_EQ(resolve(rows, selection, {{kClassA, {kClassC}}, {kClassB, {kClassC}}}).kept,
            (Kept{{"B", std::nullopt}, {"A", std::nullopt}, {"C", "B"}}));
}

// X has no row, yet the chain A to X to C still brings in C, and C's note names X, the link just
// before it, rather than the selected A.
TEST(ComparisonScope, ChainsPassThroughComponentsWithoutRows) {
  const std::vector<ComparisonRow> rows = {row(MetadataType::ApexClass, "A"),
                                           row(MetadataType::ApexClass, "C")};
  const domain::SelectionMap selection = {{MetadataType::ApexClass, {"A"}}};
  const Outcome outcome = resolve(rows, selection, {{kClassA, {kFlowX}}, {kFlowX, {kClassC}}});
  EXPECT_EQ(outcome.kept, (Kept{{"A", std::nullopt}, {"C", "X"}}));
  // The edge into and out of the rowless X both stay in the graph.
  EXPECT_EQ(outcome.graph, (DependencyGraph{{kClassA, {kFlowX}}, {kFlowX, {kClassC}}}));
}

// The origins map holds referenced component to referrer: C joins because its referrer A was kept,
// while B and D are never pulled in through C.
TEST(ComparisonScope, ReferencedComponentsJoinOneLevelWithoutBeingFollowed) {
  const std::vector<ComparisonRow> rows = {
      row(MetadataType::ApexClass, "A"), row(MetadataType::ApexClass, "B"),
      row(MetadataType::ApexClass, "C"), row(MetadataType::ApexClass, "D")};
  const domain::SelectionMap selection = {{MetadataType::ApexClass, {"A"}}};
  // C is referenced by A; C requires D and references B, neither of which follows from it.
  const Outcome outcome = resolve(rows, selection, {{kClassC, {kClassD}}},
                                  {{kClassC, kClassA}, {kClassB, kClassC}, {kClassA, kClassD}});
  EXPECT_EQ(outcome.kept, (Kept{{"A", std::nullopt}, {"C", "A"}}));
  // C's graph entry remains but is emptied, because D, the one thing it requires, was never
  // reached.
  EXPECT_EQ(outcome.graph, (DependencyGraph{{kClassC, {}}}));
}

// Order__c is an UPDATE rather than an ADD, so it stays out even though its fields are selected,
// whereas the added Invoice__c joins through its fields.
TEST(ComparisonScope, NewObjectsComeWithTheirKeptFields) {
  const ComponentKey first = key(MetadataType::CustomField, "Invoice__c.Amount__c");
  const ComponentKey second = key(MetadataType::CustomField, "Invoice__c.Total__c");
  const ComponentKey object = key(MetadataType::CustomObject, "Invoice__c");
  const std::vector<ComparisonRow> rows = {
      row(MetadataType::CustomField, "Invoice__c.Total__c"),
      row(MetadataType::CustomField, "Invoice__c.Amount__c"),
      row(MetadataType::CustomField, "Order__c.Total__c"),
      row(MetadataType::CustomObject, "Invoice__c", ChangeKind::ADD),
      row(MetadataType::CustomObject, "Order__c", ChangeKind::UPDATE),
      row(MetadataType::ApexClass, "A"),
  };
  const domain::SelectionMap selection = {{MetadataType::CustomField, {"Invoice__c", "Order__c"}}};
  // The new object's own requirement is followed once it has joined.
  const Outcome outcome = resolve(rows, selection, {{object, {kClassA}}});
  EXPECT_EQ(outcome.kept, (Kept{{"Invoice__c.Total__c", std::nullopt},
                                {"Invoice__c.Amount__c", std::nullopt},
                                {"Order__c.Total__c", std::nullopt},
                                {"Invoice__c", "Invoice__c.Amount__c"},
                                {"A", "Invoice__c"}}));
  EXPECT_EQ(outcome.graph,
            (DependencyGraph{{first, {object}}, {second, {object}}, {object, {kClassA}}}));
  // Edges from fields to their object are added only for an object that joined, so the Order__c
  // field gets none.
  EXPECT_FALSE(outcome.graph.contains(key(MetadataType::CustomField, "Order__c.Total__c")));
}

TEST(ComparisonScope, ReferencesOfANewObjectJoinOnTheRepeatWithoutBeingFollowed) {
  // The object is reached only by the pass that adds new objects, so only the repeat of the
  // one-level origin step can see that it references C; C's own requirement D stays out.
  const ComponentKey object = key(MetadataType::CustomObject, "Invoice__c");
  const std::vector<ComparisonRow> rows = {
      row(MetadataType::CustomField, "Invoice__c.Total__c"),
      row(MetadataType::CustomObject, "Invoice__c", ChangeKind::ADD),
      row(MetadataType::ApexClass, "C"),
      row(MetadataType::ApexClass, "D"),
  };
  const domain::SelectionMap selection = {{MetadataType::CustomField, {"Invoice__c"}}};
  // C is referenced by the object and D is required by C.
  const Outcome outcome = resolve(rows, selection, {{kClassC, {kClassD}}}, {{kClassC, object}});
  EXPECT_EQ(outcome.kept, (Kept{{"Invoice__c.Total__c", std::nullopt},
                                {"Invoice__c", "Invoice__c.Total__c"},
                                {"C", "Invoice__c"}}));
  // The joined object's field gains an edge to it, and C's entry stays with its requirement on D
  // removed.
  EXPECT_EQ(outcome.graph,
            (DependencyGraph{{key(MetadataType::CustomField, "Invoice__c.Total__c"), {object}},
                             {kClassC, {}}}));
}

// A field name is cut at its first dot, a field name without a dot stays whole, and every other
// type keeps its full name, dots included.
TEST(ComparisonScope, SelectionNameOfFieldsIsTheirObject) {
  const auto& field = metadata_types::type_descriptor(MetadataType::CustomField);
  const auto& object = metadata_types::type_descriptor(MetadataType::CustomObject);
  EXPECT_EQ(row_selection_name(field, "Account.Rating__c"), "Account");
  EXPECT_EQ(row_selection_name(field, "Account"), "Account");
  EXPECT_EQ(row_selection_name(object, "a.b"), "a.b");
  EXPECT_EQ(row_selection_name(metadata_types::type_descriptor(testing::generic_type("RecordType")),
                               "Account.Partner"),
            "Account.Partner");
}

// Only dependency values are collected, never the graph's keys, so the unselected A never shows up
// in any case.
TEST(ComparisonScope, UnselectedDependencyKeys) {
  const ComponentKey field = key(MetadataType::CustomField, "Invoice__c.Total__c");
  struct Case {
    std::string name;
    DependencyGraph dependencies;
    domain::SelectionMap selection;
    std::vector<ComponentKey> expected;
  };
  // A field on a __c or __mdt object yields its object under CustomField and under the object's
  // own type, and each of these drops out once it is selected; an undotted field adds nothing, and
  // standard or namespaced objects add only the CustomField key.
  const std::vector<Case> cases = {
      {"field of a custom object",
       {{kClassA, {field}}},
       {},
       {key(MetadataType::CustomField, "Invoice__c"),
        key(MetadataType::CustomObject, "Invoice__c")}},
      {"its fields already selected",
       {{kClassA, {field}}},
       {{MetadataType::CustomField, {"Invoice__c"}}},
       {key(MetadataType::CustomObject, "Invoice__c")}},
      {"fields and object selected",
       {{kClassA, {field}}},
       {{MetadataType::CustomField, {"Invoice__c"}}, {MetadataType::CustomObject, {"Invoice__c"}}},
       {}},
      {"field without an object",
       {{kClassA, {key(MetadataType::CustomField, "Total__c")}}},
       {},
       {}},
      {"standard and packaged objects add only their fields",
       {{kClassA,
         {key(MetadataType::CustomField, "Account.Rating__c"),
          key(MetadataType::CustomField, "ns__Deal__c.Size__c")}}},
       {},
       {key(MetadataType::CustomField, "Account"), key(MetadataType::CustomField, "ns__Deal__c")}},
      {"other kinds by their own key, once, in key order",
       {{kClassB, {kFlowX, kClassC}},
        {kClassA, {kClassC, key(MetadataType::CustomMetadataType, "Rate__mdt")}}},
       {{MetadataType::ApexClass, {"B"}}},
       {key(MetadataType::CustomMetadataType, "Rate__mdt"), kClassC, kFlowX}},
      {"metadata type fields add the type",
       {{kClassA, {key(MetadataType::CustomField, "Rate__mdt.Value__c")}}},
       {},
       {key(MetadataType::CustomField, "Rate__mdt"),
        key(MetadataType::CustomMetadataType, "Rate__mdt")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unselected_dependency_keys(c.dependencies, c.selection), c.expected);
  }
}

} // namespace
} // namespace quillmark::comparison
