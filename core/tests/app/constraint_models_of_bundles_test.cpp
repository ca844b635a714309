// The constraint models of selected product bundles joining the selection.
#include <gtest/gtest.h>

#include "../comparison/session_test_support.h"
#include "app/constraint_models_of_bundles.h"

namespace quillmark::app {
namespace {

using comparison::testing::SettableProbe;
using metadata_types::MetadataType;

struct Call {
  std::string org;
  std::set<std::string> bundles;
};

struct Fixture {
  // Starts with two bundles and the model Chosen already selected, so a returned Chosen shows
  // whether duplicates are avoided.
  domain::SelectionMap selection = {{MetadataType::ProductBundle, {"Laptop", "Phone"}},
                                    {MetadataType::ConstraintModel, {"Chosen"}}};
  domain::DependencyWarnings warnings;
  SettableProbe probe;
  std::vector<Call> calls;

  BundleRelationReader
  answering(std::expected<std::set<std::string>, app_ports::WorkflowError> answer) {
    // Captures this, so the reader must not outlive its fixture; the answer is copied into the
    // lambda.
    return [this, answer](
               std::string_view org, const std::set<std::string>& bundles,
               app_ports::Probe) -> std::expected<std::set<std::string>, app_ports::WorkflowError> {
      calls.push_back({std::string(org), bundles});
      return answer;
    };
  }

  std::expected<void, app_ports::WorkflowError> run(const BundleRelationReader& reader,
                                                    std::string_view api_version = "67.0") {
    return add_constraint_models_of_bundles(reader, selection, "admin@prod.example", "prod",
                                            api_version, warnings, probe);
  }
};

TEST(ConstraintModelsOfBundles, TaggingModelsJoinTheSelectionOnce) {
  Fixture f;
  // The reader returns Chosen and Tagging. The model set ends as their union, each once, after a
  // single call made with the username and both bundle names.
  ASSERT_TRUE(f.run(f.answering(std::set<std::string>{"Chosen", "Tagging"})));
  EXPECT_EQ(f.selection.at(MetadataType::ConstraintModel),
            (std::set<std::string>{"Chosen", "Tagging"}));
  ASSERT_EQ(f.calls.size(), 1u);
  EXPECT_EQ(f.calls[0].org, "admin@prod.example");
  EXPECT_EQ(f.calls[0].bundles, (std::set<std::string>{"Laptop", "Phone"}));
  EXPECT_TRUE(f.warnings.empty());

  // Without any ConstraintModel entry, the run creates one holding the returned models.
  Fixture without_models;
  without_models.selection.erase(MetadataType::ConstraintModel);
  ASSERT_TRUE(without_models.run(without_models.answering(std::set<std::string>{"Tagging"})));
  EXPECT_EQ(without_models.selection.at(MetadataType::ConstraintModel),
            std::set<std::string>{"Tagging"});
}

TEST(ConstraintModelsOfBundles, NothingIsAskedWithoutBundlesOrBelowVersion67) {
  Fixture old_version;
  // At API 66.0, or with an empty bundle set, the reader is never called, and the selection and
  // warnings stay as they were.
  ASSERT_TRUE(old_version.run(old_version.answering(std::set<std::string>{"Tagging"}), "66.0"));
  Fixture no_bundles;
  no_bundles.selection[MetadataType::ProductBundle].clear();
  ASSERT_TRUE(no_bundles.run(no_bundles.answering(std::set<std::string>{"Tagging"})));
  for (const Fixture* f : {&old_version, &no_bundles}) {
    EXPECT_TRUE(f->calls.empty());
    EXPECT_TRUE(f->warnings.empty());
    EXPECT_EQ(f->selection.at(MetadataType::ConstraintModel), std::set<std::string>{"Chosen"});
  }
}

TEST(ConstraintModelsOfBundles, ListingFailuresBecomeOneWarning) {
  struct Case {
    app_ports::WorkflowError failure;
    std::string warning;
  };
  // Each failure other than cancellation becomes one warning that names the org label prod and the
  // first of the error's messages, or the port's unavailable text. An empty message leaves only
  // the prefix, ending in a space. The run still succeeds and the selection is unchanged.
  const std::vector<Case> cases = {
      {app_ports::unavailable_port_error(app_ports::PortId::BundleRelationReader),
       "Constraint models tagging the selected product bundles could not be listed in prod: " +
           std::string(
               app_ports::describe_port(app_ports::PortId::BundleRelationReader).unavailable_text)},
      {app_ports::WorkflowError{
           {"first", "second"}, std::nullopt, app_ports::WorkflowErrorKind::Operation},
       "Constraint models tagging the selected product bundles could not be listed in prod: first"},
      {app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Validation, ""),
       "Constraint models tagging the selected product bundles could not be listed in prod: "},
  };
  for (const Case& c : cases) {
    Fixture f;
    ASSERT_TRUE(f.run(f.answering(std::unexpected(c.failure))));
    EXPECT_EQ(f.warnings, domain::DependencyWarnings{c.warning});
    EXPECT_EQ(f.selection.at(MetadataType::ConstraintModel), std::set<std::string>{"Chosen"});
  }
}

TEST(ConstraintModelsOfBundles, CancellationEndsTheComparison) {
  Fixture during;
  // A cancelled listing is returned as the error and leaves no warning.
  const auto cancelled_listing =
      during.run(during.answering(std::unexpected(app_ports::cancelled_error())));
  ASSERT_FALSE(cancelled_listing);
  EXPECT_EQ(cancelled_listing.error(), app_ports::cancelled_error());
  EXPECT_TRUE(during.warnings.empty());

  Fixture before;
  // A probe cancelled beforehand stops the run before the reader is called.
  before.probe.cancelled = true;
  const auto cancelled_first = before.run(before.answering(std::set<std::string>{"Tagging"}));
  ASSERT_FALSE(cancelled_first);
  EXPECT_EQ(cancelled_first.error(), app_ports::cancelled_error());
  EXPECT_TRUE(before.calls.empty());
}

} // namespace
} // namespace quillmark::app
