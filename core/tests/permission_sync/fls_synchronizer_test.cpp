// The permission synchronization end to end over fakes of the catalogue, the retrieve and the
// batch deployer: the rows of each transfer mode, container choices, licences, the input
// contract and the retrieval workspace's life.
#include <fstream>

#include <gtest/gtest.h>

#include "../domain/temp_dir.h"
#include "../packaging/deployment_test_support.h"
#include "permission_sync/fls_synchronizer.h"

namespace quillmark::permission_sync {
namespace {

namespace fs = std::filesystem;
using documents::PermissionComponentKey;
using domain::FieldAccess;
using domain::FlsMode;
using domain::PermissionContainerKind;
using domain::PermissionTransferRow;
using domain::PermissionTransferStatus;
using packaging::testing::container;
using packaging::testing::permission_set_key;
using packaging::testing::profile_key;

constexpr auto kFlsSynchronizerProfile = PermissionContainerKind::Profile;
const domain::FieldKey kScore{"Account", "Score__c"};
const domain::FieldSubject kScoreSubject{"Account", "Score__c"};

// Returns an empty string when there is no access, so the document has no fieldPermissions entry
// for Account.Score__c at all; the ALL mode case relies on this to stand for a source that lacks
// the field. Otherwise kRead writes editable false and readable true, and kEdit writes both as
// true.
std::string field_block(const std::optional<FieldAccess>& access) {
  if (!access) {
    return {};
  }
  return "    <fieldPermissions>\n        <editable>" +
         std::string{access->editable ? "true" : "false"} +
         "</editable>\n        <field>Account.Score__c</field>\n        <readable>" +
         std::string{access->readable ? "true" : "false"} +
         "</readable>\n    </fieldPermissions>\n";
}

// Builds a whole permission document whose root element is "Profile" only for the profile kind and
// "PermissionSet" for any other kind. The optional field block comes first and the raw extra XML
// after it. The licence test uses extra to add label and licence elements.
std::string document(PermissionContainerKind kind, const std::optional<FieldAccess>& access,
                     std::string extra = {}) {
  const std::string root = kind == kFlsSynchronizerProfile ? "Profile" : "PermissionSet";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root +
         " xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n" + field_block(access) + extra +
         "</" + root + ">\n";
}

// Answers each alias with the containers that add() stored under it. queries counts the calls, so
// tests can assert that no catalogue query happened (NONE mode, empty selection) or exactly one
// (preset source documents). find() is dereferenced directly, so the alias must already be in the
// map; request() seeds both "src" and "tgt" for that reason.
class FakeCatalog final : public PermissionContainerCatalog {
 public:
  std::map<std::string, std::vector<domain::PermissionContainer>, std::less<>> containers;
  mutable int queries = 0;

  std::expected<std::vector<domain::PermissionContainer>, domain::PermissionCatalogError>
  query_permission_containers(std::string_view alias,
                              const concurrency::CancellationProbe&) const override {
    ++queries;
    return containers.find(alias)->second;
  }
};

// Source containers always report no licences. The target licence list is whatever target holds,
// an empty set by default. target_listings counts target lookups, and the licence test expects a
// single lookup even though three permission sets are created.
class FakeLicenses final : public permission_sync::PermissionLicenseSource {
 public:
  std::expected<std::set<std::string>, permission_sync::LicenseLookupFailure> target{
      std::set<std::string>{}};
  mutable int target_listings = 0;

  std::expected<permission_sync::ContainerLicenses, permission_sync::LicenseLookupFailure>
  source_container_licenses(const std::vector<PermissionComponentKey>&,
                            const concurrency::CancellationProbe&) const override {
    return permission_sync::ContainerLicenses{};
  }
  std::expected<std::set<std::string>, permission_sync::LicenseLookupFailure>
  target_license_names(const concurrency::CancellationProbe&) const override {
    ++target_listings;
    return target;
  }
};

// Two orgs' permission documents; the fake retrieve writes the requested ones into a real
// workspace, as the CLI retrieve would.
struct SyncBench {
  // Root of the real temporary folder in which every fake retrieve prepares its workspace; the
  // folder goes away with the bench.
  domain::testing_support::TempDir anchor;
  std::shared_ptr<FakeCatalog> catalog = std::make_shared<FakeCatalog>();
  std::shared_ptr<packaging::testing::ScriptedDeployer> deployer =
      std::make_shared<packaging::testing::ScriptedDeployer>();
  // Left null unless a test sets it, and request() passes it on as it is; only the licence test
  // sets it.
  std::shared_ptr<FakeLicenses> licenses;
  // Documents keyed by (kind, API name), as add() stores them. The fake retrieve reads them with
  // at(), so a key that was never added throws instead of producing an empty file.
  std::map<PermissionComponentKey, std::string> source_documents;
  std::map<PermissionComponentKey, std::string> target_documents;
  // One (source keys, target keys) pair per retrieve call, in call order. Tests read it to prove
  // that nothing was retrieved, or exactly which target containers were asked for.
  std::vector<std::pair<retrieval::PermissionKeys, retrieval::PermissionKeys>> retrieves;
  // Kept after the run so that workspace_removed() can still check the root folder once the
  // synchronizer has released its own reference.
  std::shared_ptr<retrieval::Workspace> last_workspace;
  cli::testing::FlagProbe probe;

  // Appends the container to that alias's catalogue list and stores its document. Every alias
  // other than "src" counts as the target, so adding the same name twice to "tgt" gives two
  // catalogue entries but only one stored document.
  void add(std::string_view alias, domain::PermissionContainer c, std::string text) {
    catalog->containers[std::string{alias}].push_back(c);
    (alias == "src" ? source_documents : target_documents)[{c.kind, c.api_name}] = std::move(text);
  }

  // Wires all the fakes into one request. try_emplace adds an empty container list for each alias
  // that nothing was added to, so FakeCatalog's find never misses; it leaves lists that already
  // exist untouched.
  PermissionSyncRequest request() {
    PermissionSyncRequest r;
    r.source_alias = "src";
    r.target_alias = "tgt";
    r.container_catalog = catalog;
    r.batch_deployer = deployer;
    r.license_source = licenses;
    catalog->containers.try_emplace("src");
    catalog->containers.try_emplace("tgt");
    // Stands in for the CLI retrieve. It prepares a fresh workspace under anchor/tideloom with API
    // version "65.0", then writes each requested key as "<full_name>.xml" into the source or
    // target project folder and records the path in the result. The lambda captures this, so the
    // bench must outlive every request it builds.
    r.retrieve = [this](std::string_view, std::string_view, const retrieval::PermissionKeys& source,
                        const retrieval::PermissionKeys& target,
                        const retrieval::PermissionSubjects&, const concurrency::CancellationProbe&)
        -> std::expected<retrieval::PermissionRetrieveResult, retrieval::RetrieveFailure> {
      retrieves.emplace_back(source, target);
      auto workspace = retrieval::prepare_workspace({anchor.path(), anchor / "tideloom"}, "65.0");
      retrieval::PermissionRetrieveResult result{*workspace, {}, {}};
      const auto write = [](const fs::path& folder, const PermissionComponentKey& key,
                            const std::string& text) {
        const fs::path path = folder / (key.full_name + ".xml");
        std::ofstream(path, std::ios::binary) << text;
        return path;
      };
      for (const PermissionComponentKey& key : source) {
        result.source_files[key] =
            write(result.workspace->source_project(), key, source_documents.at(key));
      }
      for (const PermissionComponentKey& key : target) {
        result.target_files[key] =
            write(result.workspace->target_project(), key, target_documents.at(key));
      }
      last_workspace = result.workspace;
      return result;
    };
    return r;
  }

  // False when no retrieve ever ran, so an assertion on this also proves that a workspace was
  // created before it was removed.
  bool workspace_removed() const { return last_workspace && !fs::exists(last_workspace->root()); }
};

// One selected custom field, Account.Score__c, whose definition key matches its map key. The
// required flag passes straight through; only the required-field test sets it to true.
domain::FlsSelection score_selection(bool required = false) {
  domain::FlsSelection selection;
  domain::CustomFieldRecord definition;
  definition.key = kScore;
  definition.required = required;
  selection.fields.emplace(kScore, definition);
  return selection;
}

// Formats a row as "Kind:container subject grant status message". For example, a matched set gives
// "PermissionSet:Sales Account.Score__c Read/Edit UPDATED Permission metadata deployed
// successfully."
std::string row_line(const PermissionTransferRow& row) {
  return std::string{documents::permission_kind_name(row.kind)} + ":" + row.container + " " +
         documents::format_permission_subject(row.subject) + " " +
         domain::permission_grant_labels(row.grant) + " " +
         std::string{domain::permission_transfer_status_name(row.status)} + " " + row.message;
}

std::vector<std::string> lines(const std::vector<PermissionTransferRow>& rows) {
  std::vector<std::string> out;
  for (const PermissionTransferRow& row : rows) {
    out.push_back(row_line(row));
  }
  return out;
}

// One transfer-mode scenario: the access each org's document grants (nullopt means no field block
// at all), the single row expected, and whether exactly one deploy batch is expected.
struct ModeCase {
  std::string name;
  FlsMode mode;
  std::optional<FieldAccess> source;
  std::optional<FieldAccess> target;
  std::string expected_row;
  bool deployed;
};

class ModeTest : public ::testing::TestWithParam<ModeCase> {};

// The same set name with different record ids in each org is paired by name. Each case expects
// exactly one row and one batch or none. The workspace must be removed whether or not anything was
// deployed.
TEST_P(ModeTest, MatchedPermissionSetGetsTheModesGrant) {
  const ModeCase& c = GetParam();
  SyncBench bench;
  bench.add("src", container("0PS1", "Sales"),
            document(PermissionContainerKind::PermissionSet, c.source));
  bench.add("tgt", container("0PS2", "Sales"),
            document(PermissionContainerKind::PermissionSet, c.target));

  auto rows =
      execute_fls_sync(bench.request(), score_selection(), c.mode, std::nullopt, bench.probe);

  ASSERT_TRUE(rows.has_value()) << display_fls_sync_error(rows.error());
  EXPECT_EQ(lines(*rows), (std::vector<std::string>{c.expected_row}));
  EXPECT_EQ(bench.deployer->batches().size(), c.deployed ? 1U : 0U);
  EXPECT_TRUE(bench.workspace_removed());
}

// In the expected rows kRead shows as the grant "Read" and kEdit as "Read/Edit".
const FieldAccess kRead{true, false};
const FieldAccess kEdit{true, true};

// ADDITIVE never lowers the target. Edit from the source over Read in the target becomes Read/Edit
// and is deployed, while Read from the source over Edit in the target stays Read/Edit and is
// skipped without a deploy. ALL makes the target match the source: Read over Edit becomes Read,
// and a source without the field turns target Read into None. Both ALL cases are deployed.
INSTANTIATE_TEST_SUITE_P(
    Modes, ModeTest,
    ::testing::Values(ModeCase{"AdditiveAddsEdit", FlsMode::ADDITIVE, kEdit, kRead,
                               "PermissionSet:Sales Account.Score__c Read/Edit UPDATED "
                               "Permission metadata deployed successfully.",
                               true},
                      ModeCase{"AdditiveKeepsTargetEdit", FlsMode::ADDITIVE, kRead, kEdit,
                               "PermissionSet:Sales Account.Score__c Read/Edit SKIPPED "
                               "The permission requires no change.",
                               false},
                      ModeCase{"AllTakesAwayEdit", FlsMode::ALL, kRead, kEdit,
                               "PermissionSet:Sales Account.Score__c Read UPDATED "
                               "Permission metadata deployed successfully.",
                               true},
                      ModeCase{"AllRemovesAccessTheSourceLacks", FlsMode::ALL, std::nullopt, kRead,
                               "PermissionSet:Sales Account.Score__c None UPDATED "
                               "Permission metadata deployed successfully.",
                               true}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return info.param.name; });

// NONE is a caller error: it throws logic_error, and the catalogue query count of zero shows the
// check runs before any org work.
TEST(FlsSynchronizerTest, ModeNoneIsRefusedBeforeAnything) {
  SyncBench bench;
  EXPECT_THROW(static_cast<void>(execute_fls_sync(bench.request(), score_selection(), FlsMode::NONE,
                                                  std::nullopt, bench.probe)),
               std::logic_error);
  EXPECT_EQ(bench.catalog->queries, 0);
}

// A default FlsSelection has no fields and no other subjects. The result is an empty row list, not
// an error, and no catalogue query is made.
TEST(FlsSynchronizerTest, EmptySelectionQueriesNothing) {
  SyncBench bench;
  auto rows = execute_fls_sync(bench.request(), {}, FlsMode::ALL, std::nullopt, bench.probe);
  ASSERT_TRUE(rows.has_value());
  EXPECT_TRUE(rows->empty());
  EXPECT_EQ(bench.catalog->queries, 0);
}

// "Alpha" and "alpha" differ only in case and stay two containers. Rows come back in byte order,
// so upper case sorts first: Alpha, alpha, beta. The deployer refuses any batch holding "alpha".
// The expected batches trace the isolation: [Alpha, alpha, beta] fails, [Alpha] succeeds, [alpha,
// beta] fails, [alpha] fails alone and [beta] succeeds. The refused container gets a FAILED row
// with the deployer's text, and the others are UPDATED.
TEST(FlsSynchronizerTest, ContainersTheTargetRefusesFailAloneAndTheOthersAreUpdated) {
  SyncBench bench;
  for (const std::string name : {"beta", "Alpha", "alpha"}) {
    bench.add("src", container("0PS-s-" + name, name),
              document(PermissionContainerKind::PermissionSet, kEdit));
    bench.add("tgt", container("0PS-t-" + name, name),
              document(PermissionContainerKind::PermissionSet, kRead));
  }
  bench.deployer->refused = {"alpha"};

  auto rows = execute_fls_sync(bench.request(), score_selection(), FlsMode::ADDITIVE, std::nullopt,
                               bench.probe);

  ASSERT_TRUE(rows.has_value()) << display_fls_sync_error(rows.error());
  EXPECT_EQ(lines(*rows), (std::vector<std::string>{
                              "PermissionSet:Alpha Account.Score__c Read/Edit UPDATED "
                              "Permission metadata deployed successfully.",
                              "PermissionSet:alpha Account.Score__c Read/Edit FAILED bad alpha",
                              "PermissionSet:beta Account.Score__c Read/Edit UPDATED "
                              "Permission metadata deployed successfully."}));
  EXPECT_EQ(bench.deployer->batches(),
            (std::vector<std::vector<std::string>>{
                {"Alpha", "alpha", "beta"}, {"Alpha"}, {"alpha", "beta"}, {"alpha"}, {"beta"}}));
}

// The source has only the profile "Support" and the target only the permission set "Kept", so
// neither can be paired. The extra tab subject yields one row per container and subject. Field
// rows show the grant None, while tab rows show "Not available". The unmatched target set is
// skipped with kSourceNotFound and the source-only profile with kProfileNotFound. No retrieve runs
// because no pair exists.
TEST(FlsSynchronizerTest, RowsOfContainersThatCannotBePairedNeedNoDocument) {
  SyncBench bench;
  bench.add("src", container("0PS1", "Support", kFlsSynchronizerProfile),
            document(kFlsSynchronizerProfile, kEdit));
  bench.add("tgt", container("0PS2", "Kept"),
            document(PermissionContainerKind::PermissionSet, kRead));
  domain::FlsSelection selection = score_selection();
  selection.other_subjects.insert(domain::TabSubject{"standard-Account"});

  auto rows = execute_fls_sync(bench.request(), selection, FlsMode::ALL, std::nullopt, bench.probe);

  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(lines(*rows),
            (std::vector<std::string>{
                "PermissionSet:Kept Account.Score__c None SKIPPED " + std::string{kSourceNotFound},
                "PermissionSet:Kept standard-Account Not available SKIPPED " +
                    std::string{kSourceNotFound},
                "Profile:Support Account.Score__c None SKIPPED " + std::string{kProfileNotFound},
                "Profile:Support standard-Account Not available SKIPPED " +
                    std::string{kProfileNotFound}}));
  EXPECT_TRUE(bench.retrieves.empty());
}

// Chosen is selected and paired, so it is updated and is the only target key retrieved. Other is
// paired but not selected, so it is skipped. Twice and Double each match two target containers,
// which gives one row per container. Unselected Twice rows are SKIPPED as ambiguous, while
// selected Double rows are FAILED, so an ambiguity the user asked about surfaces as a failure. The
// empty documents of Twice and Double are never read because they are never retrieved.
TEST(FlsSynchronizerTest, ContainerChoiceSkipsTheOthersAndKeepsFailuresOfChosenOnes) {
  SyncBench bench;
  bench.add("src", container("0PS1", "Chosen"),
            document(PermissionContainerKind::PermissionSet, kEdit));
  bench.add("tgt", container("0PS2", "Chosen"),
            document(PermissionContainerKind::PermissionSet, kRead));
  bench.add("src", container("0PS3", "Other"),
            document(PermissionContainerKind::PermissionSet, kEdit));
  bench.add("tgt", container("0PS4", "Other"),
            document(PermissionContainerKind::PermissionSet, kRead));
  bench.add("tgt", container("0PS5", "Twice"), "");
  bench.add("tgt", container("0PS6", "Twice"), "");
  bench.add("tgt", container("0PS7", "Double"), "");
  bench.add("tgt", container("0PS8", "Double"), "");

  auto rows = execute_fls_sync(
      bench.request(), score_selection(), FlsMode::ADDITIVE,
      SelectedContainers{permission_set_key("Chosen"), permission_set_key("Double")}, bench.probe);

  ASSERT_TRUE(rows.has_value());
  const std::string ambiguous = std::string{kAmbiguousTarget};
  EXPECT_EQ(lines(*rows), (std::vector<std::string>{
                              "PermissionSet:Chosen Account.Score__c Read/Edit UPDATED "
                              "Permission metadata deployed successfully.",
                              "PermissionSet:Double Account.Score__c None FAILED " + ambiguous,
                              "PermissionSet:Double Account.Score__c None FAILED " + ambiguous,
                              "PermissionSet:Other Account.Score__c None SKIPPED "
                              "Not selected for permission transfer.",
                              "PermissionSet:Twice Account.Score__c None SKIPPED " + ambiguous,
                              "PermissionSet:Twice Account.Score__c None SKIPPED " + ambiguous}));
  ASSERT_EQ(bench.retrieves.size(), 1U);
  EXPECT_EQ(bench.retrieves[0].second, retrieval::PermissionKeys{permission_set_key("Chosen")});
}

// An empty SelectedContainers means nothing is chosen, not everything. The one paired container
// gets a single SKIPPED row, and no retrieve happens.
TEST(FlsSynchronizerTest, ChoosingNothingRetrievesNothing) {
  SyncBench bench;
  bench.add("src", container("0PS1", "Sales"),
            document(PermissionContainerKind::PermissionSet, kEdit));
  bench.add("tgt", container("0PS2", "Sales"),
            document(PermissionContainerKind::PermissionSet, kRead));
  auto rows = execute_fls_sync(bench.request(), score_selection(), FlsMode::ALL,
                               SelectedContainers{}, bench.probe);
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(rows->size(), 1U);
  EXPECT_EQ(rows->front().status, PermissionTransferStatus::SKIPPED);
  EXPECT_TRUE(bench.retrieves.empty());
}

// Source-only permission sets are planned as new sets in the target. The target's licence list is
// fetched once for all three sets. Sets whose license element names a licence the target lacks
// become SKIPPED rows naming it, and only Cpq becomes a component. plan_fls_sync stops before
// deploying: it returns rows, components and a live workspace.
TEST(FlsSynchronizerTest, CreatedPermissionSetsTakeEveryGrantAndNeedTheTargetsLicence) {
  SyncBench bench;
  bench.licenses = std::make_shared<FakeLicenses>();
  bench.licenses->target = std::set<std::string>{"CpqLicense"};
  const std::string licensed = "    <label>Cpq Users</label>\n    <license>CpqLicense</license>\n";
  const std::string missing = "    <license>OtherLicense</license>\n";
  bench.add("src", container("0PS1", "Cpq"),
            document(PermissionContainerKind::PermissionSet, kEdit, licensed));
  bench.add("src", container("0PS2", "Lacking"),
            document(PermissionContainerKind::PermissionSet, kEdit, missing));
  bench.add("src", container("0PS3", "Lacking2"),
            document(PermissionContainerKind::PermissionSet, kEdit, missing));

  auto planned = plan_fls_sync(bench.request(), score_selection(), FlsMode::ADDITIVE, std::nullopt,
                               bench.probe);

  ASSERT_TRUE(planned.has_value()) << display_fls_sync_error(planned.error());
  EXPECT_EQ(bench.licenses->target_listings, 1);
  EXPECT_EQ(lines(planned->rows),
            (std::vector<std::string>{"PermissionSet:Lacking Account.Score__c None SKIPPED "
                                      "The target org does not have the license OtherLicense.",
                                      "PermissionSet:Lacking2 Account.Score__c None SKIPPED "
                                      "The target org does not have the license OtherLicense."}));
  ASSERT_EQ(planned->components.size(), 1U);
  const PreparedPermissionComponent& created = planned->components.front();
  EXPECT_EQ(created.full_name, "Cpq");
  // The expected label is "Cpq label", not the document's own label element text "Cpq Users". The
  // document text, which still holds that label, its licence and the edit grant, is checked
  // separately below.
  EXPECT_EQ(created.container_label, "Cpq label");
  EXPECT_NE(created.document_text.find("<label>Cpq Users</label>"), std::string::npos);
  EXPECT_NE(created.document_text.find("<license>CpqLicense</license>"), std::string::npos);
  EXPECT_NE(created.document_text.find("<editable>true</editable>"), std::string::npos);
  ASSERT_EQ(created.pending_changes.size(), 1U);
  // A created set takes the source's full grant, here Read/Edit, as its single pending change.
  EXPECT_EQ(created.pending_changes.front().desired_grant, domain::PermissionGrant{kEdit});
  // The caller deploys and removes the workspace.
  ASSERT_NE(planned->workspace, nullptr);
  EXPECT_TRUE(fs::exists(planned->workspace->root()));
  EXPECT_TRUE(bench.deployer->batches().empty());
}

// A required field yields a SKIPPED row with grant None and its own message. Even under ALL, with
// a source grant that differs from the target, nothing is deployed.
TEST(FlsSynchronizerTest, RequiredFieldsAreSkippedWithoutADeploy) {
  SyncBench bench;
  bench.add("src", container("0PS1", "Sales"),
            document(PermissionContainerKind::PermissionSet, kEdit));
  bench.add("tgt", container("0PS2", "Sales"),
            document(PermissionContainerKind::PermissionSet, kRead));
  auto rows = execute_fls_sync(bench.request(), score_selection(true), FlsMode::ALL, std::nullopt,
                               bench.probe);
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(lines(*rows), (std::vector<std::string>{
                              "PermissionSet:Sales Account.Score__c None SKIPPED Required fields "
                              "do not support field-level security and were skipped."}));
  EXPECT_TRUE(bench.deployer->batches().empty());
}

// Container B is refused, so the first batch of A and B fails and would normally be split. The
// probe is cancelled right after that batch, so no further batch runs. The result is a
// cancellation error instead of rows, and the workspace is still removed.
TEST(FlsSynchronizerTest, CancelDuringTheDeploymentReturnsNoRowsAndRemovesTheWorkspace) {
  SyncBench bench;
  for (const std::string name : {"A", "B"}) {
    bench.add("src", container("0PS-s" + name, name),
              document(PermissionContainerKind::PermissionSet, kEdit));
    bench.add("tgt", container("0PS-t" + name, name),
              document(PermissionContainerKind::PermissionSet, kRead));
  }
  bench.deployer->refused = {"B"};
  bench.deployer->after_batch = [&bench](std::size_t) { bench.probe.cancelled = true; };

  auto rows = execute_fls_sync(bench.request(), score_selection(), FlsMode::ADDITIVE, std::nullopt,
                               bench.probe);

  ASSERT_FALSE(rows.has_value());
  EXPECT_TRUE(rows.error().is_cancelled());
  EXPECT_EQ(bench.deployer->batches().size(), 1U);
  EXPECT_TRUE(bench.workspace_removed());
}

// The containers deployed before the cancellation have changed in the org: the cancellation
// names them, so the user is not left thinking nothing happened.
TEST(FlsSynchronizerTest, CancelAfterSomeBatchesNamesTheContainersAlreadyDeployed) {
  // Where to cancel, given as the index of the batch after which the probe is set, and the text
  // that should then name the containers already deployed (nullopt when none were).
  struct Case {
    const char* label;
    std::size_t cancel_after_batch;
    std::optional<std::string> deployed_text;
  };
  // With Zeta refused, batch 0 is all four containers and fails, and batch 1 is [Audit, Billing]
  // and succeeds. Cancelling after batch 1 names those two. Cancelling after batch 0 leaves
  // nothing deployed, so no text is added.
  const Case cases[] = {
      {"after the first half", 1,
       "Access was already deployed to these permission containers before the cancellation: "
       "Audit, Billing."},
      {"after the refused whole", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SyncBench bench;
    for (const std::string name : {"Audit", "Billing", "Cash", "Zeta"}) {
      bench.add("src", container("0PS-s" + name, name),
                document(PermissionContainerKind::PermissionSet, kEdit));
      bench.add("tgt", container("0PS-t" + name, name),
                document(PermissionContainerKind::PermissionSet, kRead));
    }
    bench.deployer->refused = {"Zeta"};
    // Sets the flag only when the batch index equals the case's index, and resets it to false
    // after every other batch.
    bench.deployer->after_batch = [&bench, &c](std::size_t index) {
      bench.probe.cancelled = index == c.cancel_after_batch;
    };

    auto rows = execute_fls_sync(bench.request(), score_selection(), FlsMode::ADDITIVE,
                                 std::nullopt, bench.probe);

    ASSERT_FALSE(rows.has_value());
    EXPECT_TRUE(rows.error().is_cancelled());
    EXPECT_EQ(deployed_before_cancel_text(rows.error()), c.deployed_text);
    // The display text is the fixed cancellation sentence, followed by ". " and the
    // deployed-containers text only when there is one.
    EXPECT_EQ(display_fls_sync_error(rows.error()),
              "Salesforce field workflow was cancelled" +
                  (c.deployed_text ? ". " + *c.deployed_text : std::string{}));
    EXPECT_TRUE(bench.workspace_removed());
  }
}

// Preset documents stand in for the source org, and the source alias is blank. The row is still
// UPDATED. The retrieve receives an empty source key list, and only the target catalogue is
// queried, so the count is 1.
TEST(FlsSynchronizerTest, PresetSourceDocumentsReplaceTheSourceOrg) {
  SyncBench bench;
  bench.add("tgt", container("0PS2", "Sales"),
            document(PermissionContainerKind::PermissionSet, kRead));
  PermissionSyncRequest request = bench.request().with_preset_source_documents(
      {{permission_set_key("Sales"), document(PermissionContainerKind::PermissionSet, kEdit)}});
  request.source_alias = "";

  auto rows =
      execute_fls_sync(request, score_selection(), FlsMode::ADDITIVE, std::nullopt, bench.probe);

  ASSERT_TRUE(rows.has_value()) << display_fls_sync_error(rows.error());
  EXPECT_EQ(rows->front().status, PermissionTransferStatus::UPDATED);
  ASSERT_EQ(bench.retrieves.size(), 1U);
  EXPECT_TRUE(bench.retrieves[0].first.empty());
  EXPECT_EQ(bench.catalog->queries, 1);
}

// An empty message means check_fls_inputs must accept the inputs; any other text is the exact
// logic_error message expected.
struct ContractCase {
  std::string name;
  std::string source_alias;
  std::string target_alias;
  domain::FlsSelection selection;
  std::string message;
};

domain::FlsSelection with_subject(domain::PermissionSubject subject) {
  domain::FlsSelection selection;
  selection.other_subjects.insert(std::move(subject));
  return selection;
}

class ContractTest : public ::testing::TestWithParam<ContractCase> {};

// The test passes either way it goes: an accepted input must expect "", and a refused one must
// throw a logic_error whose text equals the case's message.
TEST_P(ContractTest, RefusesInputsTheCallerMustNotSend) {
  const ContractCase& c = GetParam();
  SyncBench bench;
  PermissionSyncRequest request = bench.request();
  request.source_alias = c.source_alias;
  request.target_alias = c.target_alias;
  try {
    check_fls_inputs(request, c.selection);
    EXPECT_EQ(c.message, "") << "accepted";
  } catch (const std::logic_error& error) {
    EXPECT_EQ(error.what(), c.message);
  }
}

// Leaves the map key as Account.Score__c but changes the definition's key to the Contact object,
// so the two no longer agree.
domain::FlsSelection mismatched_field() {
  domain::FlsSelection selection = score_selection();
  selection.fields.begin()->second.key.object_api_name = "Contact";
  return selection;
}

// " Dev " and "dev" count as the same alias, so aliases are compared after trimming and regardless
// of case. An alias that is only spaces, or empty, is blank. A "standard-" tab name needs a valid
// API name after the prefix: "standard-Account" passes, while a bare prefix or one followed by a
// digit fails. A field subject with an empty field name also fails.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ContractTest,
    ::testing::Values(
        ContractCase{"SameAliasInOtherCase",
                     " Dev ",
                     "dev",
                     {},
                     "Source and target Salesforce aliases must be different"},
        ContractCase{"BlankSource", " ", "tgt", {}, "Source Salesforce alias must not be blank"},
        ContractCase{"BlankTarget", "src", "", {}, "Target Salesforce alias must not be blank"},
        ContractCase{"FieldKeyOfAnotherField", "src", "tgt", mismatched_field(),
                     "Selected field key must match its custom field definition"},
        ContractCase{"StandardTab", "src", "tgt",
                     with_subject(domain::TabSubject{"standard-Account"}), ""},
        ContractCase{"BareStandardPrefix", "src", "tgt",
                     with_subject(domain::TabSubject{"standard-"}),
                     "Selected permission subjects must contain valid Salesforce API names"},
        ContractCase{"StandardDigit", "src", "tgt", with_subject(domain::TabSubject{"standard-1x"}),
                     "Selected permission subjects must contain valid Salesforce API names"},
        ContractCase{"EmptyFieldName", "src", "tgt",
                     with_subject(domain::FieldSubject{"Account", ""}),
                     "Selected permission subjects must contain valid Salesforce API names"}),
    [](const ::testing::TestParamInfo<ContractCase>& info) { return info.param.name; });

} // namespace
} // namespace quillmark::permission_sync
