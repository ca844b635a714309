// How an endpoint is named to the user.
#pragma once

#include <string>

#include "domain/endpoint.h"

namespace quillmark::domain {

// An org by its alias; a branch as "<repository folder name>@<branch>", the folder name
// decoded lossily and empty when the path has no last component.
std::string endpoint_label(const Endpoint& endpoint);

} // namespace quillmark::domain
