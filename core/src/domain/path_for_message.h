// The form in which a file path is shown inside a user message.
#pragma once

#include <string>
#include <string_view>

namespace quillmark::domain {

// Masks credentials, shows only the last component of an absolute path (so a message never
// reveals where the user keeps their folders), blanks control characters and keeps at most 60
// characters.
std::string path_for_message(std::string_view path);

} // namespace quillmark::domain
