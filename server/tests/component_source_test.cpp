// workflow/componentSource: only the screens that show a comparison answer it, for their own
// session, with the texts of the retrieved projects and the edited body.
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../../core/tests/domain/temp_dir.h"
#include "app/comparison_session_assembly.h"
#include "dispatch/component_source.h"
#include "recording_workflow.h"
#include "workflow/workflow_state.h"

namespace quillmark::server {
namespace {

using metadata_types::ComponentKey;
using metadata_types::MetadataType;

// Creates any missing parent folders, then writes the text in binary mode so no newline
// translation changes what the answer must echo back; an existing file is overwritten.
void write(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Each test gets a fresh workspace and a session with a `dev` source, a `qa` target, an Apex row
// and a records row, so the source can be asked for both kinds of component.
class ComponentSource : public ::testing::Test {
 protected:
  void SetUp() override {
    // The workspace is prepared inside the temporary anchor folder with API version `65.0`; if
    // preparation fails, the assert aborts setup before the workspace is dereferenced.
    auto workspace =
        retrieval::prepare_workspace({anchor_.path(), anchor_.path() / "tideloom"}, "65.0");
    ASSERT_TRUE(workspace);
    // The source side gets only the class body and the target side only the meta file, so the
    // answer has exactly `sourceText` and `targetMetadataText` filled and the other two texts
    // null.
    write((*workspace)->source_project() / "force-app/main/default/classes/Invoice.cls", "src");
    write((*workspace)->target_project() / "force-app/main/default/classes/Invoice.cls-meta.xml",
          "<ApexClass/>");
    domain::AuthorizedOrg dev;
    dev.alias = "dev";
    domain::AuthorizedOrg qa;
    qa.alias = "qa";
    // The session takes ownership of the prepared workspace; `SetUp` cannot use `*workspace` after
    // this move.
    session_ = app::new_comparison_session(
        {.source_side = dev,
         .target_side = qa,
         .rows = {domain::ComparisonRow{.snapshot = {.key = kInvoice},
                                        .deployable = true,
                                        .change = domain::ChangeKind::UPDATE},
                  domain::ComparisonRow{.snapshot = {.key = kRecord}}}},
        std::move(*workspace));
  }

  // Replaces the recording workflow's published state with one that holds only `state`, then asks
  // for the component, so each call sees exactly the screen the test names.
  std::expected<json::Json, protocol::RpcError>
  ask(workflow::StateContent state, std::uint64_t session_id, const ComponentKey& key) {
    workflow_.published =
        std::make_shared<const workflow::WorkflowState>(workflow::WorkflowState{std::move(state)});
    return answer_component_source(workflow_, {session_id, key});
  }

  // The id of the fixture's session; asking with any other id must be refused.
  std::uint64_t id() const { return session_->session_id(); }

  // A screen of the comparison with every other member at its default.
  template <class State>
  State showing() const {
    State state;
    state.session = session_;
    return state;
  }

  const ComponentKey kInvoice{MetadataType::ApexClass, "Invoice"};
  const ComponentKey kRecord{MetadataType::data_record(0), "Gold"};
  domain::testing_support::TempDir anchor_;
  std::shared_ptr<comparison::ComparisonSession> session_;
  testing::RecordingWorkflow workflow_;
};

// The member order is fixed: the four texts come first and the two side labels, taken from the org
// aliases, come last.
TEST_F(ComponentSource, AnswersTheTextsFirstAndTheLabelsLast) {
  const auto answer = ask(showing<workflow::ReviewingState>(), id(), kInvoice);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->dump(), R"({"sourceText":"src","targetText":null,"sourceMetadataText":null,)"
                            R"("targetMetadataText":"<ApexClass/>","sourceLabel":"dev",)"
                            R"("targetLabel":"qa"})");

  // After an edited body is stored in the session, `sourceText` returns that body instead of the
  // file's `src`, and the deploying screen answers just as the reviewing screen does.
  ASSERT_TRUE(session_->store_component_body(kInvoice, "edited"));
  const auto deploying = ask(showing<workflow::DeployingState>(), id(), kInvoice);
  ASSERT_TRUE(deploying);
  EXPECT_EQ((*deploying)["sourceText"], "edited");
}

TEST_F(ComponentSource, RefusesScreensWithoutTheComparisonAndUnknownComponents) {
  const std::string no_session = "There is no active comparison session for this request.";
  // Turns a refusal into its message and any success into the word `answered`, so one equality
  // check shows both outcomes.
  const auto refusal = [](const std::expected<json::Json, protocol::RpcError>& answer) {
    return answer ? std::string("answered") : answer.error().message;
  };
  // The test-selection and target-health screens hold the session but are still refused with the
  // no-session message.
  EXPECT_EQ(refusal(ask(showing<workflow::SelectingTestsState>(), id(), kInvoice)), no_session);
  EXPECT_EQ(refusal(ask(showing<workflow::TargetHealthState>(), id(), kInvoice)), no_session);
  // A screen that does show the comparison is still refused when the request names a different
  // session id.
  EXPECT_EQ(refusal(ask(showing<workflow::ReviewingState>(), id() + 1, kInvoice)), no_session);
  // The FLS container screen does answer for the session, so an unknown key reaches the component
  // check and gets a different message.
  EXPECT_EQ(refusal(ask(showing<workflow::SelectingFlsContainersState>(), id(),
                        {MetadataType::ApexClass, "Missing"})),
            "The requested component is not part of the active comparison.");
  // The records row is part of the comparison, but its type cannot be viewed, which produces a
  // third message.
  EXPECT_EQ(refusal(ask(showing<workflow::ReviewingState>(), id(), kRecord)),
            "Viewing this metadata type is not supported yet.");
  // This refusal carries the code `kRequestRefused`, not only the text.
  EXPECT_EQ(ask(showing<workflow::ReviewingState>(), id(), kRecord).error().code,
            protocol::kRequestRefused);
}

} // namespace
} // namespace quillmark::server
