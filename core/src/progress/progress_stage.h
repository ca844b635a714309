// The stages an operation reports while it works, their wire names and their English texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark::progress {

enum class ProgressStage : std::uint8_t {
  CheckingCli = 0,
  ListingOrgs = 1,
  ListingObjects = 2,
  ListingMetadata = 3,
  ListingApexTests = 4,
  RetrievingMetadata = 5,
  QueryingDependencies = 6,
  ResolvingDependencyIds = 7,
  MatchingFlsContainers = 8,
  DeployingComponents = 9,
  DeployingPackage = 10,
  SynchronizingFls = 11,
  WaitingForBrowserSignIn = 12,
  InspectingOrgSchema = 13,
  CountingUnkeyedRecords = 14,
  CreatingExternalIdField = 15,
  FillingExternalId = 16,
  DeployingRecords = 17,
  CheckingTargetHealth = 18,
};

inline constexpr std::size_t kProgressStageCount = 19;

// "checkingCli", "listingOrgs", …
std::string_view progress_stage_wire_name(ProgressStage stage);

// The stage's text with the subject (or the stage's default subject) in its place; the counted
// form only when both counters are given and the stage has one. Every text ends with "…".
std::string render_progress_stage(ProgressStage stage, std::optional<std::string_view> subject,
                                  std::optional<std::uint32_t> current,
                                  std::optional<std::uint32_t> total);

} // namespace quillmark::progress
