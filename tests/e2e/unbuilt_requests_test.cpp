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

  struct Case {
    const char* method;
    Json params;
    const char* error;
  };
  const Case refusals[] = {
      {"workflow/exportSession",
       {{"path", home() + "/session.json"}},
       "Exporting a session is not available in this configuration."},
      {"workflow/clearManifest", Json::object(),
       "Clearing the manifest selection is not available in this configuration."},
  };
  for (const Case& c : refusals) {
    const Json answer = server.request(c.method, c.params);
    EXPECT_EQ(answer["error"], (Json{{"code", -32000}, {"message", c.error}})) << c.method;
  }
  EXPECT_FALSE(std::filesystem::exists(home() + "/session.json"));

  EXPECT_EQ(server.shut_down(), 0);
}

} // namespace
} // namespace quillmark::e2e
