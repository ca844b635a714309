// What the port adapters that run Salesforce CLI commands share: the command time-out of
// listings, queries and describes.
#pragma once

#include <chrono>
#include <memory>

#include "cli/catalog_context.h"

namespace quillmark::server::ports {

inline constexpr std::chrono::seconds kCatalogTimeout{120};

inline cli::CatalogContext catalog_context(std::shared_ptr<const cli::CliGateway> gateway) {
  return cli::CatalogContext{std::move(gateway), kCatalogTimeout};
}

} // namespace quillmark::server::ports
