// The metadata type on the selection screen, the component listing and the way back.
#include <gtest/gtest.h>

#include "workflow_harness.h"

namespace quillmark::workflow {
namespace {

using metadata_types::MetadataType;
using testing::Harness;
using testing::listed;
using testing::org;
using testing::org_request;
using testing::ScriptedApp;

// Reduces a listing to its api_name values in listing order, so a whole listing can be compared
// with a plain string vector in one EXPECT_EQ.
std::vector<std::string> names(const Components& components) {
  std::vector<std::string> result;
  for (const auto& component : components) {
    result.push_back(component.api_name);
  }
  return result;
}

// A harness on the selection screen with source Dev, whose object catalogue lists `objects`.
struct SelectionScreen : Harness {
  // Loads the single org Dev, installs a hook that records each requested type and returns a copy
  // of `objects` whatever the type, selects Dev as the source and drains. The hook has to be in
  // place before select_source_endpoint, because the drain runs the listing that the selection
  // starts. The first test expects exactly one recorded call after construction.
  explicit SelectionScreen(ScriptedApp::Listed objects) {
    load_orgs({org("Dev")});
    app->on_list_components = [this, objects](const domain::Endpoint&, MetadataType type,
                                              const concurrency::CancellationProbe&) {
      listed_types.push_back(type);
      return objects;
    };
    engine->select_source_endpoint(org_request("Dev"));
    drain();
    // Clears what the setup delivered, so delivery checks in a test see only what that test's own
    // steps delivered.
    deliveries->clear();
  }
  // One entry per call of the listing hook, in call order. Its size counts how many listings were
  // fetched.
  std::vector<MetadataType> listed_types;
};

// The catalogue fetched on source selection shows all three objects. Switching to
// CustomMetadataType returns no operation id, and it narrows the shown listing to Setting__mdt.
// listed_types staying at 1 shows that no second listing was fetched for the new type.
TEST(WorkflowSelectType, SharedObjectCatalogueIsNotListedAgain) {
  SelectionScreen h({listed("Account"), listed("Setting__mdt"), listed("Alert__e")});
  EXPECT_EQ(names(h.selecting().components),
            (std::vector<std::string>{"Account", "Setting__mdt", "Alert__e"}));
  EXPECT_FALSE(h.engine->select_metadata_type(MetadataType::CustomMetadataType, {}));
  EXPECT_EQ(names(h.selecting().components), std::vector<std::string>{"Setting__mdt"});
  EXPECT_EQ(h.listed_types.size(), 1u);
}

// The names ticked while switching away are stored under the type being left, CustomField, which
// is the starting type (see UnselectableTypeIsRefused). For the same ticks, the CustomObject entry
// holds Account and Invoice__c but not Setting__mdt.
TEST(WorkflowSelectType, TickedNamesAreKeptUnderThePreviousType) {
  SelectionScreen h({listed("Account"), listed("Setting__mdt"), listed("Invoice__c")});
  h.engine->select_metadata_type(MetadataType::CustomMetadataType,
                                 {"Account", "Setting__mdt", "Invoice__c"});
  const domain::SelectionMap& manifest = h.selecting().manifest;
  EXPECT_EQ(manifest.at(MetadataType::CustomField),
            (std::set<std::string>{"Account", "Invoice__c", "Setting__mdt"}));
  EXPECT_EQ(manifest.at(MetadataType::CustomObject),
            (std::set<std::string>{"Account", "Invoice__c"}));
}

// Replaces the constructor's hook, so any listing call for a type other than ApexClass fails the
// test.
TEST(WorkflowSelectType, UnlistedTypeStartsALoadThatCachesItsListing) {
  SelectionScreen h({listed("Account")});
  h.app->on_list_components = [](const domain::Endpoint&, MetadataType type,
                                 const concurrency::CancellationProbe&) {
    EXPECT_EQ(type, MetadataType::ApexClass);
    return ScriptedApp::Listed{listed("Util")};
  };
  // ApexClass is not in the cache, so the call returns an operation id and moves to
  // LoadingComponents.
  const auto id = h.engine->select_metadata_type(MetadataType::ApexClass, {});
  ASSERT_TRUE(id);
  EXPECT_EQ(h.kind(), StateKind::LoadingComponents);
  // A second switch during the load is refused. Its tick of "Ignored" must leave no Flow entry in
  // the manifest, which is checked after the drain.
  EXPECT_FALSE(h.engine->select_metadata_type(MetadataType::Flow, {"Ignored"}))
      << "refused while the load runs";
  h.drain();
  EXPECT_EQ(names(h.selecting().components), std::vector<std::string>{"Util"});
  EXPECT_EQ(h.selecting().current_type, MetadataType::ApexClass);
  EXPECT_FALSE(h.selecting().manifest.contains(MetadataType::Flow));
  // Once ApexClass has been listed, selecting it again starts no load because the listing is
  // cached.
  EXPECT_FALSE(h.engine->select_metadata_type(MetadataType::ApexClass, {}));
}

// A harness with orgs loaded but no source selected. The type switch is refused as a load, yet
// current_type still moves to ApexClass.
TEST(WorkflowSelectType, WithoutSourceOrForRecordTypesNothingLoads) {
  Harness h;
  h.load_orgs({org("Dev")});
  EXPECT_FALSE(h.engine->select_metadata_type(MetadataType::ApexClass, {}));
  EXPECT_EQ(h.selecting().current_type, MetadataType::ApexClass);
  // On a real selection screen, a data record type also starts nothing. The shown listing is
  // empty, and no background task is pending.
  SelectionScreen s({listed("Account")});
  EXPECT_FALSE(s.engine->select_metadata_type(MetadataType::data_record(3), {}));
  EXPECT_EQ(s.selecting().current_type, MetadataType::data_record(3));
  EXPECT_TRUE(s.selecting().components.empty());
  EXPECT_EQ(s.background->pending(), 0u);
}

// CustomObject cannot be chosen. current_type stays on the starting CustomField, and the ticked
// Account is not recorded anywhere in the manifest.
TEST(WorkflowSelectType, UnselectableTypeIsRefused) {
  SelectionScreen h({listed("Account")});
  EXPECT_FALSE(h.engine->select_metadata_type(MetadataType::CustomObject, {"Account"}));
  EXPECT_EQ(h.selecting().current_type, MetadataType::CustomField);
  EXPECT_TRUE(h.selecting().manifest.empty());
}

// Each case seeds the same CustomField selection and lists Account and Kept__mdt. With an org
// source only Account survives, so Gone__c and Old__mdt are both pruned. With a git source Gone__c
// is kept as well, and only Old__mdt goes.
TEST(WorkflowListing, PruningFollowsTheSourceKind) {
  struct Case {
    const char* label;
    domain::Endpoint source;
    std::set<std::string> kept_custom_fields;
  };
  const std::vector<Case> cases = {
      {"org source removes every missing name", org("Dev"), {"Account"}},
      {"git source removes only names of the loaded type",
       domain::GitEndpoint{"/repo", {"main", {}, {}, true, false}},
       {"Account", "Gone__c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Harness h;
    h.load_orgs({org("Dev")});
    // Writes the source, the selection and the current type straight into engine state under its
    // lock, skipping select_source_endpoint, so no listing has been fetched yet.
    h.engine->with_locked_state([&](EngineState& s) {
      s.source = c.source;
      set_type_selection(s.selection, MetadataType::CustomField,
                         {"Account", "Gone__c", "Old__mdt"});
      s.current_type = MetadataType::CustomMetadataType;
    });
    h.app->on_list_components = [](const domain::Endpoint&, MetadataType,
                                   const concurrency::CancellationProbe&) {
      return ScriptedApp::Listed{listed("Account"), listed("Kept__mdt")};
    };
    // Publishes a default SelectingState directly, so select_metadata_type finds the selection
    // screen it needs.
    h.engine->with_locked_state([](EngineState& s) {
      s.published = std::make_shared<const WorkflowState>(WorkflowState{SelectingState{}});
    });
    // Switching to the type again, with nothing cached, loads the shared object catalogue.
    ASSERT_TRUE(h.engine->select_metadata_type(MetadataType::CustomMetadataType, {}));
    h.drain();
    EXPECT_EQ(h.selecting().manifest.at(MetadataType::CustomField), c.kept_custom_fields);
  }
}

// The listing hook fails with a Validation error after the constructor's catalogue has already
// been cached.
TEST(WorkflowListing, FailedLoadShowsTheErrorAndKeepsTheCache) {
  SelectionScreen h({listed("Account")});
  h.app->on_list_components = [](const domain::Endpoint&, MetadataType,
                                 const concurrency::CancellationProbe&)
      -> std::expected<ScriptedApp::Listed, app_ports::WorkflowError> {
    return std::unexpected(app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Validation,
                                                         "Select a source org or git repository."));
  };
  // Account is ticked while leaving CustomField. The later check on s.selection shows that the
  // ticks survive the failed load.
  h.engine->select_metadata_type(MetadataType::ApexClass, {"Account"});
  h.drain();
  ASSERT_EQ(h.kind(), StateKind::Error);
  EXPECT_EQ(h.error().message, "Select a source org or git repository.");
  // After the failure, listing_interrupted is set and the single cached listing from construction
  // is still held.
  h.engine->with_locked_state([](EngineState& s) {
    EXPECT_TRUE(s.listing_interrupted);
    EXPECT_EQ(s.listings.size(), 1u);
    EXPECT_TRUE(s.selection.contains(MetadataType::CustomField));
  });
}

// Puts session 9 on the review screen by writing state directly. Its clean-up appends "cleanup 9"
// to log.
TEST(WorkflowBack, ReturnsFromReviewAfterCleaningTheComparison) {
  SelectionScreen h({listed("Account")});
  auto log = std::make_shared<std::vector<std::string>>();
  auto reviewed = testing::comparison(9, log);
  h.engine->with_locked_state([&](EngineState& s) {
    s.active_comparison = reviewed.session;
    s.published =
        std::make_shared<const WorkflowState>(WorkflowState{ReviewingState{reviewed.session, {}}});
  });
  // go_back at once publishes ReturningToSelection, which carries the cached Account listing. The
  // clean-up runs only on drain, and then exactly once before the state returns to Selecting.
  const auto id = h.engine->go_back();
  ASSERT_TRUE(id);
  EXPECT_EQ(h.kind(), StateKind::ReturningToSelection);
  EXPECT_EQ(names(std::get<ReturningToSelectionState>(h.state()->content).components),
            std::vector<std::string>{"Account"});
  h.drain();
  EXPECT_EQ(*log, std::vector<std::string>{"cleanup 9"});
  EXPECT_EQ(h.kind(), StateKind::Selecting);
  EXPECT_EQ(h.delivered_kinds().back(), StateKind::Selecting);
}

// go_back is refused on the selection screen. It is also refused on a review screen while
// current_operation is Compare.
TEST(WorkflowBack, RefusedOutsideAnIdleReview) {
  SelectionScreen h({listed("Account")});
  EXPECT_FALSE(h.engine->go_back()) << "selection screen";
  h.engine->with_locked_state([](EngineState& s) {
    s.published = std::make_shared<const WorkflowState>(WorkflowState{ReviewingState{}});
    s.current_operation = OperationKind::Compare;
  });
  EXPECT_FALSE(h.engine->go_back()) << "an operation runs";
}

// Same review setup as above, but a new comparison begins before the back operation's work has
// been drained.
TEST(WorkflowBack, NewComparisonWhileBackWaitsForCleanupSupersedesIt) {
  SelectionScreen h({listed("Account")});
  auto log = std::make_shared<std::vector<std::string>>();
  auto reviewed = testing::comparison(9, log);
  h.engine->with_locked_state([&](EngineState& s) {
    s.active_comparison = reviewed.session;
    s.published =
        std::make_shared<const WorkflowState>(WorkflowState{ReviewingState{reviewed.session, {}}});
  });
  ASSERT_TRUE(h.engine->go_back());
  h.engine->begin_new_comparison();
  h.drain();
  // The run ends on Selecting, and no delivered state over the whole run is ReturningToSelection.
  EXPECT_EQ(h.kind(), StateKind::Selecting);
  for (const testing::Delivery& delivery : *h.deliveries) {
    EXPECT_NE(delivery.kind, StateKind::ReturningToSelection);
  }
}

} // namespace
} // namespace quillmark::workflow
