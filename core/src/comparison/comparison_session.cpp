// The session's close, its row snapshots and the store of edited component bodies.
#include "comparison/comparison_session.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <variant>

#include <fmt/format.h>
#include <unistd.h>

#include "domain/row_repository_path.h"
#include "metadata_types/type_catalogue.h"
#include "platform/os_error.h"
#include "text/utf8.h"
#include "user_data/atomic_file_write.h"

namespace quillmark::comparison {
namespace {

using metadata_types::ComponentKey;

// Both limits are compared against count_scalar_values of the body, so they count characters
// rather than bytes. The one that applied is reported back in a TooLong error.
constexpr std::size_t kFolderFamilyEditLimit = 16'777'216;
constexpr std::size_t kEditLimit = 1'000'000;

// The longest body accepted for the row and the retrieved body an edit is compared against:
// whole metadata documents may be large; source files and everything else are capped lower.
struct EditRule {
  std::size_t limit;
  std::string_view retrieved;
};

// A type with a document location that is not a ContainerChild edits its whole metadata document,
// so it gets the large limit and is compared with the retrieved metadata. A SourceWithMeta type is
// compared with the retrieved body, or with the empty text when no body was retrieved. Every other
// type is compared with the empty text.
EditRule edit_rule(const domain::ComparisonRow& row) {
  const metadata_types::PathTemplate& path_template =
      metadata_types::type_descriptor(row.type()).path_template;
  if (metadata_types::document_location(path_template) &&
      !std::holds_alternative<metadata_types::ContainerChild>(path_template)) {
    return {kFolderFamilyEditLimit, row.snapshot.metadata};
  }
  if (std::holds_alternative<metadata_types::SourceWithMeta>(path_template)) {
    return {kEditLimit, row.snapshot.body ? std::string_view(row.snapshot.body->text) : ""};
  }
  return {kEditLimit, ""};
}

std::unexpected<ComponentEditError> refused(ComponentEditErrorKind kind) {
  return std::unexpected(ComponentEditError{kind});
}

// Maps a repository-path refusal onto an edit error kind. UnsafePath, and any value outside the
// enum, fall through to UnsafeName.
std::unexpected<ComponentEditError> refused(domain::RepositoryPathRefusal refusal) {
  switch (refusal) {
  case domain::RepositoryPathRefusal::NotSingleDocument:
    return refused(ComponentEditErrorKind::NotWholeDocument);
  case domain::RepositoryPathRefusal::NotDeployable:
    return refused(ComponentEditErrorKind::NotDeployable);
  case domain::RepositoryPathRefusal::UnsafePath:
    break;
  }
  return refused(ComponentEditErrorKind::UnsafeName);
}

// The whole sentence goes in `text` and `limit` stays 0. For example, it becomes "Could not remove
// the edited document: " followed by the OS text for the number.
std::unexpected<ComponentEditError> os_failure(std::string_view what, int number) {
  return std::unexpected(
      ComponentEditError{ComponentEditErrorKind::Other, 0,
                         fmt::format("{}: {}", what, platform::OsError{number}.text())});
}

} // namespace

// A closed session returns nothing and never runs the release again. With no release action the
// close counts as a success. A failure leaves closed_ false, so a later call retries.
std::optional<app_ports::WorkflowError> ComparisonSession::clean_up_temporary_metadata() {
  std::scoped_lock lock(state_mutex_);
  if (closed_) {
    return std::nullopt;
  }
  std::optional<app_ports::WorkflowError> failure = release_ ? release_() : std::nullopt;
  closed_ = !failure.has_value();
  return failure;
}

// Only the edits lock is taken, because the rows come from the const contents. Each copy's edited
// flag reflects the edits map at the moment of the copy.
std::vector<domain::ComparisonRow> ComparisonSession::snapshot_rows() const {
  std::scoped_lock lock(edits_mutex_);
  std::vector<domain::ComparisonRow> rows = contents_.rows;
  for (domain::ComparisonRow& row : rows) {
    row.edited = edited_documents_.contains(row.key());
  }
  return rows;
}

std::optional<std::filesystem::path>
ComparisonSession::edited_document_path(const ComponentKey& key) const {
  std::scoped_lock lock(edits_mutex_);
  const auto found = edited_documents_.find(key);
  if (found == edited_documents_.end()) {
    return std::nullopt;
  }
  return found->second;
}

std::expected<bool, ComponentEditError>
ComparisonSession::store_component_body(const ComponentKey& key,
                                        std::optional<std::string_view> body) {
  // Held to the end: a close waits for the write, and a write after a close never recreates
  // folders of the removed workspace.
  std::scoped_lock lock(state_mutex_, edits_mutex_);
  if (closed_) {
    return refused(ComponentEditErrorKind::SessionClosed);
  }
  const auto row = std::find_if(contents_.rows.begin(), contents_.rows.end(),
                                [&key](const domain::ComparisonRow& r) { return r.key() == key; });
  if (row == contents_.rows.end()) {
    return refused(ComponentEditErrorKind::NotInComparison);
  }
  // The row must map to a single deployable document with a safe path before anything is touched.
  // The same relative path is then reused under the workspace's edits folder.
  const auto document = domain::row_repository_path(*row);
  if (!document) {
    return refused(document.error());
  }
  const EditRule rule = edit_rule(*row);
  // The length is checked before the comparison with the retrieved text, so an over-long body is
  // refused even when it is unchanged.
  if (body && text::count_scalar_values(*body) > rule.limit) {
    return std::unexpected(ComponentEditError{ComponentEditErrorKind::TooLong, rule.limit});
  }
  // No body, or a body identical to the retrieved text, clears the edit. A file that is already
  // gone (ENOENT) is not an error, and false is returned because no edit remains.
  if (!body || *body == rule.retrieved) {
    const auto stored = edited_documents_.find(key);
    if (stored == edited_documents_.end()) {
      return false;
    }
    const std::filesystem::path path = std::move(stored->second);
    edited_documents_.erase(stored);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return os_failure("Could not remove the edited document", errno);
    }
    return false;
  }
  // Only a real edit gets here. A session without a workspace cannot hold one, and that is thrown
  // as a logic error rather than returned.
  if (!workspace_) {
    throw std::logic_error("a comparison session that takes edits holds its workspace");
  }
  // For example, a repository path X is stored at <workspace edits>/X, with its folders created
  // first.
  const std::filesystem::path path = workspace_->edits() / *document;
  std::error_code created;
  std::filesystem::create_directories(path.parent_path(), created);
  if (created) {
    return os_failure("Could not create the edits directory", created.value());
  }
  // Written beside the target and renamed over it, so a failed or interrupted write never
  // leaves a half-written document standing as the edit.
  const auto written =
      user_data::replace_file_atomically(path.parent_path(), path.filename().string(), *body);
  if (!written) {
    return os_failure("Could not write the edited document", written.error().number);
  }
  // insert_or_assign lets a later edit of the same row replace the recorded entry rather than
  // fail.
  edited_documents_.insert_or_assign(key, path);
  return true;
}

} // namespace quillmark::comparison
