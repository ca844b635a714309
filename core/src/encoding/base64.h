// Base64 (RFC 4648, standard alphabet, padded): the constraint-model text travels in this form.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quillmark::encoding {

std::string base64_encode(std::string_view bytes);

// Refuses characters outside the alphabet, bad padding and lengths that are not a multiple of 4;
// the error is a short description of the first problem found.
std::expected<std::string, std::string> base64_decode(std::string_view text);

} // namespace quillmark::encoding
