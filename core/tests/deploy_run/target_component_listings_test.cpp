// Which listings the target is asked for, once each, and which documents a failed listing marks.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deploy_run/target_component_listings.h"
#include "run_test_support.h"

namespace quillmark::deploy_run {
namespace {

using documents::PermissionReferenceKind;
using Kind = PermissionReferenceKind;

// Checks list_target_object_fields, which reads the permission references each document holds and
// asks the target for the listings they need. It makes one field listing for all referenced
// objects and one component listing per referenced kind. ListingPorts fills the object field and
// metadata lister ports with fakes that record each call and can refuse, answer with cancellation,
// or flip the probe. That lets the tests check the call order, the failures recorded per document,
// and that only cancellation ends the call with an error.
struct ListingPorts {
  std::vector<std::string> calls;
  // Names a port to refuse: "fields" for the field lister, otherwise a type name for the metadata
  // lister.
  std::set<std::string> failing;
  std::set<std::string> cancelling;
  // When set, every metadata listing cancels this probe, so any check after the first listing
  // finds the run cancelled.
  testing::SettableProbe* cancel_after_first = nullptr;

  app_ports::AppPorts app_ports() {
    app_ports::AppPorts ports = app_ports::unfilled_app_ports();
    ports.object_field_lister = [this](std::string_view org, const std::set<std::string>& objects,
                                       const concurrency::CancellationProbe&)
        -> std::expected<cli::ObjectFieldListing, app_ports::WorkflowError> {
      // The field listing is recorded with the org and the objects in set order.
      std::string call = "fields " + std::string(org) + ":";
      for (const std::string& object : objects) {
        call += " " + object;
      }
      calls.push_back(call);
      if (failing.contains("fields")) {
        return std::unexpected(app_ports::new_workflow_error(
            app_ports::WorkflowErrorKind::Operation, "describe refused"));
      }
      // Answers with the objects that were asked for and one field, Account.Rating__c.
      return cli::ObjectFieldListing{objects, {{"Account", "Rating__c"}}};
    };
    ports.metadata_lister = [this](std::string_view org, std::string_view type,
                                   const concurrency::CancellationProbe&)
        -> std::expected<app_ports::ListedComponents, app_ports::WorkflowError> {
      calls.push_back("list " + std::string(type) + " " + std::string(org));
      if (cancel_after_first != nullptr) {
        cancel_after_first->cancelled = true;
      }
      if (cancelling.contains(std::string(type))) {
        return std::unexpected(app_ports::cancelled_error());
      }
      if (failing.contains(std::string(type))) {
        return std::unexpected(
            app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation, "list refused"));
      }
      // Both entries share one api name, so the names collapse to a single entry in the result.
      return app_ports::ListedComponents{{.api_name = "Listed", .label = "Listed"},
                                         {.api_name = "Listed", .label = "Again"}};
    };
    return ports;
  }
};

const metadata_types::ComponentKey kAdmin{metadata_types::MetadataType::ApexClass, "Admin"};
const metadata_types::ComponentKey kSales{metadata_types::MetadataType::ApexClass, "Sales"};

TEST(TargetComponentListings, ListsEachReferencedObjectSetAndKindOnceInKindOrder) {
  testing::SessionFixture fixture(testing::org_contents({}));
  ListingPorts ports;
  // Field references name objects by the part before the dot, so NoDot names none. The custom
  // setting S__c is listed as an object too, and Home is a tab.
  const DocumentReferences references = {
      {kAdmin, {{Kind::Field, {"Account.Rating__c", "NoDot"}}, {Kind::Tab, {"Home"}}}},
      {kSales,
       {{Kind::Field, {"Case.Origin"}},
        {Kind::ApexClass, {"Foo"}},
        {Kind::CustomSetting, {"S__c"}}}},
  };
  const testing::SettableProbe probe;
  const auto listings =
      list_target_object_fields(ports.app_ports(), *fixture.session, "tgt", references, probe);
  ASSERT_TRUE(listings);
  // The expected calls are one field listing for the username with Account, Case and S__c, then
  // ApexClass and CustomTab listings for the alias, each made once, in kind order.
  EXPECT_EQ(ports.calls, (std::vector<std::string>{
                             "fields target@example.com: Account Case S__c",
                             "list ApexClass tgt",
                             "list CustomTab tgt",
                         }));
  // Object fields are present because the field listing succeeded. The class names collapse to
  // Listed.
  ASSERT_TRUE(listings->object_fields);
  EXPECT_EQ(listings->component_names.at(Kind::ApexClass), std::set<std::string>{"Listed"});
  EXPECT_TRUE(listings->failures.empty());
}

TEST(TargetComponentListings, AFailedListingMarksTheDocumentsThatNeedItTheLastFailureWinning) {
  testing::SessionFixture fixture(testing::org_contents({}));
  ListingPorts ports;
  // The Object reference needs the field listing, which fails here along with the Flow and Layout
  // listings.
  ports.failing = {"fields", "Flow", "Layout"};
  const DocumentReferences references = {
      {kAdmin, {{Kind::Object, {"Account"}}, {Kind::Flow, {"F"}}}},
      {kSales, {{Kind::Layout, {"L"}}, {Kind::ApexPage, {"P"}}}},
      {{metadata_types::MetadataType::ApexClass, "Clean"}, {{Kind::ApexPage, {"P"}}}},
  };
  const testing::SettableProbe probe;
  const auto listings =
      list_target_object_fields(ports.app_ports(), *fixture.session, "tgt", references, probe);
  ASSERT_TRUE(listings);
  EXPECT_FALSE(listings->object_fields);
  // kAdmin loses both its field listing and its Flow listing, and the Flow message, written later,
  // replaces the field one. The Clean document needs only ApexPage, which lists fine, so it gets
  // no entry.
  EXPECT_EQ(listings->failures,
            (std::map<metadata_types::ComponentKey, std::string>{
                {kAdmin, "The target org's Flow components could not be listed: list refused"},
                {kSales, "The target org's Layout components could not be listed: list refused"},
            }));
  // A failed kind is absent from component_names rather than present and empty.
  EXPECT_FALSE(listings->component_names.contains(Kind::Layout));
  EXPECT_TRUE(listings->component_names.contains(Kind::ApexPage));
}

TEST(TargetComponentListings, OnlyCancellationEndsTheCall) {
  testing::SessionFixture fixture(testing::org_contents({}));
  const DocumentReferences references = {{kAdmin, {{Kind::ApexClass, {"A"}}, {Kind::Flow, {"F"}}}}};
  {
    ListingPorts ports;
    // A port answering with cancellation ends the whole call with the Cancelled kind.
    ports.cancelling = {"ApexClass"};
    const testing::SettableProbe probe;
    const auto listings =
        list_target_object_fields(ports.app_ports(), *fixture.session, "tgt", references, probe);
    ASSERT_FALSE(listings);
    EXPECT_EQ(listings.error().kind, app_ports::WorkflowErrorKind::Cancelled);
  }
  {
    ListingPorts ports;
    testing::SettableProbe probe;
    // The first listing, ApexClass, cancels the probe, so Flow is never asked for.
    ports.cancel_after_first = &probe;
    const auto listings =
        list_target_object_fields(ports.app_ports(), *fixture.session, "tgt", references, probe);
    ASSERT_FALSE(listings);
    EXPECT_EQ(listings.error(), app_ports::cancelled_error());
    EXPECT_EQ(ports.calls.size(), 1U);
  }
  {
    ListingPorts ports;
    const testing::SettableProbe probe;
    // With no references there are no calls and the result is empty.
    EXPECT_EQ(list_target_object_fields(ports.app_ports(), *fixture.session, "tgt", {}, probe),
              TargetComponentListings{});
    EXPECT_TRUE(ports.calls.empty());
  }
}

} // namespace
} // namespace quillmark::deploy_run
