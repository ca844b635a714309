// Secret redaction as a property: a realistic secret, written in any of the forms that are
// masked and placed in random text, never survives the cleaning that CLI and git texts get.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/secret_redaction.h"
#include "domain/git_text_sanitizing.h"
#include "fuzz_check.h"

namespace {

using namespace quillmark;

constexpr std::array<std::string_view, 4> kSecrets{
    "00D5g000008XyZa!AQ0AQHmU1x7p3kL9Fq2",
    "5Aep861TSESvWeug_xvFHRBTTbf93kQxZ",
    "ghp_16C7e42F292c6912E7710c83",
    "8F3C1A2B4D5E6F70a1b2",
};

// The key as the CLI, OAuth answers and HTTP headers spell it.
constexpr std::array<std::string_view, 9> kKeys{
    "accessToken", "refreshToken", "authorization", "clientSecret",  "sfdxAuthUrl",
    "set-cookie",  "access_token", "REFRESH_TOKEN", "Client-Secret",
};

enum class Cleaning { CliText, GitText };

struct Form {
  std::string text;
  Cleaning cleaning;
};

// `choice` picks the form; `{key}` and `{secret}` are filled in.
Form place(std::uint8_t choice, std::string_view key, std::string_view secret) {
  const std::string k{key};
  const std::string s{secret};
  switch (choice % 12) {
  case 0:
    return {k + "=" + s, Cleaning::CliText};
  case 1:
    return {k + ": " + s, Cleaning::CliText};
  case 2:
    return {"'" + k + "' = " + s, Cleaning::CliText};
  case 3:
    return {k + ":\n  " + s, Cleaning::CliText};
  case 4:
    return {R"({")" + k + R"(":")" + s + R"("})", Cleaning::CliText};
  case 5:
    return {R"({\")" + k + R"(\":\")" + s + R"(\"})", Cleaning::CliText};
  case 6:
    return {"Authorization: Bearer " + s, Cleaning::CliText};
  case 7:
    return {"Bearer " + s, Cleaning::CliText};
  case 8:
    return {k + "=abc refreshToken=\n" + s, Cleaning::CliText};
  case 9:
    return {"https://x-token-auth:" + s + "@git.example.com/o/r.git", Cleaning::GitText};
  case 10:
    return {"https://bob:p\xe4ss-" + s + "@git.example.com/o/r.git", Cleaning::GitText};
  default:
    return {k + "=p\xe4ssw0rd-" + s, Cleaning::CliText};
  }
}

std::size_t occurrences(std::string_view text, std::string_view secret) {
  std::size_t count = 0;
  for (std::size_t at = text.find(secret); at != std::string_view::npos;
       at = text.find(secret, at + secret.size())) {
    ++count;
  }
  return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) {
    return 0;
  }
  const std::string_view secret = kSecrets[data[1] % kSecrets.size()];
  const Form form = place(data[0], kKeys[data[2] % kKeys.size()], secret);
  const std::string_view random(reinterpret_cast<const char*>(data) + 4, size - 4);
  const std::string_view left = random.substr(0, data[3] % (random.size() + 1));
  const std::string_view right = random.substr(left.size());
  // The form stands as a word of its own: a blank keeps the random text from reading into it
  // (a JSON escape such as "\u00" would otherwise swallow the start of a key).
  const std::string text = std::string(left) + " " + form.text + std::string(right);
  // The random text may hold the secret itself, outside any form; only that may remain.
  const std::size_t allowed = occurrences(left, secret) + occurrences(right, secret);

  // CLI failure details: URL credentials, then assignments; CLI output: JSON or text redaction.
  const std::string details = cli::redact_secret_text(domain::sanitize_git_text(text));
  QM_FUZZ_CHECK(occurrences(details, secret) <= allowed);
  if (form.cleaning == Cleaning::CliText) {
    QM_FUZZ_CHECK(occurrences(cli::sanitize_cli_output(text), secret) <= allowed);
  }
  return 0;
}
