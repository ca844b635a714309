// Every workflow method through the router: the parameters decoded into the call the workflow
// receives, or the exact invalid-params sentence, and the shape of each answer.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dispatch/workflow_router.h"
#include "recording_workflow.h"

#pragma GCC diagnostic ignored "-Warray-bounds"

namespace quillmark::server {
namespace {

using json::Json;

// A SessionLog that keeps only a level string. set_level stores it and level() returns it. There
// is no log file and no logger, and session starts are dropped. Each routed case gets a fresh one,
// so a setLogLevel call never carries over into the next case.
class SettingsLog final : public SessionLog {
 public:
  std::string level() const override { return level_; }
  // Stores the level text as given and checks nothing itself, so the refusal of "Off" in kCases
  // comes from the router's decoding.
  void set_level(std::string_view level) override { level_ = level; }
  // Always empty, so this log offers no file path; the setLogLevel answer case expects
  // "path":null.
  std::optional<std::filesystem::path> file_path() const override { return std::nullopt; }
  void log_session_started(std::uint32_t) override {}
  std::shared_ptr<logging::SessionLogger> logger() const override { return nullptr; }

 private:
  // Starts at "standard", one of the three levels (off, standard, detailed) that the setLogLevel
  // refusal message lists.
  std::string level_ = "standard";
};

// Builds services whose hooks give fixed, predictable results, so every expected string can be
// written out in full: the state serializer, the component source view and the repository path
// expansion. Each test builds one instance and shares it across all its cases, which works because
// none of these hooks holds any state.
ServerServices test_services() {
  ServerServices services;
  services.serialize_workflow_state = [](const std::shared_ptr<const workflow::WorkflowState>&) {
    // Ignores the state it is given and always writes {"kind":"comparing"}. The getState answer
    // case expects that object under "state" with an "activeOperation" member added, so that
    // member does not come from this hook.
    return Json::parse(R"({"kind":"comparing"})");
  };
  services.component_source_view = [](workflow::Workflow&, const ComponentRequest& request) {
    // Double braces are literal braces in fmt, so sessionId 4 and name "A" give
    // {"session":4,"name":"A"}, which is the componentSource answer row. The result always holds a
    // value, so this hook never supplies an error.
    return std::expected<Json, protocol::RpcError>(Json::parse(
        fmt::format(R"({{"session":{},"name":"{}"}})", request.session_id, request.key.name)));
  };
  services.expand_repository_path = [](std::string_view text) {
    // Joins the text under "/expanded". So "r" becomes "/expanded/r" in the git endpoint calls,
    // and "repo" becomes "/expanded/repo" for initGitRepo and inspectGitRepo. The importSession
    // and importManifest cases record " a " and "p.xml" without the prefix.
    return std::filesystem::path("/expanded") / std::string(text);
  };
  return services;
}

// One routed request and its single outcome: either the one workflow call it must record, or the
// invalid-params sentence it must be refused with.
struct Case {
  const char* method;
  // Empty text is sent as JSON null, the same value as the literal "null" used by the quickDeploy
  // row.
  const char* params;   // JSON text; "" for absent params
  // A recorded call spells out every decoded argument. For example, the remote git branch row
  // records "remote=origin base= current=true create=true": a remote branch with no remote named
  // gets origin, and an empty base stays empty where a missing one prints "-". flsMode NONE,
  // ADDITIVE and ALL record 0, 1 and 2, and deployMode VALIDATE_ONLY and ALL_OR_NOTHING record 1
  // and 2. deploy records 0 when deployMode is missing or not a string (the 5 row), while
  // confirmTests records "none" when it is missing.
  const char* expected; // the recorded call, or the -32602 message when `refused`
  // Picks which half of expect_routed runs; a refused case must also leave the workflow with no
  // recorded call.
  bool refused = false;
};

// These rows pin several rules. Methods without parameters ignore whatever is sent ([1], {"x":1}).
// Text is passed on untrimmed (" dev ", " a "). Enum words must match exactly, so "Org", "Remote",
// "all", "Fix", "Target" and "Off" are refused. A non-string branch kind falls back to local, and
// the unknown member "created" is ignored, so create stays false. A negative cancel operationId is
// treated as absent, not refused. confirmTests refuses 3.0 and -3 as sessionId but takes 999.
// confirmTargetHealth reads findings only for fix, so recheck accepts "x".
const Case kCases[] = {
    {"workflow/loadOrgs", "", "begin_load_orgs"},
    {"workflow/loadOrgs", "[1]", "begin_load_orgs"},
    {"workflow/newComparison", R"({"x":1})", "begin_new_comparison"},
    {"workflow/selectSource", "{}", "Parameter 'endpoint' must be an object.", true},
    {"workflow/selectSource", R"({"endpoint":"org"})",
     "Parameter 'endpoint.kind' must be org, git or github.", true},
    {"workflow/selectSource", R"({"endpoint":{"kind":"Org"}})",
     "Parameter 'endpoint.kind' must be org, git or github.", true},
    {"workflow/selectSource", R"({"endpoint":{"kind":"github"}})",
     "GitHub endpoints are not yet supported.", true},
    {"workflow/selectSource", R"({"endpoint":{"kind":"org","alias":""}})",
     "An org endpoint must carry a non-empty 'alias'.", true},
    {"workflow/selectSource", R"({"endpoint":{"kind":"org","alias":" dev "}})",
     "select_source_endpoint org  dev "},
    {"workflow/selectSource", R"({"endpoint":{"kind":"git","path":""}})",
     "A git endpoint must carry a non-empty 'path'.", true},
    {"workflow/selectSource", R"({"endpoint":{"kind":"git","path":"r"}})",
     "A git endpoint must carry a 'branch' object.", true},
    // A path reaches the system cut at its NUL: "r" would be used.
    {"workflow/selectSource",
     R"({"endpoint":{"kind":"git","path":"r\u0000x","branch":{"name":"main"}}})",
     "Parameter 'endpoint.path' must not contain a NUL character.", true},
    {"workflow/selectSource", R"({"endpoint":{"kind":"git","path":"r","branch":"main"}})",
     "A git branch must carry a non-empty 'name'.", true},
    {"workflow/selectSource",
     R"({"endpoint":{"kind":"git","path":"r","branch":{"name":"m","kind":"Remote"}}})",
     "A git branch 'kind' must be local or remote.", true},
    {"workflow/selectSource",
     R"({"endpoint":{"kind":"git","path":"r","branch":{"name":"m","kind":7,"created":true}}})",
     "select_source_endpoint git /expanded/r m local remote=- base=- current=false create=false"},
    {"workflow/selectSource",
     R"({"endpoint":{"kind":"git","path":"r","branch":{"name":"m","kind":"remote","base":"","isCurrent":true,"create":true}}})",
     "select_source_endpoint git /expanded/r m remote remote=origin base= current=true "
     "create=true"},
    {"workflow/selectTarget", R"({"endpoint":{"kind":"org","alias":"prod"}})",
     "select_target_endpoint org prod"},
    {"workflow/selectMetadataType", R"({"metadataType":"NoSuchType","currentSelection":[]})",
     "Parameter 'metadataType' must be a selectable metadata type id.", true},
    {"workflow/selectMetadataType", R"({"metadataType":"ApexClass","currentSelection":[1]})",
     "Parameter 'currentSelection' must contain only strings.", true},
    {"workflow/selectMetadataType",
     R"({"metadataType":"ApexClass","currentSelection":["b","a","b"]})",
     "select_metadata_type ApexClass [a,b]"},
    {"workflow/compare", R"({"currentSelection":{}})",
     "Parameter 'currentSelection' must be an array of strings.", true},
    {"workflow/compare", R"({"currentSelection":[],"layoutMode":""})",
     "Parameter 'layoutMode' must be one of whole, elements.", true},
    {"workflow/compare", R"({"currentSelection":[],"allowBestEffortOnProduction":"true"})",
     "Parameter 'allowBestEffortOnProduction' must be a boolean.", true},
    {"workflow/compare", R"({"currentSelection":[],"retryUnexpectedErrorsAlone":1})",
     "Parameter 'retryUnexpectedErrorsAlone' must be a boolean.", true},
    {"workflow/compare", R"({"currentSelection":[],"layoutMode":null})",
     "begin_compare [] whole false false"},
    {"workflow/compare",
     R"({"currentSelection":["x"],"layoutMode":"elements","allowBestEffortOnProduction":true,"retryUnexpectedErrorsAlone":null})",
     "begin_compare [x] elements true false"},
    {"workflow/deploy", "{}", "Parameter 'selected' must be an array of component keys.", true},
    {"workflow/deploy", R"({"selected":[{"metadataType":"Nope","name":"A"}],"flsMode":"ALL"})",
     "Each 'selected' entry must have a known 'metadataType' and a 'name' string.", true},
    {"workflow/deploy", R"({"selected":[{"metadataType":"ApexClass"}],"flsMode":"ALL"})",
     "Each 'selected' entry must have a known 'metadataType' and a 'name' string.", true},
    {"workflow/deploy", R"({"selected":[],"flsMode":"all"})",
     "Parameter 'flsMode' must be one of NONE, ADDITIVE, ALL.", true},
    {"workflow/deploy", R"({"selected":[],"flsMode":"ALL","deployMode":"best_effort"})",
     "Parameter 'deployMode' must be one of BEST_EFFORT, VALIDATE_ONLY, ALL_OR_NOTHING.", true},
    {"workflow/deploy",
     R"({"selected":[{"metadataType":"ApexClass","name":""},{"metadataType":"ApexClass","name":""}],"flsMode":"ADDITIVE"})",
     "begin_deploy [ApexClass:] 1 0"},
    {"workflow/deploy", R"({"selected":[],"flsMode":"NONE","deployMode":5})",
     "begin_deploy [] 0 0"},
    {"workflow/deploy", R"({"selected":[],"flsMode":"NONE","deployMode":"VALIDATE_ONLY"})",
     "begin_deploy [] 0 1"},
    {"workflow/confirmTargetHealth", R"({"action":"Fix"})",
     "Parameter 'action' must be one of fix, recheck, deploy.", true},
    {"workflow/confirmTargetHealth", R"({"action":"fix","findings":[]})",
     "Parameter 'findings' must be a non-empty array of non-negative integers.", true},
    {"workflow/confirmTargetHealth", R"({"action":"fix","findings":[1,-1]})",
     "Parameter 'findings' must be a non-empty array of non-negative integers.", true},
    {"workflow/confirmTargetHealth", R"({"action":"fix","findings":[1.5]})",
     "Parameter 'findings' must be a non-empty array of non-negative integers.", true},
    {"workflow/confirmTargetHealth", R"({"action":"fix","findings":[2,0,2]})",
     "confirm_target_health fix [0,2]"},
    {"workflow/confirmTargetHealth", R"({"action":"recheck","findings":"x"})",
     "confirm_target_health recheck"},
    {"workflow/confirmTargetHealth", R"({"action":"deploy"})", "confirm_target_health deploy"},
    {"workflow/confirmTests", R"({"sessionId":3.0,"tests":[]})",
     "Parameter 'sessionId' must be a number.", true},
    {"workflow/confirmTests", R"({"sessionId":"3","tests":[]})",
     "Parameter 'sessionId' must be a number.", true},
    {"workflow/confirmTests", R"({"sessionId":-3,"tests":[]})",
     "Parameter 'sessionId' must be a number.", true},
    {"workflow/confirmTests", R"({"sessionId":0,"tests":"a"})",
     "Parameter 'tests' must be an array of strings.", true},
    {"workflow/confirmTests", R"({"sessionId":0,"tests":[true]})",
     "Parameter 'tests' must contain only strings.", true},
    {"workflow/confirmTests", R"({"sessionId":999,"tests":["b","a","b"]})",
     "confirm_tests [b,a,b] none"},
    {"workflow/confirmTests", R"({"sessionId":0,"tests":[],"deployMode":"ALL_OR_NOTHING"})",
     "confirm_tests [] 2"},
    {"workflow/confirmFlsContainers", R"({"containers":{}})",
     "Parameter 'containers' must be an array.", true},
    {"workflow/confirmFlsContainers", R"({"containers":[{"apiName":5}]})",
     "Each container 'kind' must be PERMISSION_SET or PROFILE.", true},
    {"workflow/confirmFlsContainers", R"({"containers":[{"kind":"PROFILE","apiName":5}]})",
     "Each container must have an 'apiName' string.", true},
    {"workflow/confirmFlsContainers",
     R"({"containers":[{"kind":"PROFILE","apiName":"A"},{"kind":"PERMISSION_SET","apiName":"A"},{"kind":"PROFILE","apiName":"A"}]})",
     "confirm_fls_containers [0:A,1:A] none"},
    {"workflow/quickDeploy", "null", "begin_quick_deploy"},
    {"workflow/back", "", "go_back"},
    {"workflow/backToReview", "", "back_to_review"},
    {"workflow/importSession", R"({"path":1})", "Parameter 'path' must be a string.", true},
    {"workflow/importSession", R"({"path":" a "})", "begin_import_session  a "},
    {"workflow/importManifest", "{}", "Parameter 'path' must be a string.", true},
    // Each path is refused before it reaches a file: keep.json would be read or written.
    {"workflow/importManifest", R"({"path":"keep.json\u0000.bak"})",
     "Parameter 'path' must not contain a NUL character.", true},
    {"workflow/importSession", R"({"path":"keep.json\u0000.bak"})",
     "Parameter 'path' must not contain a NUL character.", true},
    {"workflow/exportSession", R"({"path":"keep.json\u0000.bak"})",
     "Parameter 'path' must not contain a NUL character.", true},
    {"workflow/exportManifest", R"({"path":"keep.json\u0000.bak","currentSelection":[]})",
     "Parameter 'path' must not contain a NUL character.", true},
    {"workflow/initGitRepo", R"({"path":"repo\u0000x"})",
     "Parameter 'path' must not contain a NUL character.", true},
    {"workflow/importManifest", R"({"path":"p.xml"})", "begin_import_manifest p.xml"},
    {"workflow/inspectOrgPreparation", "", "inspect_org_preparation"},
    {"workflow/applyOrgPreparation", "", "apply_org_preparation"},
    {"workflow/createOrgAlias", R"({"side":"Target"})",
     "Parameter 'side' must be source or target.", true},
    {"workflow/createOrgAlias", R"({"side":"target","alias":1})",
     "Parameter 'alias' must be a string.", true},
    {"workflow/createOrgAlias", R"({"side":"source","alias":"a"})",
     "Parameter 'instanceUrl' must be a string.", true},
    {"workflow/createOrgAlias", R"({"side":"target","alias":"a","instanceUrl":"u"})",
     "begin_create_org_alias true a u"},
    {"workflow/cancel", R"({"operationId":-1})", "cancel_operation none"},
    {"workflow/cancel", R"({"operationId":4})", "cancel_operation 4"},
    {"workflow/getState", "", "get_workflow_state"},
    {"workflow/componentSource", R"({"sessionId":1,"metadataType":"Nope","name":"A"})",
     "Parameter 'metadataType' must be a known metadata type id.", true},
    {"workflow/componentSource", R"({"sessionId":1,"metadataType":"ApexClass"})",
     "Parameter 'name' must be a string.", true},
    {"workflow/setComponentBody", R"({"sessionId":1,"metadataType":"ApexClass","name":"A"})",
     "Parameter 'body' must be a string or null.", true},
    {"workflow/setComponentBody",
     R"({"sessionId":1,"metadataType":"ApexClass","name":"A","body":null})",
     "set_component_body 1 A <clear>"},
    {"workflow/exportSession", R"({"path":"s.json","selected":[]})",
     "Parameters 'selected' and 'flsMode' must be sent together or not at all.", true},
    {"workflow/exportSession", R"({"path":"s.json","selected":[],"flsMode":null})",
     "Parameters 'selected' and 'flsMode' must be sent together or not at all.", true},
    {"workflow/exportSession", R"({"path":"s.json","currentSelection":null,"tests":null})",
     "export_session_file s.json selection=none selected=none fls=none tests=none "
     "containers=none"},
    {"workflow/exportSession",
     R"({"path":"s.json","currentSelection":["b","a"],"selected":[],"flsMode":"ALL","tests":["t"],"containers":[]})",
     "export_session_file s.json selection=[a,b] selected=[] fls=2 tests=[t] containers=0"},
    {"workflow/exportManifest", R"({"path":"p.xml"})",
     "Parameter 'currentSelection' must be an array of strings.", true},
    {"workflow/clearManifest", "", "clear_manifest_selection"},
    {"workflow/initGitRepo", "{}", "Parameter 'path' must be a string.", true},
    {"workflow/initGitRepo", R"({"path":"repo"})", "run_init_git_repo /expanded/repo"},
    {"workflow/inspectGitRepo", R"({"path":"repo"})", "run_inspect_git_repo /expanded/repo"},
    {"workflow/setLogLevel", R"({"level":"Off"})",
     "Parameter 'level' must be one of off, standard, detailed.", true},
};

// Every text that reaches a file name or the argument list of git or the CLI would arrive cut at
// its NUL ("dev" for "dev\0x"): each is refused before the workflow sees it.
const Case kNulCases[] = {
    {"workflow/selectSource", R"({"endpoint":{"kind":"org","alias":"dev\u0000x"}})",
     "Parameter 'endpoint.alias' must not contain a NUL character.", true},
    {"workflow/selectTarget",
     R"({"endpoint":{"kind":"git","path":"r","branch":{"name":"main\u0000x"}}})",
     "Parameter 'endpoint.branch.name' must not contain a NUL character.", true},
    {"workflow/selectTarget",
     R"({"endpoint":{"kind":"git","path":"r","branch":{"name":"m","kind":"remote","remote":"up\u0000x"}}})",
     "Parameter 'endpoint.branch.remote' must not contain a NUL character.", true},
    {"workflow/selectSource",
     R"({"endpoint":{"kind":"git","path":"r","branch":{"name":"m","create":true,"base":"main\u0000x"}}})",
     "Parameter 'endpoint.branch.base' must not contain a NUL character.", true},
    {"workflow/selectMetadataType",
     R"({"metadataType":"ApexClass","currentSelection":["a","b\u0000x"]})",
     "Parameter 'currentSelection' must not contain a NUL character.", true},
    {"workflow/compare", R"({"currentSelection":["\u0000"]})",
     "Parameter 'currentSelection' must not contain a NUL character.", true},
    {"workflow/deploy",
     R"({"selected":[{"metadataType":"ApexClass","name":"A\u0000x"}],"flsMode":"ALL"})",
     "Parameter 'selected.name' must not contain a NUL character.", true},
    {"workflow/confirmTests", R"({"sessionId":0,"tests":["T\u0000x"]})",
     "Parameter 'tests' must not contain a NUL character.", true},
    {"workflow/confirmFlsContainers",
     R"({"containers":[{"kind":"PROFILE","apiName":"Admin\u0000x"}]})",
     "Parameter 'containers.apiName' must not contain a NUL character.", true},
    {"workflow/exportSession", R"({"path":"s.json","tests":["T\u0000x"]})",
     "Parameter 'tests' must not contain a NUL character.", true},
    {"workflow/exportSession",
     R"({"path":"s.json","containers":[{"kind":"PROFILE","apiName":"A\u0000x"}]})",
     "Parameter 'containers.apiName' must not contain a NUL character.", true},
    {"workflow/exportManifest", R"({"path":"p.xml","currentSelection":["a\u0000x"]})",
     "Parameter 'currentSelection' must not contain a NUL character.", true},
    {"workflow/createOrgAlias", R"({"side":"target","alias":"a\u0000x","instanceUrl":"u"})",
     "Parameter 'alias' must not contain a NUL character.", true},
    {"workflow/createOrgAlias",
     R"({"side":"target","alias":"a","instanceUrl":"https://login.example.com\u0000x"})",
     "Parameter 'instanceUrl' must not contain a NUL character.", true},
    {"workflow/componentSource", R"({"sessionId":1,"metadataType":"ApexClass","name":"A\u0000x"})",
     "Parameter 'name' must not contain a NUL character.", true},
    {"workflow/setComponentBody",
     R"({"sessionId":1,"metadataType":"ApexClass","name":"A\u0000x","body":null})",
     "Parameter 'name' must not contain a NUL character.", true},
};

// Routes one case against a fresh RecordingWorkflow and SettingsLog, then checks the outcome. A
// refused case must yield exactly kInvalidParams with the expected sentence and no recorded call.
// An accepted case must record exactly one call equal to the expected text.
void expect_routed(const ServerServices& services, const Case& c) {
  // All cases run inside one TEST, so the trace is what tells a failure's method and parameters
  // apart.
  SCOPED_TRACE(std::string(c.method) + " " + c.params);
  testing::RecordingWorkflow workflow;
  SettingsLog log;
  // Empty text means the request has no parameters; it becomes JSON null rather than being parsed.
  const Json params = std::string_view(c.params).empty() ? Json(nullptr) : Json::parse(c.params);
  // The router gets the workflow, the log and the services together with the method name and
  // parameters; its result holds either the answer or an RpcError.
  const auto outcome = route_workflow_method({workflow, log, services}, c.method, params);
  if (c.refused) {
    // ASSERT returns from this function at once, so error() is never read from an outcome that
    // holds a value.
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), (protocol::RpcError{protocol::kInvalidParams, c.expected}));
    // Validation must finish before the workflow is touched; a refusal that came after a partial
    // call would leave that call recorded here.
    EXPECT_TRUE(workflow.calls.empty());
  } else {
    // On an unexpected refusal, the router's own message is streamed into the failure.
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
    // Compares the whole list, so a second call, or no call at all, fails just as a wrong argument
    // does.
    EXPECT_EQ(workflow.calls, std::vector<std::string>{c.expected});
  }
}

// All kCases share one services object. The rows also fix how lists are reduced.
// selectMetadataType sorts and merges its selection (["b","a","b"] records [a,b]), and
// exportSession sorts its currentSelection. deploy keys, confirmTargetHealth findings ([2,0,2]
// records [0,2]) and FLS containers drop duplicates. confirmTests passes the tests on exactly as
// sent, duplicates included ([b,a,b]).
TEST(WorkflowRouter, DecodesEveryMethodIntoItsCallOrItsRefusal) {
  const ServerServices services = test_services();
  for (const Case& c : kCases) {
    expect_routed(services, c);
  }
}

// Each text member that would name a file, branch, alias, URL or component is refused when it
// holds a NUL. The sentence names the member by its path, as 'endpoint.branch.remote',
// 'selected.name' and 'containers.apiName' show.
TEST(WorkflowRouter, RefusesANulInEveryTextThatNamesSomething) {
  const ServerServices services = test_services();
  for (const Case& c : kNulCases) {
    expect_routed(services, c);
  }
}

// Counts distinct method names in kCases only, so the count of 28 holds only while each method
// keeps at least one row there; rows in kNulCases and in the answer cases are not counted.
TEST(WorkflowRouter, CoversAllTwentyEightMethods) {
  // A set, because most methods have several rows and each name must count once.
  std::set<std::string> methods;
  for (const Case& c : kCases) {
    methods.insert(c.method);
  }
  EXPECT_EQ(methods.size(), 28U);
}

// A request checked by its answer instead of by the recorded call.
struct AnswerCase {
  const char* method;
  const char* params;
  // Errors are flattened to text, e.g. "error -32601 Unknown method: getState", so success rows
  // and failure rows compare the same way.
  const char* answer; // compact JSON of the result, or "error <code> <message>"
};

// loadOrgs answers operationId 7, while back, selectTarget and backToReview answer
// "operationId":null. cancel without an id answers cancelled true, and with id 3 answers false.
// setComponentBody answers edited true, or a -32602 error for the name "Long" and a -32000 error
// for "Gone". exportManifest with an empty selection is a -32000 error rather than a parameter
// refusal. setLogLevel answers the new level with a null path.
TEST(WorkflowRouter, ShapesEachAnswer) {
  const ServerServices services = test_services();
  // Parameters here are always JSON text, with "{}" in place of absent ones, so no row sends null.
  // An unprefixed "getState" is not a workflow method and comes back as -32601 with its name.
  const AnswerCase cases[] = {
      {"workflow/loadOrgs", "{}", R"({"operationId":7})"},
      {"workflow/back", "{}", R"({"operationId":null})"},
      {"workflow/selectTarget", R"({"endpoint":{"kind":"org","alias":"a"}})",
       R"({"operationId":null})"},
      {"workflow/backToReview", "{}", R"({"operationId":null})"},
      {"workflow/cancel", "{}", R"({"cancelled":true})"},
      {"workflow/cancel", R"({"operationId":3})", R"({"cancelled":false})"},
      {"workflow/getState", "{}",
       R"({"state":{"kind":"comparing","activeOperation":{"operationId":7,"kind":"compare"}}})"},
      {"workflow/componentSource", R"({"sessionId":4,"metadataType":"ApexClass","name":"A"})",
       R"({"session":4,"name":"A"})"},
      {"workflow/setComponentBody",
       R"({"sessionId":1,"metadataType":"ApexClass","name":"A","body":"x"})", R"({"edited":true})"},
      {"workflow/setComponentBody",
       R"({"sessionId":1,"metadataType":"ApexClass","name":"Long","body":"x"})",
       "error -32602 The edited document is longer than 5 characters."},
      {"workflow/setComponentBody",
       R"({"sessionId":1,"metadataType":"ApexClass","name":"Gone","body":"x"})",
       "error -32000 There is no active comparison session for this request."},
      {"workflow/exportSession", R"({"path":"p"})", R"({"written":true})"},
      {"workflow/exportManifest", R"({"path":"p","currentSelection":[]})",
       "error -32000 Select at least one component to export."},
      {"workflow/clearManifest", "{}", R"({"cleared":true})"},
      {"workflow/inspectGitRepo", R"({"path":"r"})", R"({"valid":false})"},
      {"workflow/setLogLevel", R"({"level":"off"})", R"({"level":"off","path":null})"},
      {"getState", "{}", "error -32601 Unknown method: getState"},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.params);
    // Fresh for each row, so no recorded call or log level carries over.
    testing::RecordingWorkflow workflow;
    SettingsLog log;
    // Every row has JSON text, so params are parsed directly, unlike in expect_routed.
    const auto outcome =
        route_workflow_method({workflow, log, services}, c.method, Json::parse(c.params));
    // Both outcomes become one string, so a single EXPECT_EQ covers answers and errors alike.
    const std::string answer =
        outcome ? outcome->dump()
                : fmt::format("error {} {}", outcome.error().code, outcome.error().message);
    EXPECT_EQ(answer, c.answer);
  }
}

} // namespace
} // namespace quillmark::server
