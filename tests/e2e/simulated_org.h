// The simulated Salesforce orgs (tests/sim_org/serve.py) as a child process of one test: started
// in a state folder, read back from its simulator.json, and always stopped again.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "json/json.h"

namespace quillmark::e2e {

class SimulatedOrg {
 public:
  // Starts the orgs `src` and `tgt` with their state (and private HOME) under `state_dir`;
  // `config` becomes the simulator's --config file unless it is null; `fixtures`, when given,
  // replaces tests/sim_org/fixtures/orgs. Waits until the simulator has written where it
  // listens; the error tells why it never did.
  static std::expected<std::unique_ptr<SimulatedOrg>, std::string>
  start(const std::filesystem::path& state_dir, const json::Json& config,
        const std::filesystem::path& fixtures = {});

  // Only `start` can make the key; the constructor is public for std::make_unique.
  class StartKey {
    friend class SimulatedOrg;
    StartKey() = default;
  };
  SimulatedOrg(StartKey, pid_t pid, int stdin_pipe, std::filesystem::path state_dir);
  // Stops the simulator with SIGTERM and waits for it; kills it when it does not end.
  ~SimulatedOrg();
  SimulatedOrg(const SimulatedOrg&) = delete;
  SimulatedOrg& operator=(const SimulatedOrg&) = delete;

  // The variables (HOME among them) that make `sf` find the simulated orgs and trust them.
  const std::map<std::string, std::string>& environment() const { return environment_; }

  // `simulator.json` as written: port, instanceUrl, aliases with usernames and org ids, ...
  const json::Json& description() const { return description_; }

  // The entries of `kind` ("deploy", "create", ...) in the journal of `alias`, in the order the
  // org received them.
  std::vector<json::Json> journal_entries(std::string_view alias, std::string_view kind) const;

  // The session token the CLI holds for `alias`; the secret that must never leak.
  std::string access_token(std::string_view alias) const;

 private:
  std::expected<void, std::string> wait_until_listening();

  pid_t pid_ = -1;
  // The write end of the simulator's standard input: should this test program die without
  // stopping it, the closed pipe ends the simulator too.
  int stdin_pipe_ = -1;
  std::filesystem::path state_dir_;
  json::Json description_;
  std::map<std::string, std::string> environment_;
};

} // namespace quillmark::e2e
