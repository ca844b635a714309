// A failed deployment read back into its result rows: the answer with one failure per member,
// each with a message of its own (Salesforce names the component in it), at 1,000, 4,000 and
// 16,000 failures, so that one run shows whether the cost per failure holds as they grow.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/cli_response.h"
#include "domain/comparison_row.h"
#include "json/json.h"
#include "packaging/deploy_reply.h"
#include "packaging/single_package.h"

namespace {

using namespace quillmark;

// Builds a failed deployment answer with one component failure per field, each message naming its
// own field, and times reading it back into outcome rows. failed_deployment fills the request, the
// comparison rows and the CLI response in step, parsing the answer text once outside the timing.
// The benchmark parses the result, takes the DeployError it must hold, std::get throwing if the
// parse yields anything else, and turns it into rows in best-effort mode. Items processed count
// failures, so the rate per failure can be compared across the three sizes.
struct FailedDeployment {
  packaging::DeployRequest request;
  std::vector<domain::ComparisonRow> rows;
  cli::CliResponse response;
};

std::string rejected_field_name(std::size_t i) {
  // Spreads the fields over 97 objects: i = 200 gives Object6__c.Field_200__c.
  return fmt::format("Object{}__c.Field_{}__c", i % 97, i);
}

FailedDeployment failed_deployment(std::size_t count) {
  FailedDeployment deployment;
  // Opens the top-level object, result, details and the componentFailures array, which the "]}}}"
  // after the loop closes.
  std::string answer = R"({"status":1,"result":{"id":"0Af000000000001AAA","done":true,)"
                       R"("status":"Failed","success":false,"details":{"componentFailures":[)";
  for (std::size_t i = 0; i < count; ++i) {
    const std::string name = rejected_field_name(i);
    deployment.request.insert({"CustomField", name});
    deployment.rows.push_back(domain::ComparisonRow{
        .snapshot = {.key = {metadata_types::MetadataType::CustomField, name}},
        .deployable = true,
        .change = domain::ChangeKind::UPDATE,
    });
    answer += i == 0 ? "" : ",";
    // Positional arguments let the index appear in the file name and the problem, so every message
    // differs; doubled braces write literal ones.
    answer += fmt::format(
        R"({{"componentType":"CustomField","fileName":"force-app/main/default/objects/)"
        R"(Object{0}__c/fields/Field_{1}__c.field-meta.xml","fullName":"{2}",)"
        R"("problem":"Field_{1}__c: the formula refers to Account.Missing_{1}__c, which does )"
        R"(not exist","problemType":"Error","success":false}})",
        i % 97, i, name);
  }
  answer += "]}}}";
  // The answer is parsed here, once, so the timed loop only reads the parsed form.
  deployment.response = cli::CliResponse{
      answer, {}, std::make_shared<const json::Json>(json::Json::parse(answer)), 1, false};
  return deployment;
}

void BM_DeployAnswerDistinctFailures(benchmark::State& state) {
  // The argument is the number of failures: 1,000, 4,000 or 16,000.
  const FailedDeployment deployment = failed_deployment(static_cast<std::size_t>(state.range(0)));
  const auto read_back = [&] {
    packaging::DeployStatistics statistics;
    const packaging::DeployAnswer read =
        packaging::parse_deploy_result(statistics, deployment.response, deployment.request);
    const std::expected<packaging::DeployReply, packaging::DeployError> answer =
        std::unexpected(std::get<packaging::DeployError>(read));
    return packaging::packaged_outcome_rows(deployment.rows, answer,
                                            domain::DeployMode::BEST_EFFORT);
  };
  for (auto _ : state) {
    auto rows = read_back();
    benchmark::DoNotOptimize(rows);
  }
  // Items are failures, so the reported rate is failures read per second at each size.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_DeployAnswerDistinctFailures)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond);

} // namespace
