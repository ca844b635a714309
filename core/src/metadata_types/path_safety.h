// Checks that a name or relative path coming from an org, a repository or the client may
// become part of a file path, and the form in which a path is shown inside a message.
//
// Every predicate is a pure function of its text. Callers that derive a finished path from a
// template (a field under its object, an object folder, a layout) check that finished path
// themselves with `is_safe_relative_path_basic` before they read or write a file.
#pragma once

#include <optional>
#include <string_view>

namespace quillmark::metadata_types {

// Relative and confined: not empty, no leading "/", no drive prefix, and every "/"-separated
// segment non-empty, neither "." nor "..", free of "\" and of control characters. `strict`
// adds what Windows file systems reject: the characters :<>"|?*, a trailing space or full
// stop, and the reserved device names (CON, PRN, AUX, NUL, COM1-9, LPT1-9) as a segment's stem.
bool is_safe_relative_path(std::string_view path, bool strict);

// The form every caller uses today: `is_safe_relative_path(path, false)`.
bool is_safe_relative_path_basic(std::string_view path);

// The first character is an ASCII letter and the second is ":".
bool has_drive_prefix(std::string_view path);

// One file or folder name: not empty, no ".." anywhere, no white space at either end, and no
// control character, "/" or "\".
bool is_safe_name(std::string_view name);

// A Layout member name ("Object-Layout Name"): one segment that holds a "-". A ".." inside a
// longer name is allowed; "." and ".." alone are not.
bool is_safe_layout_name(std::string_view name);

// One path segment: as `is_safe_layout_name` without the "-" requirement.
bool is_safe_file_stem(std::string_view name);

// Not empty and free of control characters, "/" and "\".
bool has_only_safe_characters(std::string_view text);

// Walks a path's components from the last one, splitting at "/" or "\". Each call removes
// the last component and its separator from `rest` and returns it; a separator at the end
// gives an empty component. None once `rest` is empty.
std::optional<std::string_view> next_path_component_back(std::string_view& rest);

} // namespace quillmark::metadata_types
