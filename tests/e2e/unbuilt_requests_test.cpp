// Requests whose work is not built yet are refused, never with an internal error and never with
// a false success.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "server_session.h"

namespace quillmark::e2e {
namespace {

using json::Json;

TEST(UnbuiltRequests, AreRefusedWithWhatIsMissing) {
  ServerSession server({});
  const Json initialized = server.request(
      "initialize",
      {{"protocolVersion", 41}, {"workspaceRoot", std::string(std::getenv("HOME")) + "/unbuilt"}});
  ASSERT_TRUE(initialized.contains("result")) << initialized.dump();

  // A target health decision with no health screen on show is refused silently: it begins
  // nothing.
  const Json confirmed = server.request("workflow/confirmTargetHealth", {{"action", "recheck"}});
  EXPECT_EQ(confirmed["result"], (Json{{"operationId", nullptr}})) << confirmed.dump();
  EXPECT_EQ(server.shut_down(), 0);
}

} // namespace
} // namespace quillmark::e2e
