// Edited bodies stored in a real workspace reach the deploy run's copies of the rows.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../domain/temp_dir.h"
#include "app/comparison_session_assembly.h"
#include "deploy_run/edited_documents.h"
#include "run_test_support.h"

namespace quillmark::deploy_run {
namespace {

using domain::ComparisonRow;
using metadata_types::MetadataType;

// The row keeps "<ApexClass/>" as metadata and a separate source body in classes/. A stored edit
// can then replace the body while the metadata stays as it was.
ComparisonRow apex_class(std::string name) {
  ComparisonRow built =
      testing::row(MetadataType::ApexClass, name, domain::ChangeKind::UPDATE, "<ApexClass/>");
  built.snapshot.body = domain::SourceBody{"classes/" + name + ".cls", "class Old {}"};
  return built;
}

class EditedDocuments : public ::testing::Test {
 protected:
  // The session holds three rows: a Flow with metadata only, an Apex class with a source body, and
  // a bare Apex class with neither. The workspace must be prepared first because stored edits are
  // files inside it.
  void SetUp() override {
    auto workspace =
        retrieval::prepare_workspace({anchor_.path(), anchor_.path() / "tideloom"}, "65.0");
    ASSERT_TRUE(workspace);
    session_ = app::new_comparison_session(
        testing::org_contents({testing::row(MetadataType::Flow, "Route", domain::ChangeKind::UPDATE,
                                            "<Flow>old</Flow>"),
                               apex_class("Invoice"),
                               testing::row(MetadataType::ApexClass, "Bare")}),
        std::move(*workspace));
  }

  domain::testing_support::TempDir anchor_;
  std::shared_ptr<comparison::ComparisonSession> session_;
};

// With nothing stored, loading changes nothing. After storing, the Flow's metadata is replaced,
// and Invoice's body text is replaced while its metadata stays. Both are marked edited, and Bare
// stays unmarked.
TEST_F(EditedDocuments, ReplaceTheDocumentOrTheSourceBodyAndMarkTheRow) {
  std::vector<ComparisonRow> rows = session_->rows();
  ASSERT_TRUE(load_edited_documents(*session_, rows));
  EXPECT_EQ(rows, session_->rows());

  ASSERT_TRUE(session_->store_component_body({MetadataType::Flow, "Route"}, "<Flow>new</Flow>"));
  ASSERT_TRUE(
      session_->store_component_body({MetadataType::ApexClass, "Invoice"}, "class Invoice {}"));
  ASSERT_TRUE(load_edited_documents(*session_, rows));
  EXPECT_EQ(rows[0].snapshot.metadata, "<Flow>new</Flow>");
  EXPECT_TRUE(rows[0].edited);
  EXPECT_EQ(rows[1].snapshot.body->text, "class Invoice {}");
  EXPECT_EQ(rows[1].snapshot.metadata, "<ApexClass/>");
  EXPECT_TRUE(rows[1].edited);
  EXPECT_FALSE(rows[2].edited);
}

// Two failures are checked. A stored edit for a row whose metadata is empty has nothing to
// replace, and a stored edit whose file was deleted can no longer be read.
TEST_F(EditedDocuments, ADeletedBodyFileOrARowWithoutContentFails) {
  ASSERT_TRUE(session_->store_component_body({MetadataType::Flow, "Route"}, "<Flow>new</Flow>"));
  std::vector<ComparisonRow> rows = session_->rows();
  // Row 0 is the Flow whose edit was stored, so clearing its metadata triggers the no-content
  // failure.
  rows[0].snapshot.metadata.clear();
  const auto empty = load_edited_documents(*session_, rows);
  ASSERT_FALSE(empty);
  EXPECT_EQ(comparison::component_edit_error_text(empty.error()),
            "The edited component Route carries no content to replace.");

  std::filesystem::remove(*session_->edited_document_path({MetadataType::Flow, "Route"}));
  // The rows are taken afresh from the session, so only the deleted file causes the second
  // failure.
  rows = session_->rows();
  const auto missing = load_edited_documents(*session_, rows);
  ASSERT_FALSE(missing);
  EXPECT_EQ(comparison::component_edit_error_text(missing.error()),
            "Could not read the edited document of Route: entity not found");
}

} // namespace
} // namespace quillmark::deploy_run
