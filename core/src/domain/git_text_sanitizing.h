// Cleaning of text that git or the Salesforce CLI printed before it reaches a message or a log.
#pragma once

#include <string>
#include <string_view>

namespace quillmark::domain {

// Removes the user information (user name, password or token and the at sign) of every URL,
// keeping the scheme as written, "://" and the host.
std::string sanitize_git_text(std::string_view text);

} // namespace quillmark::domain
