// What the port adapters that run Salesforce CLI commands share: the command time-out of
// listings, queries and describes, and the probe of ports the engine calls without one.
#pragma once

#include <chrono>
#include <memory>

#include "cli/catalog_context.h"
#include "concurrency/cancellation_probe.h"

namespace quillmark::server::ports {

inline constexpr std::chrono::seconds kCatalogTimeout{120};

inline cli::CatalogContext catalog_context(std::shared_ptr<const cli::CliGateway> gateway) {
  return cli::CatalogContext{std::move(gateway), kCatalogTimeout};
}

// For the ports whose callers give no probe: their commands end by the time-out alone.
class NeverCancelled final : public concurrency::CancellationProbe {
 public:
  bool is_cancelled() const override { return false; }
};

} // namespace quillmark::server::ports
