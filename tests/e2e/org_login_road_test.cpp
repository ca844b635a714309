// A new org alias by browser login, through the real binary, the pinned `sf` and the simulated
// orgs: the CLI opens the sign-in page with the browser stand-in ($BROWSER, which the CLI's own
// opener uses when no desktop runs), the stand-in follows the redirect to the CLI's loopback
// OAuth server, and the new alias is listed and chosen. Also the CLI's own refusals: another
// program on the OAuth port, and a headless machine.
//
// Every login needs the CLI's one loopback OAuth port, so the roads run one after another in one
// test; no other test uses that port.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <unistd.h>

#include "build_paths.h"
#include "pinned_sf.h"
#include "server_session.h"
#include "simulated_org.h"
#include "state_reading.h"

namespace quillmark::e2e {
namespace {

namespace fs = std::filesystem;
using json::Json;

// A login starts Node.js twice over (the CLI and its opener) and waits for the browser.
constexpr auto kLoginStepLimit = std::chrono::seconds(150);
constexpr std::uint16_t kOAuthPort = 1717;

constexpr std::string_view kPortInUseText = "Another Salesforce login is already running on the "
                                            "local OAuth port. Wait for it to finish, then retry.";
constexpr std::string_view kHeadlessText = "A browser login is not available in this environment. "
                                           "Authenticate the org in a terminal instead.";

bool org_login_is_idle_selecting(const Json& state) {
  return state["state"]["kind"] == "selecting" && !state["state"].contains("activeOperation");
}

std::string org_login_read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Holds 127.0.0.1:1717 as another login would.
class PortHolder {
 public:
  PortHolder() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const int on = 1;
    ::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kOAuthPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound_ = ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
             ::listen(socket_, 4) == 0;
  }
  ~PortHolder() { ::close(socket_); }
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;
  bool bound() const { return bound_; }

 private:
  int socket_;
  bool bound_ = false;
};

class OrgLoginRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    QM_REQUIRE_PINNED_SF();
    root_ = fs::path(std::getenv("HOME")) / "org-login-road";
    fs::remove_all(root_);
    fs::create_directories(root_ / "workspace");
    // Two orgs the CLI holds no login for: the browser signs in to them in this order.
    auto org = SimulatedOrg::start(root_ / "sim", Json{{"fresh", {{"signInFrom", "tgt"}}},
                                                       {"newsrc", {{"signInFrom", "src"}}}});
    ASSERT_TRUE(org) << org.error();
    org_ = std::move(*org);
  }

  void start_server(const std::map<std::string, std::string>& extra = {}) {
    server_.reset();
    std::map<std::string, std::string> environment = org_->environment();
    environment["PATH"] =
        fs::path(std::getenv("QM_SF_BINARY")).parent_path().string() + ":" + std::getenv("PATH");
    environment["BROWSER"] =
        (test_support::source_root() / "tests/support/browser_stand_in").string();
    environment["QM_BROWSER_STAND_IN_LOG"] = browser_log().string();
    // No desktop: the CLI's opener then hands the page to $BROWSER.
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION"}) {
      environment[name] = "";
    }
    environment.insert(extra.begin(), extra.end());
    // Each session starts with no remembered sides, so nothing loads behind the next request.
    fs::remove(fs::path(environment.at("XDG_DATA_HOME")) / "tideloom" / "last-endpoints.json");
    server_ = std::make_unique<ServerSession>(environment);
    const Json answer =
        server_->request("initialize", {{"protocolVersion", 41},
                                        {"workspaceRoot", (root_ / "workspace").string()},
                                        {"capabilities", {{"log", "detailed"}}}});
    ASSERT_TRUE(answer.contains("result")) << answer.dump();
    const Json loaded = server_->request("workflow/loadOrgs");
    ASSERT_TRUE(operation_id(loaded).is_number_unsigned()) << loaded.dump();
    const auto states = server_->states_until(org_login_is_idle_selecting, kLoginStepLimit);
    ASSERT_FALSE(states.empty());
  }

  // Asks for a new alias and returns the states published until the screen is idle again and
  // `done` holds.
  std::vector<Json> create_alias(std::string_view side, std::string_view alias,
                                 const std::function<bool(const Json&)>& done) {
    const Json answer = server_->request(
        "workflow/createOrgAlias",
        {{"side", side}, {"alias", alias}, {"instanceUrl", org_->description()["instanceUrl"]}});
    EXPECT_TRUE(operation_id(answer).is_number_unsigned()) << answer.dump();
    return server_->states_until(
        [&](const Json& s) {
          return (org_login_is_idle_selecting(s) && done(s)) || s["state"]["kind"] == "error";
        },
        kLoginStepLimit);
  }

  // The `sf` commands the session log holds since the last `createOrgAlias` began.
  Strings commands_since_login() {
    EXPECT_EQ(server_->shut_down(), 0);
    // One log file per server process; the directory lists them in no set order, and the
    // commands of the latest login must come last.
    std::vector<fs::path> logs;
    for (const auto& entry : fs::directory_iterator(root_ / "workspace" / "tideloom" / "logs")) {
      logs.push_back(entry.path());
    }
    std::sort(logs.begin(), logs.end(), [](const fs::path& a, const fs::path& b) {
      return std::pair{fs::last_write_time(a), a} < std::pair{fs::last_write_time(b), b};
    });
    std::vector<Json> records;
    for (const fs::path& log : logs) {
      std::ifstream in(log);
      for (std::string line; std::getline(in, line);) {
        records.push_back(Json::parse(line));
      }
    }
    Strings commands;
    for (const Json& record : records) {
      if (record["event"] == "operationStarted" && record["kind"] == "createOrgAlias") {
        commands.clear();
      } else if (record["event"] == "cli") {
        commands.push_back(record["command"].get<std::string>() + " " + record.value("org", "-"));
      }
    }
    return commands;
  }

  fs::path browser_log() const { return root_ / "browser.log"; }

  fs::path root_;
  std::unique_ptr<SimulatedOrg> org_;
  std::unique_ptr<ServerSession> server_;
};

TEST_F(OrgLoginRoad, SignsInThroughTheBrowserAndUsesTheNewAlias) {
  const Json& signed_in = org_->description()["aliases"];

  // As the target: listed with the org's own user and id, and chosen.
  ASSERT_NO_FATAL_FAILURE(start_server());
  auto states = create_alias("target", "fresh",
                             [](const Json& s) { return s["state"]["target"] != nullptr; });
  ASSERT_FALSE(states.empty());
  const Json& target_screen = states.back()["state"];
  ASSERT_EQ(target_screen["kind"], "selecting") << target_screen.dump();
  EXPECT_EQ(target_screen["errorMessage"], nullptr);
  EXPECT_EQ(target_screen["target"]["alias"], "fresh");
  EXPECT_EQ(target_screen["target"]["username"], signed_in["fresh"]["username"]);
  EXPECT_EQ(target_screen["target"]["orgId"], signed_in["fresh"]["orgId"]);
  EXPECT_EQ(aliases(target_screen["orgs"]), (Strings{"fresh", "src", "tgt"}));
  EXPECT_EQ(target_screen["source"], nullptr);
  // The screen stayed on the selection while the browser was open.
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.front()["state"]["kind"], "selecting");
  EXPECT_EQ(states.front()["state"]["activeOperation"]["kind"], "createOrgAlias");
  EXPECT_TRUE(std::none_of(states.begin(), states.end(), [](const Json& s) {
    return s["state"]["kind"] == "loadingComponents";
  }));
  const std::string opened = org_login_read_file(browser_log());
  EXPECT_EQ(opened.rfind("opened " + org_->description()["instanceUrl"].get<std::string>() +
                             "/services/oauth2/authorize?",
                         0),
            0U)
      << opened;
  EXPECT_NE(opened.find("\nredirected 200\n"), std::string::npos) << opened;
  // One login, then the org list loaded again (after the CLI check that every load makes).
  EXPECT_EQ(commands_since_login(), (Strings{"org login web -", "version -", "org list -"}));

  // As the source: chosen, and its components start loading.
  ASSERT_NO_FATAL_FAILURE(start_server());
  states = create_alias("source", "newsrc", [](const Json& s) {
    return s["state"]["source"] != nullptr && s["state"].contains("components") &&
           !s["state"]["components"].empty();
  });
  ASSERT_FALSE(states.empty());
  const Json& source_screen = states.back()["state"];
  ASSERT_EQ(source_screen["kind"], "selecting") << source_screen.dump();
  EXPECT_EQ(source_screen["source"]["alias"], "newsrc");
  EXPECT_EQ(source_screen["source"]["orgId"], signed_in["newsrc"]["orgId"]);
  EXPECT_TRUE(std::any_of(states.begin(), states.end(), [](const Json& s) {
    return s["state"]["kind"] == "loadingComponents" && s["state"]["source"]["alias"] == "newsrc";
  }));
  EXPECT_EQ(api_names(source_screen["components"]), (Strings{"Account", "Invoice__c", "Product2"}));
  const Strings source_commands = commands_since_login();
  ASSERT_GE(source_commands.size(), 3U);
  EXPECT_EQ(Strings(source_commands.begin(), source_commands.begin() + 3),
            (Strings{"org login web -", "version -", "org list -"}));
  // The component listing of the new source follows; other workers (the org list refresh, the
  // key check) may start commands around it, so only its presence is certain.
  EXPECT_NE(std::find(source_commands.begin() + 3, source_commands.end(), "data query newsrc"),
            source_commands.end());

  // Another program holds the OAuth port: the CLI refuses before any browser opens.
  ASSERT_NO_FATAL_FAILURE(start_server());
  {
    const PortHolder holder;
    ASSERT_TRUE(holder.bound()) << "127.0.0.1:" << kOAuthPort << " is taken";
    states = create_alias("target", "blocked",
                          [](const Json& s) { return s["state"]["errorMessage"] != nullptr; });
  }
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back()["state"]["errorMessage"], kPortInUseText) << states.back().dump();
  EXPECT_EQ(commands_since_login(), (Strings{"org login web -"}));

  // A headless machine.
  ASSERT_NO_FATAL_FAILURE(start_server({{"SF_CONTAINER_MODE", "true"}}));
  states = create_alias("source", "headless",
                        [](const Json& s) { return s["state"]["errorMessage"] != nullptr; });
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back()["state"]["errorMessage"], kHeadlessText) << states.back().dump();
  EXPECT_EQ(states.back()["state"]["source"], nullptr);
  EXPECT_EQ(commands_since_login(), (Strings{"org login web -"}));
  // Only the two successful logins opened the browser.
  const std::string browser = org_login_read_file(browser_log());
  EXPECT_EQ(std::count(browser.begin(), browser.end(), '\n'), 4) << browser;
}

TEST_F(OrgLoginRoad, RefusesABadAliasOrUrlBeforeAnyBrowserOpens) {
  ASSERT_NO_FATAL_FAILURE(start_server());
  struct Case {
    std::string alias;
    std::string url;
    std::string expected;
  };
  const std::string url = org_->description()["instanceUrl"];
  const std::vector<Case> cases = {
      {"-qa", url, "An org alias must not begin with \"-\"."},
      {"SRC", url, "Alias \"SRC\" already exists. Choose another name, or reload orgs."},
      {"two words", url, "An org alias must not contain spaces or tabs."},
      {"new", "http://127.0.0.1", "The instance URL must start with https://."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alias);
    const Json answer =
        server_->request("workflow/createOrgAlias",
                         {{"side", "target"}, {"alias", c.alias}, {"instanceUrl", c.url}});
    ASSERT_TRUE(operation_id(answer).is_number_unsigned()) << answer.dump();
    const auto states = server_->states_until(
        [](const Json& s) {
          return org_login_is_idle_selecting(s) && s["state"]["errorMessage"] != nullptr;
        },
        kLoginStepLimit);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back()["state"]["errorMessage"], c.expected);
  }
  // Every refusal came before the CLI was asked.
  EXPECT_EQ(commands_since_login(), Strings{});
  EXPECT_FALSE(fs::exists(browser_log()));
}

} // namespace
} // namespace quillmark::e2e
