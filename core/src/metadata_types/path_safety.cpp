// Safe names and relative paths: the checks every name passes before it joins a file path.
#include "metadata_types/path_safety.h"

#include <algorithm>
#include <array>

#include "text/case_mapping.h"
#include "text/control_characters.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace quillmark::metadata_types {
namespace {

// Windows refuses these characters in file names (besides the separators and controls).
constexpr std::string_view kWindowsUnsafeCharacters = ":<>\"|?*";

// Device names Windows reserves whatever the extension; COM0 and LPT0 are ordinary names.
constexpr std::array<std::string_view, 22> kReservedDeviceNames = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",
};

// Both separator kinds count, so a name cannot smuggle in a Windows backslash separator.
bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// Decodes UTF-8 one scalar at a time, so control characters outside ASCII are found as well as
// single-byte ones. Each step advances by the decoded length.
bool contains_control_character(std::string_view text) {
  while (!text.empty()) {
    const auto scalar = text::decode_scalar(text);
    if (text::is_control_character(scalar.value)) {
      return true;
    }
    text.remove_prefix(scalar.length);
  }
  return false;
}

// Trimming either end changes the size only when white space sits at that end.
bool has_surrounding_white_space(std::string_view text) {
  return text::trim_white_space_start(text).size() != text.size() ||
         text::trim_white_space_end(text).size() != text.size();
}

// Compares only the part before the first dot, with trailing spaces removed and ASCII case
// ignored. So "con.txt" and "Nul .log" count as reserved, but "CONSOLE" does not.
bool is_reserved_device_name(std::string_view segment) {
  std::string_view stem = segment.substr(0, segment.find('.'));
  while (!stem.empty() && stem.back() == ' ') {
    stem.remove_suffix(1);
  }
  return std::ranges::any_of(kReservedDeviceNames, [stem](std::string_view reserved) {
    return text::equals_ignore_ascii_case(stem, reserved);
  });
}

// The basic mode rejects empty, "." and "..", a backslash and control characters. Strict mode also
// rejects Windows-forbidden characters, a trailing space or dot, and reserved device names. A "/"
// never reaches this function, because the caller splits on it.
bool is_safe_segment(std::string_view segment, bool strict) {
  if (segment.empty() || segment == "." || segment == "..") {
    return false;
  }
  if (segment.find('\\') != std::string_view::npos || contains_control_character(segment)) {
    return false;
  }
  if (!strict) {
    return true;
  }
  if (segment.find_first_of(kWindowsUnsafeCharacters) != std::string_view::npos) {
    return false;
  }
  if (segment.back() == ' ' || segment.back() == '.') {
    return false;
  }
  return !is_reserved_device_name(segment);
}

// The shared rule of a single segment: not empty, no white space at either end, no control
// character and no separator of either kind.
bool is_plain_segment(std::string_view name) {
  return has_only_safe_characters(name) && !has_surrounding_white_space(name);
}

} // namespace

// Rejects absolute paths and drive prefixes such as "C:x", then checks each "/"-separated segment.
// An empty segment, as in "a//b" or a path with a trailing "/", fails. For the last segment find
// returns npos, and substr takes the rest of the path.
bool is_safe_relative_path(std::string_view path, bool strict) {
  if (path.empty() || path.front() == '/' || has_drive_prefix(path)) {
    return false;
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    if (!is_safe_segment(path.substr(start, slash - start), strict)) {
      return false;
    }
    if (slash == std::string_view::npos) {
      return true;
    }
    start = slash + 1;
  }
}

bool is_safe_relative_path_basic(std::string_view path) {
  return is_safe_relative_path(path, false);
}

// Only an ASCII letter followed by ":" counts, e.g. "c:" or "Z:foo"; "1:" does not.
bool has_drive_prefix(std::string_view path) {
  if (path.size() < 2) {
    return false;
  }
  const char first = path[0];
  const bool ascii_letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
  return ascii_letter && path[1] == ':';
}

// Stricter than is_safe_file_stem: it forbids ".." anywhere in the name, e.g. "a..b", not only as
// the whole name.
bool is_safe_name(std::string_view name) {
  return is_plain_segment(name) && name.find("..") == std::string_view::npos;
}

// A safe file stem that also contains "-", e.g. "Account-Account Layout".
bool is_safe_layout_name(std::string_view name) {
  return is_safe_file_stem(name) && name.find('-') != std::string_view::npos;
}

bool is_safe_file_stem(std::string_view name) {
  return is_plain_segment(name) && name != "." && name != "..";
}

bool has_only_safe_characters(std::string_view text) {
  return !text.empty() && std::ranges::none_of(text, is_separator) &&
         !contains_control_character(text);
}

// Takes components from the end and narrows rest in place. For "a/b\c", successive calls give "c",
// "b", "a" and then none. A trailing separator first yields an empty component.
std::optional<std::string_view> next_path_component_back(std::string_view& rest) {
  if (rest.empty()) {
    return std::nullopt;
  }
  const std::size_t separator = rest.find_last_of("/\\");
  if (separator == std::string_view::npos) {
    const std::string_view component = rest;
    rest = {};
    return component;
  }
  const std::string_view component = rest.substr(separator + 1);
  rest = rest.substr(0, separator);
  return component;
}

} // namespace quillmark::metadata_types
