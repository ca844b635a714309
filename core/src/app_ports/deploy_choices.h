// What the screens between the review and a deployment offer: the Apex test classes to run and
// the permission sets and profiles that receive transferred access.
#pragma once

#include <cstdint>
#include <string>

#include "permission_sync/permission_container_choices.h"

namespace quillmark::app_ports {

// Where a test class was found: among the deployment's own classes or in the target org.
enum class TestCandidateOrigin : std::uint8_t { SESSION = 0, TARGET = 1 };

struct TestCandidate {
  std::string name;
  TestCandidateOrigin origin = TestCandidateOrigin::TARGET;
  // Proposed as chosen on the test screen.
  bool preselected = false;

  friend bool operator==(const TestCandidate&, const TestCandidate&) = default;
};

// One container offered for the permission transfer that travels with a deployment.
using FlsContainerOption = permission_sync::PermissionContainerChoice;

inline constexpr std::string_view kContainerDeployedByOwnRowText =
    "This container is deployed as metadata by its own comparison row.";

} // namespace quillmark::app_ports
