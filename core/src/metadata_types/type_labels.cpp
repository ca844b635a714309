// Derivation of labels and folder names from PascalCase type names.
#include "metadata_types/type_labels.h"

namespace quillmark::metadata_types {
namespace {

bool is_upper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool is_lower(char c) {
  return c >= 'a' && c <= 'z';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_consonant(char c) {
  const char lower = is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
  if (!is_lower(lower)) {
    return false;
  }
  return lower != 'a' && lower != 'e' && lower != 'i' && lower != 'o' && lower != 'u';
}

bool starts_word(std::string_view name, std::size_t i) {
  if (i == 0 || !is_upper(name[i])) {
    return false;
  }
  const char before = name[i - 1];
  if (is_lower(before) || is_digit(before)) {
    return true;
  }
  return is_upper(before) && i + 1 < name.size() && is_lower(name[i + 1]);
}

} // namespace

std::string words_of_type_name(std::string_view type_name) {
  std::string words;
  words.reserve(type_name.size() + 4);
  for (std::size_t i = 0; i < type_name.size(); ++i) {
    if (starts_word(type_name, i)) {
      words += ' ';
    }
    words += type_name[i];
  }
  return words;
}

std::string plural_of(std::string_view text) {
  std::string plural{text};
  if (text.size() >= 2 && text.back() == 'y' && is_consonant(text[text.size() - 2])) {
    plural.pop_back();
    plural += "ies";
  } else if (text.ends_with('s') || text.ends_with('x') || text.ends_with("ch") ||
             text.ends_with("sh")) {
    plural += "es";
  } else {
    plural += 's';
  }
  return plural;
}

std::string with_lower_first(std::string_view text) {
  std::string result{text};
  if (!result.empty() && is_upper(result.front())) {
    result.front() = static_cast<char>(result.front() - 'A' + 'a');
  }
  return result;
}

} // namespace quillmark::metadata_types
