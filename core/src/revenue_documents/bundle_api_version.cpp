// The API version gate of bundle and model documents.
#include "revenue_documents/bundle_api_version.h"

#include <charconv>
#include <cstdint>

namespace quillmark::revenue_documents {
namespace {

// Versions up to and including 66 lack bundle documents, because the test below is strictly
// greater.
constexpr std::uint32_t kLastVersionWithoutBundleDocuments = 66;

} // namespace

bool supports_bundle_documents(std::string_view api_version) {
  // For "67.0" the major part is "67". For "66", which has no dot, find returns npos and substr
  // keeps the whole text.
  std::string_view major = api_version.substr(0, api_version.find('.'));
  if (major.starts_with('+')) {
    major.remove_prefix(1);
  }
  std::uint32_t number = 0;
  // from_chars accepts no sign and fails on values past 32 bits. The end must reach the end of the
  // major part, so "67a" fails.
  const auto [end, error] = std::from_chars(major.data(), major.data() + major.size(), number);
  return !major.empty() && error == std::errc{} && end == major.data() + major.size() &&
         number > kLastVersionWithoutBundleDocuments;
}

} // namespace quillmark::revenue_documents
