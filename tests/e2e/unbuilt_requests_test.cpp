// Requests whose work is not built yet are refused with a sentence, never with an internal
// error and never with a false success.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "server_session.h"

namespace quillmark::e2e {
namespace {

using json::Json;

std::string home() {
  return std::getenv("HOME");
}

TEST(UnbuiltRequests, AreRefusedWithWhatIsMissing) {
  ServerSession server({});
  const Json initialized = server.request(
      "initialize", {{"protocolVersion", 41}, {"workspaceRoot", home() + "/unbuilt"}});
  ASSERT_TRUE(initialized.contains("result")) << initialized.dump();

  std::filesystem::create_directories(home() + "/not-a-repo");
  const Json inspected =
      server.request("workflow/inspectGitRepo", {{"path", home() + "/not-a-repo"}});
  EXPECT_EQ(inspected["result"].dump(),
            R"({"valid":false,"reason":"Inspecting a git repository is not available in this )"
            R"(configuration.","sfdxProject":false,"currentBranch":null,"branches":[],)"
            R"("canInitialize":false})");
  EXPECT_EQ(server.shut_down(), 0);
}

} // namespace
} // namespace quillmark::e2e
