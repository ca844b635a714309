// What the deploy run hands the constraint-model transfer after the package deploy, and what
// the transfer answers per model.
#pragma once

#include <map>
#include <string>

namespace quillmark::app_ports {

struct ModelTransferRequest {
  // The user name the package deploy went to, not the endpoint's alias.
  std::string target_org{};
  // Model name to its constraint-model document text.
  std::map<std::string, std::string> models{};
  std::string api_version{};

  friend bool operator==(const ModelTransferRequest&, const ModelTransferRequest&) = default;
};

struct ModelTransferReportEntry {
  std::string model_name{};
  std::string message{};
  bool transferred = false;

  friend bool operator==(const ModelTransferReportEntry&,
                         const ModelTransferReportEntry&) = default;
};

} // namespace quillmark::app_ports
