// The interface through which the org preparation reaches both orgs; the server fills it over
// the Salesforce CLI and a private workspace.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/cli_command_error.h"
#include "cli/describe.h"
#include "concurrency/cancellation_probe.h"
#include "progress/progress_stage.h"

namespace quillmark::org_preparation {

// Which of the two orgs a row half, a count or an outcome belongs to.
enum class OrgSide : std::uint8_t { Source, Target };

// The answer of one bulk fill.
struct FillOutcome {
  struct NothingToFill {};
  struct Keyed {
    std::uint32_t count = 0;
  };
  struct Failed {
    std::string text;
  };
  struct Cancelled {
    std::string text;
  };
  std::variant<NothingToFill, Keyed, Failed, Cancelled> value;
};

// Shared by reference counting with the App; called one operation after another on the worker
// that runs the current workflow operation. Every operation that reaches an org takes the org's
// CLI alias first and the probe last.
class OrgPreparationPort {
 public:
  virtual ~OrgPreparationPort() = default;

  // None when the org does not know the object.
  virtual std::expected<std::optional<cli::SObjectDescribe>, cli::CliCommandError>
  describe_object(std::string_view alias, std::string_view object,
                  const concurrency::CancellationProbe& probe) = 0;

  // Records whose key field is empty; every record of the object without a key field.
  virtual std::expected<std::uint32_t, cli::CliCommandError>
  count_unkeyed_records(std::string_view alias, std::string_view object,
                        const std::optional<std::string>& key_field,
                        const concurrency::CancellationProbe& probe) = 0;

  // The Ids of the records whose key field is empty, in ascending Id order.
  virtual std::expected<std::vector<std::string>, cli::CliCommandError>
  query_unkeyed_record_ids(std::string_view alias, std::string_view object,
                           std::string_view key_field,
                           const concurrency::CancellationProbe& probe) = 0;

  // The metadata name of the signed-in user's Profile; none when it cannot be resolved.
  virtual std::expected<std::optional<std::string>, cli::CliCommandError>
  signed_in_user_profile(std::string_view alias, const concurrency::CancellationProbe& probe) = 0;

  // Creates our field on every object, with access in the Profile, as one deployment; the
  // failure is a complete text.
  virtual std::expected<void, std::string>
  create_external_id_fields(std::string_view alias, const std::vector<std::string>& objects,
                            const std::optional<std::string>& profile,
                            const concurrency::CancellationProbe& probe) = 0;

  virtual FillOutcome fill_external_id_values(std::string_view alias, std::string_view object,
                                              std::string_view key_field,
                                              const std::vector<std::string>& record_ids,
                                              const concurrency::CancellationProbe& probe) = 0;

  virtual void report_preparation_progress(progress::ProgressStage stage,
                                           std::optional<std::uint32_t> current,
                                           std::optional<std::uint32_t> total,
                                           std::optional<std::string_view> detail) = 0;
};

} // namespace quillmark::org_preparation
