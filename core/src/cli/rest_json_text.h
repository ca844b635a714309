// JSON bodies as the CLI sees them: the texts its JSON reader accepts, and whether a printed
// text can be its re-indentation of a reply body.
#pragma once

#include <string_view>

namespace quillmark::cli {

// One JSON value with only JSON white space around it, as the CLI's reader accepts it: at any
// depth, and with \u escapes of lone surrogates. The project's own parser refuses both, so it
// cannot tell which bodies the CLI re-indents.
bool is_cli_json_text(std::string_view text);

// Whether `printed` can be the CLI's re-indentation of the JSON body `original`: both are JSON
// texts with the same tokens once the white space between tokens is taken out, strings read
// as the UTF-16 code units they hold (an escape, in either case of its hex digits, as the unit
// it stands for; white space inside a string as itself), or both parse to the same value as the
// CLI holds it (numbers as doubles, members in any order).
bool may_be_reindented_from(std::string_view original, std::string_view printed);

} // namespace quillmark::cli
