// The demo's driver (tests/support/demo_driver.py, run by scripts/demo) through the real binary,
// the pinned Salesforce CLI (QM_SF_BINARY) and the simulated review orgs: what it prints for the
// review, the validation and quick deploy results, the changed class in the target org, and the
// `sf` processes of each step. Running it here keeps the demo working.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "build_paths.h"
#include "workflow_road.h"

namespace quillmark::e2e {
namespace {

namespace fs = std::filesystem;
using json::Json;

// The driver runs at this terminal width, which leaves each side of a side-by-side text this
// many columns.
constexpr int kDemoColumns = 160;
constexpr std::size_t kDemoSideColumns = (kDemoColumns - 5) / 2;

// A table row as the driver prints it: cells separated by runs of two or more spaces.
std::vector<std::string> demo_cells(std::string_view line) {
  std::vector<std::string> cells;
  std::size_t start = line.find_first_not_of(' ');
  while (start != std::string_view::npos) {
    std::size_t end = line.find("  ", start);
    cells.emplace_back(line.substr(start, end == std::string_view::npos ? end : end - start));
    start = end == std::string_view::npos ? end : line.find_first_not_of(' ', end);
  }
  return cells;
}

// The lines of `output` after the first that begins with `heading`, up to the next empty line.
std::vector<std::string> demo_section(const std::string& output, std::string_view heading) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (inside && line.empty()) {
      break;
    }
    if (inside) {
      lines.push_back(line);
    }
    inside = inside || line.starts_with(heading);
  }
  return lines;
}

// The rows of a printed table, below its heading and rule.
std::vector<std::vector<std::string>> demo_table(const std::vector<std::string>& section) {
  std::vector<std::vector<std::string>> rows;
  bool below_rule = false;
  for (const std::string& line : section) {
    if (below_rule && !line.starts_with("Apex tests:")) {
      rows.push_back(demo_cells(line));
    }
    below_rule = below_rule || line.starts_with("---");
  }
  return rows;
}

// The two texts of a side-by-side section, put back together from their columns.
std::pair<std::string, std::string> demo_sides(const std::vector<std::string>& section) {
  std::string left;
  std::string right;
  for (std::size_t i = 1; i < section.size(); ++i) {
    const std::string line = section[i] + std::string(kDemoSideColumns + 4, ' ');
    const char mark = line[2 + kDemoSideColumns + 1];
    std::string old_text = line.substr(2, kDemoSideColumns);
    old_text.erase(old_text.find_last_not_of(' ') + 1);
    std::string new_text = section[i].size() > 2 + kDemoSideColumns + 3
                               ? section[i].substr(2 + kDemoSideColumns + 3)
                               : std::string();
    if (mark != '>') {
      left += old_text + "\n";
    }
    if (mark != '<') {
      right += new_text + "\n";
    }
  }
  return {left, right};
}

class DemoRoad : public WorkflowRoad {
 protected:
  // Runs the driver against fresh simulated review orgs at a fixed terminal width; its output
  // is a pipe, so progress comes as plain lines.
  std::string run_demo_driver(int* status) {
    fresh_root("demo-road");
    auto org = SimulatedOrg::start(root_ / "sim", nullptr, review_org_fixtures());
    EXPECT_TRUE(org) << org.error();
    if (!org) {
      return {};
    }
    org_ = std::move(*org);
    const std::string command =
        "COLUMNS=" + std::to_string(kDemoColumns) + " python3 '" +
        (test_support::source_root() / "tests/support/demo_driver.py").string() +
        "' --quillmark '" + test_support::built_program(QM_QUILLMARK_BINARY).string() +
        "' --simulator-state '" + (root_ / "sim").string() + "' --sf '" +
        std::getenv("QM_SF_BINARY") + "' --workspace '" + workspace().string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    if (pipe == nullptr) {
      return {};
    }
    std::string output;
    char buffer[4096];
    for (std::size_t read = 0; (read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
      output.append(buffer, read);
    }
    *status = ::pclose(pipe);
    return output;
  }
};

TEST_F(DemoRoad, TheDriverComparesValidatesQuickDeploysAndShowsTheTargetFile) {
  int status = -1;
  const std::string output = run_demo_driver(&status);
  ASSERT_EQ(status, 0) << output;
  EXPECT_NE(output.find("\n  src    admin@source.sim"), std::string::npos) << output;
  EXPECT_NE(output.find("\n  retrievingMetadata: Retrieving metadata from both sides…\n"),
            std::string::npos)
      << output;

  using Rows = std::vector<std::vector<std::string>>;
  // Each row says why it is there and what changed; a row without change offers no deploy.
  const Rows review = {
      {"CustomField", "Account.Region__c", "ADD", "yes", "-", "Missing in target"},
      {"CustomField", "Account.Segment__c", "UPDATE", "yes", "-", "Length: 80 -> 40"},
      {"CustomField", "Account.Tier__c", "NO_CHANGE", "-", "-", "No metadata changes"},
      {"CustomObject", "Account", "NO_CHANGE", "-", "-", "No metadata changes"},
      {"ApexClass", "AccountRouter", "ADD", "yes", "-", "Required by AccountServiceTest"},
      {"ApexClass", "AccountService", "UPDATE", "yes", "CustomField:Account.Region__c", "Body"},
      {"ApexClass", "AccountServiceTest", "ADD", "yes", "ApexClass:AccountRouter",
       "Missing in target"},
      {"ApexClass", "Constants", "NO_CHANGE", "-", "-", "No metadata changes"},
      {"ApexClass", "Formatter", "UPDATE", "yes", "-", "Body"},
      {"Layout", "Account-Account Layout::field:Region__c", "ADD", "yes",
       "CustomField:Account.Region__c", "Missing in target"},
      {"Flow", "Route_Invoices", "UPDATE", "yes", "-",
       "Status: Active -> Draft; Definition changed"},
  };
  EXPECT_EQ(demo_table(demo_section(output, "Review of src against tgt")), review) << output;

  const auto outcomes = [](std::string_view message, bool whole_layout) {
    Rows rows = {
        {"ApexClass", "AccountRouter", "ADD", "SUCCEEDED", std::string(message)},
        {"ApexClass", "AccountService", "UPDATE", "SUCCEEDED", std::string(message)},
        {"ApexClass", "AccountServiceTest", "ADD", "SUCCEEDED", std::string(message)},
        {"CustomField", "Account.Region__c", "ADD", "SUCCEEDED", std::string(message)},
    };
    rows.push_back(
        whole_layout ? std::vector<std::string>{"Layout", "Account-Account Layout", "UPDATE",
                                                "SUCCEEDED", std::string(message)}
                     : std::vector<std::string>{"Layout", "Account-Account Layout::field:Region__c",
                                                "ADD", "SUCCEEDED", std::string(message)});
    return rows;
  };
  Rows validated = demo_table(demo_section(output, "Validated in "));
  std::sort(validated.begin(), validated.end());
  Rows expected_validated = outcomes("Component would deploy successfully.", false);
  std::sort(expected_validated.begin(), expected_validated.end());
  EXPECT_EQ(validated, expected_validated) << output;
  EXPECT_NE(output.find("\nApex tests: 1 run, 0 failed.\n"), std::string::npos) << output;
  Rows deployed = demo_table(demo_section(output, "Quick-deployed in "));
  std::sort(deployed.begin(), deployed.end());
  Rows expected_deployed = outcomes("Component deployed successfully.", true);
  std::sort(expected_deployed.begin(), expected_deployed.end());
  EXPECT_EQ(deployed, expected_deployed) << output;

  // The class as the target held it before, beside what it holds now: the source's text, which
  // the simulated target really received.
  const fs::path fixtures = review_org_fixtures();
  const auto [before, now] =
      demo_sides(demo_section(output, "classes/AccountService.cls in the target org"));
  EXPECT_EQ(before, read_road_file(fixtures / "tgt/metadata/classes/AccountService.cls"));
  EXPECT_EQ(now, read_road_file(fixtures / "src/metadata/classes/AccountService.cls"));
  const Json target =
      Json::parse(read_road_file(org_->description().at("metadata").at("tgt").get<std::string>()));
  EXPECT_EQ(target["classes/AccountService.cls"], now);

  // The `sf` processes of each step: the compare checks the CLI and the orgs again, follows
  // the dependencies and retrieves both sides; the validation lists the tests, resolves the
  // target, retrieves its layout to merge the element into and deploys once; the quick deploy
  // sends the validated job on.
  std::map<std::string, std::string> starts;
  for (const std::vector<std::string>& row : demo_table(demo_section(output, "Step "))) {
    if (row.size() >= 3) {
      starts[row[0]] = row[2];
    }
  }
  EXPECT_EQ(starts["compare"], "17") << output;
  EXPECT_EQ(starts["validate"], "7") << output;
  EXPECT_EQ(starts["quick deploy"], "1") << output;
}

} // namespace
} // namespace quillmark::e2e
