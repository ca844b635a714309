// Edited bodies replace the text the package step writes: the metadata document of a type kept
// as one file, the source body of a type kept beside a "-meta.xml" companion.
#include "deploy_run/edited_documents.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <variant>

#include <fmt/format.h>

#include "metadata_types/type_catalogue.h"
#include "platform/io_error.h"
#include "text/utf8.h"

namespace quillmark::deploy_run {
namespace {

using EditedDocuments = std::map<metadata_types::ComponentKey, std::filesystem::path>;

// Reads the whole file as raw bytes, then checks it is UTF-8. A failed open or a bad stream turns
// errno into its text, using EIO when errno stayed zero. Invalid UTF-8 returns the invalid-data
// text instead of any body.
std::expected<std::string, std::string> read_utf8_file(const std::filesystem::path& path) {
  // Cleared first so that an errno left by an earlier call is not reported as this read's cause.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::unexpected(platform::io_error_kind_text(errno == 0 ? EIO : errno));
  }
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) {
    return std::unexpected(platform::io_error_kind_text(errno == 0 ? EIO : errno));
  }
  if (!text::validate_utf8(text)) {
    return std::unexpected(std::string(platform::kInvalidDataText));
  }
  return text;
}

// The text of the row the edited body stands for; null when the row has none to replace.
std::string* replaced_text(domain::ComparisonRow& row) {
  // A type counts as one document when its template has a document location and is not a container
  // child. Only non-empty metadata of such a type is replaced. Otherwise only a SourceWithMeta row
  // with a body has its source text replaced, and every other case returns null.
  const metadata_types::PathTemplate& path_template =
      metadata_types::type_descriptor(row.type()).path_template;
  const bool one_document = metadata_types::document_location(path_template) &&
                            !std::holds_alternative<metadata_types::ContainerChild>(path_template);
  if (one_document) {
    return row.snapshot.metadata.empty() ? nullptr : &row.snapshot.metadata;
  }
  if (std::holds_alternative<metadata_types::SourceWithMeta>(path_template) && row.snapshot.body) {
    return &row.snapshot.body->text;
  }
  return nullptr;
}

std::expected<void, comparison::ComponentEditError>
apply_edits(const EditedDocuments& edits, std::vector<domain::ComparisonRow>& rows) {
  if (edits.empty()) {
    return {};
  }
  for (domain::ComparisonRow& row : rows) {
    const auto edit = edits.find(row.key());
    if (edit == edits.end()) {
      continue;
    }
    // Only rows with a stored edit are read; an edit whose key matches no row is never touched.
    auto text = read_utf8_file(edit->second);
    if (!text) {
      return std::unexpected(comparison::ComponentEditError{
          comparison::ComponentEditErrorKind::Other, 0,
          fmt::format("Could not read the edited document of {}: {}", row.name(), text.error())});
    }
    std::string* target = replaced_text(row);
    // A row with nothing to replace ends the pass with NoContent and its name, even when the file
    // was read.
    if (target == nullptr) {
      return std::unexpected(comparison::ComponentEditError{
          comparison::ComponentEditErrorKind::NoContent, 0, row.name()});
    }
    *target = std::move(*text);
    // rewrite_version_status skips rows marked edited, so the user's text is sent unchanged.
    row.edited = true;
  }
  return {};
}

} // namespace

std::expected<void, comparison::ComponentEditError>
load_edited_documents(const comparison::ComparisonSession& session,
                      std::vector<domain::ComparisonRow>& rows) {
  // The callback's result becomes the result of the whole pass.
  return session.with_edited_documents(
      [&rows](const EditedDocuments& edits) { return apply_edits(edits, rows); });
}

} // namespace quillmark::deploy_run
