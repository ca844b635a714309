// Path safety: a path or name that the checks accept stays inside the folder it is joined to,
// and the backward component walk gives the path back piece by piece.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "metadata_types/path_safety.h"

namespace {

using namespace quillmark::metadata_types;

// Lexically, "base/<relative>" names "base" itself or something below it.
bool stays_under_base(std::string_view relative) {
  const std::filesystem::path base{"/base"};
  const std::filesystem::path joined = (base / std::filesystem::path(relative)).lexically_normal();
  const std::filesystem::path back = joined.lexically_relative(base);
  return !back.empty() && *back.begin() != "..";
}

bool has_control_character(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      return true;
    }
  }
  return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const bool strict = is_safe_relative_path(input, true);
  const bool basic = is_safe_relative_path_basic(input);
  QM_FUZZ_CHECK(basic == is_safe_relative_path(input, false));
  QM_FUZZ_CHECK(!strict || basic);
  if (basic) {
    QM_FUZZ_CHECK(stays_under_base(input));
    QM_FUZZ_CHECK(!has_drive_prefix(input) && !has_control_character(input));
    QM_FUZZ_CHECK(input.find('\\') == std::string_view::npos);
  }
  for (const bool safe :
       {is_safe_name(input), is_safe_file_stem(input), is_safe_layout_name(input)}) {
    if (safe) {
      QM_FUZZ_CHECK(stays_under_base(input));
    }
  }
  if (is_safe_name(input) || is_safe_file_stem(input) || has_only_safe_characters(input)) {
    QM_FUZZ_CHECK(!input.empty() && !has_control_character(input));
    QM_FUZZ_CHECK(input.find_first_of("/\\") == std::string_view::npos);
  }
  QM_FUZZ_CHECK(!is_safe_layout_name(input) || input.find('-') != std::string_view::npos);

  // Each step of the backward walk takes the last component and at most one separator before
  // it, so the steps use up the path exactly.
  std::string_view rest = input;
  while (!rest.empty()) {
    const std::size_t before = rest.size();
    const auto component = next_path_component_back(rest);
    QM_FUZZ_CHECK(component.has_value() && rest.size() < before);
    QM_FUZZ_CHECK(component->data() + component->size() == input.data() + before);
    QM_FUZZ_CHECK(component->find_first_of("/\\") == std::string_view::npos);
    const std::size_t separators = before - rest.size() - component->size();
    QM_FUZZ_CHECK(separators <= 1);
    QM_FUZZ_CHECK(separators == 0 || input[rest.size()] == '/' || input[rest.size()] == '\\');
  }
  QM_FUZZ_CHECK(!next_path_component_back(rest).has_value());
  return 0;
}
