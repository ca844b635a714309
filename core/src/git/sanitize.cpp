// Cleaning of git output and of local paths before they reach a message or the log.
#include "git/sanitize.h"

#include <algorithm>

#include "domain/git_text_sanitizing.h"
#include "domain/path_file_name.h"
#include "domain/path_for_message.h"
#include "text/control_characters.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace quillmark::git {
namespace {

constexpr std::size_t kJoinedPathLimit = 3;

std::string path_text(const std::filesystem::path& path) {
  return text::decode_utf8_lossy(path.native());
}

// The drive-prefix test of the path rules: an ASCII letter followed by a colon.
bool begins_with_drive(std::string_view core) {
  return core.size() >= 2 &&
         ((core[0] >= 'a' && core[0] <= 'z') || (core[0] >= 'A' && core[0] <= 'Z')) &&
         core[1] == ':';
}

bool is_absolute_core(std::string_view core) {
  return !core.empty() && (core.front() == '/' || core.front() == '\\' || begins_with_drive(core));
}

std::string_view last_path_piece(std::string_view core) {
  std::string_view last;
  std::size_t start = 0;
  while (start <= core.size()) {
    const std::size_t end = core.find_first_of("/\\", start);
    const std::string_view piece =
        core.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!piece.empty()) {
      last = piece;
    }
    if (end == std::string_view::npos) {
      break;
    }
    start = end + 1;
  }
  // A core of separators only stays as it is.
  return last.empty() ? core : last;
}

std::string shorten_token(std::string_view token) {
  constexpr std::string_view kPrefixCharacters = "\"'`";
  constexpr std::string_view kSuffixCharacters = "\"',.:`";
  std::size_t begin = 0;
  while (begin < token.size() && kPrefixCharacters.find(token[begin]) != std::string_view::npos) {
    ++begin;
  }
  std::size_t end = token.size();
  while (end > begin && kSuffixCharacters.find(token[end - 1]) != std::string_view::npos) {
    --end;
  }
  const std::string_view core = token.substr(begin, end - begin);
  if (!is_absolute_core(core)) {
    return std::string{token};
  }
  std::string shortened{token.substr(0, begin)};
  shortened += last_path_piece(core);
  shortened += token.substr(end);
  return shortened;
}

} // namespace

std::string sanitize_git_text(std::string_view text) {
  return domain::sanitize_git_text(text);
}

std::string shorten_path_in_text(std::string_view text, const std::filesystem::path& path) {
  const std::string needle = path_text(path);
  if (needle.empty() || text.find(needle) == std::string_view::npos) {
    return std::string{text};
  }
  const std::string replacement = domain::path_file_name(path).value_or("repository");
  std::string result;
  std::size_t start = 0;
  while (true) {
    const std::size_t found = text.find(needle, start);
    if (found == std::string_view::npos) {
      result += text.substr(start);
      return result;
    }
    result += text.substr(start, found - start);
    result += replacement;
    start = found + needle.size();
  }
}

std::string sanitize_git_output(std::string_view text,
                                const std::vector<std::filesystem::path>& paths) {
  std::vector<std::pair<std::string, std::filesystem::path>> candidates;
  for (const std::filesystem::path& path : paths) {
    std::filesystem::path current = path;
    while (true) {
      if (domain::path_file_name(current).has_value()) {
        candidates.emplace_back(path_text(current), current);
      }
      std::filesystem::path parent = current.parent_path();
      if (parent.empty() || parent == current) {
        break;
      }
      current = std::move(parent);
    }
  }
  std::ranges::sort(candidates, {}, &std::pair<std::string, std::filesystem::path>::first);
  const auto duplicates =
      std::ranges::unique(candidates, {}, &std::pair<std::string, std::filesystem::path>::first);
  candidates.erase(duplicates.begin(), duplicates.end());
  std::ranges::stable_sort(candidates, std::greater<>{},
                           [](const auto& candidate) { return candidate.first.size(); });
  std::string result{text};
  for (const auto& candidate : candidates) {
    result = shorten_path_in_text(result, candidate.second);
  }
  return result;
}

std::string shorten_path_tokens(std::string_view text) {
  if (text.find_first_of("/\\") == std::string_view::npos) {
    return std::string{text};
  }
  std::string result;
  std::size_t position = 0;
  std::size_t token_start = std::string_view::npos;
  while (position < text.size()) {
    const text::DecodedScalar scalar = text::decode_scalar(text.substr(position));
    const bool blank = text::is_white_space(scalar.value);
    if (blank && token_start != std::string_view::npos) {
      result += shorten_token(text.substr(token_start, position - token_start));
      token_start = std::string_view::npos;
    }
    if (blank) {
      result += text.substr(position, scalar.length);
    } else if (token_start == std::string_view::npos) {
      token_start = position;
    }
    position += scalar.length;
  }
  if (token_start != std::string_view::npos) {
    result += shorten_token(text.substr(token_start));
  }
  return result;
}

std::string replace_control_characters(std::string_view text) {
  return text::replace_control_characters(text);
}

std::string join_sanitized_paths(const std::vector<std::string>& paths) {
  std::string joined;
  for (std::size_t index = 0; index < paths.size() && index < kJoinedPathLimit; ++index) {
    if (index > 0) {
      joined += ", ";
    }
    joined += domain::path_for_message(paths[index]);
  }
  if (paths.size() > kJoinedPathLimit) {
    joined += ", \u2026";
  }
  return joined;
}

} // namespace quillmark::git
