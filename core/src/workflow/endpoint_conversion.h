// Endpoints as requests name them, turned into the endpoints the engine keeps.
#pragma once

#include "domain/endpoint.h"
#include "workflow/workflow.h"

namespace quillmark::workflow {

inline constexpr std::string_view kDefaultRemoteName = "origin";

// An org keeps what the request gave (usually only the alias); a remote branch without a
// remote name gets "origin".
domain::Endpoint to_domain_endpoint(const Endpoint& endpoint);

} // namespace quillmark::workflow
