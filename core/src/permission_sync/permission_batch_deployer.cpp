// The permission batch deployer: batch checks, guarded document writes, deploy and clean-up.
#include "permission_sync/permission_batch_deployer.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "domain/file_identity.h"
#include "platform/fd_io.h"
#include "platform/unique_fd.h"
#include "regex/pattern.h"
#include "text/control_characters.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace quillmark::permission_sync {
namespace {

namespace fs = std::filesystem;
using domain::PermissionContainerKind;

// These failure kind names go into the packaging failure text.
constexpr std::string_view kIllegalArgument = "IllegalArgumentException";
constexpr std::string_view kIoFailure = "IOException";
// The upper bound, in Unicode scalar values, of a failure message once the clean-up failure text
// has been appended.
constexpr std::size_t kMaxFailureCharacters = 2000;

PermissionBatchOutcome failed(std::string message) {
  return {PermissionBatchOutcome::Failed{std::move(message)}};
}

PermissionBatchOutcome packaging_failure(std::string_view kind) {
  // Builds the standard packaging-failure text with the given failure kind.
  return failed(packaging::permission_deploy_failure_text(kPackagingFailed, kind));
}

bool same_path(const fs::path& a, const fs::path& b) {
  // The paths are compared element by element after lexical normalisation, with no filesystem
  // access: "a/./b" equals "a/b", but links are not resolved.
  return std::ranges::equal(a.lexically_normal(), b.lexically_normal());
}

// The identity of a regular file that is not a link.
std::optional<domain::FileIdentity> regular_file_identity(const fs::path& path) {
  // lstat does not follow links, so a symbolic link, even one pointing at a regular file, yields
  // no identity.
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  auto identity = domain::file_identity(path);
  if (!identity) {
    return std::nullopt;
  }
  return *identity;
}

bool something_exists(const fs::path& path) {
  // lstat counts a dangling link as an existing entry.
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// A new file only: an existing entry, a link included, makes the creation fail.
bool write_new_file(const fs::path& path, std::string_view text) {
  // O_CREAT|O_EXCL fails on any existing entry, and O_NOFOLLOW refuses a link. The 0666 mode is
  // still reduced by the umask.
  platform::UniqueFd descriptor(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (descriptor.get() < 0) {
    return false;
  }
  // A failing close counts as a failed write, just as a short write does.
  return platform::write_all(descriptor.get(), text) && descriptor.close();
}

std::string_view file_suffix(PermissionContainerKind kind) {
  // Profiles get ".profile-meta.xml"; every other kind gets the permission set suffix.
  return kind == PermissionContainerKind::Profile ? ".profile-meta.xml" : ".permissionset-meta.xml";
}

struct WrittenFile {
  fs::path path;
  domain::FileIdentity identity;
};

// The checks before anything is created.
bool batch_is_acceptable(const std::vector<PermissionMetadataComponent>& batch) {
  // A duplicate key fails the whole batch before anything is written. After that, every full name
  // must pass file-name validation and every text must be non-blank.
  std::set<documents::PermissionComponentKey> keys;
  for (const PermissionMetadataComponent& component : batch) {
    if (!keys.insert(component.key).second) {
      return false;
    }
  }
  return std::ranges::all_of(batch, [](const PermissionMetadataComponent& component) {
    return packaging::validate_permission_file_name(component.key.full_name).has_value() &&
           !text::is_blank(component.text);
  });
}

// Writes every document, checking the folders before and after each one. None when every file
// is written, else the failure kind.
std::expected<std::vector<WrittenFile>, std::string_view>
write_documents(const PermissionDeployWorkspace& workspace,
                const std::vector<PermissionMetadataComponent>& sorted) {
  // Files written before a failure are not removed here; they stay until the workspace's clean-up.
  std::vector<WrittenFile> written;
  for (const PermissionMetadataComponent& component : sorted) {
    const fs::path& folder = component.key.kind == PermissionContainerKind::Profile
                                 ? workspace.profile_folder
                                 : workspace.permission_set_folder;
    const fs::path path =
        folder / (component.key.full_name + std::string{file_suffix(component.key.kind)});
    // A full name containing a separator, such as "a/b", gives a parent folder/a that differs from
    // folder and is rejected. An existing entry at the path, or a replaced folder, is also
    // rejected.
    if (!same_path(path.parent_path(), folder) || something_exists(path) ||
        !workspace.verify_directory_chain()) {
      return std::unexpected(kIllegalArgument);
    }
    if (!write_new_file(path, component.text)) {
      return std::unexpected(kIoFailure);
    }
    // The chain is verified again after the write, since a folder swapped during the write would
    // put the file outside the project.
    if (!workspace.verify_directory_chain()) {
      return std::unexpected(kIllegalArgument);
    }
    const std::optional<domain::FileIdentity> identity = regular_file_identity(path);
    // The identity is read twice; a differing second read means the entry was replaced between the
    // two reads.
    if (!identity || regular_file_identity(path) != identity) {
      return std::unexpected(kIllegalArgument);
    }
    written.push_back({path, *identity});
  }
  return written;
}

class CliPermissionBatchDeployer final : public PermissionBatchDeployer {
 public:
  CliPermissionBatchDeployer(std::shared_ptr<const PermissionDeployGateway> gateway,
                             PermissionBatchWorkspaceFactory factory)
      : gateway_{std::move(gateway)}, factory_{std::move(factory)} {}

  PermissionBatchOutcome
  deploy_permission_batch(const std::vector<PermissionMetadataComponent>& batch,
                          std::string_view target_alias,
                          const concurrency::CancellationProbe& probe) const override {
    // The checks run in order: a blank alias, then an empty batch (which succeeds without making a
    // workspace), then cancellation, then the batch checks. All of them happen before any
    // workspace exists.
    if (text::is_blank(target_alias)) {
      return failed(std::string{kBlankTargetAlias});
    }
    if (batch.empty()) {
      return {PermissionBatchOutcome::Succeeded{}};
    }
    if (probe.is_cancelled()) {
      return failed(std::string{kPermissionDeployCancelled});
    }
    if (!batch_is_acceptable(batch)) {
      return packaging_failure(kIllegalArgument);
    }
    // A sorted copy fixes the write order whatever order the caller passes; the caller's batch is
    // left untouched.
    std::vector<PermissionMetadataComponent> sorted = batch;
    std::ranges::stable_sort(sorted, permission_component_less);

    auto workspace = factory_();
    if (!workspace) {
      // A workspace failure without text means the preparation was cancelled.
      if (!workspace.error()) {
        return failed(std::string{kPermissionDeployCancelled});
      }
      return failed(
          packaging::permission_deploy_failure_text(kWorkspaceNotCreated, *workspace.error()));
    }
    // The guard is built before deploy_in, so the workspace is still removed if deploy_in throws.
    // run() then reports on the normal path whether the removal succeeded.
    CleanupOnce cleanup{workspace->cleanup};
    PermissionBatchOutcome answer = deploy_in(*workspace, sorted, target_alias, probe);
    return finish(std::move(answer), cleanup.run());
  }

 private:
  // Runs the workspace's clean-up exactly once, also when the deploy step throws.
  class CleanupOnce {
   public:
    // The stored action runs at most once: either through run() or, if run() never took it, from
    // the destructor.
    explicit CleanupOnce(std::function<std::expected<void, std::string>()> action)
        : action_{std::move(action)} {}
    CleanupOnce(const CleanupOnce&) = delete;
    CleanupOnce& operator=(const CleanupOnce&) = delete;
    // The destructor ignores the clean-up's result, since it only runs when run() was skipped, as
    // during an exception.
    ~CleanupOnce() {
      if (action_) {
        static_cast<void>(action_());
      }
    }
    bool run() {
      // Exchanging the action with nullptr disarms the destructor. A second run() finds no action
      // and returns false.
      auto action = std::exchange(action_, nullptr);
      return action && action().has_value();
    }

   private:
    std::function<std::expected<void, std::string>()> action_;
  };

  PermissionBatchOutcome deploy_in(const PermissionDeployWorkspace& workspace,
                                   const std::vector<PermissionMetadataComponent>& sorted,
                                   std::string_view target_alias,
                                   const concurrency::CancellationProbe& probe) const {
    // Cancellation is checked both before writing and after writing, so no deploy starts once
    // cancelled.
    if (probe.is_cancelled()) {
      return failed(std::string{kPermissionDeployCancelled});
    }
    const fs::path package_folder = workspace.project_root / "force-app";
    // The package folder "force-app" must sit directly under both project_root and
    // recorded_project_root, so any difference between those two roots rejects the batch.
    if (!same_path(package_folder.parent_path(), workspace.project_root) ||
        !same_path(package_folder.parent_path(), workspace.recorded_project_root) ||
        !workspace.verify_directory_chain()) {
      return packaging_failure(kIllegalArgument);
    }
    auto written = write_documents(workspace, sorted);
    if (!written) {
      return packaging_failure(written.error());
    }
    if (probe.is_cancelled()) {
      return failed(std::string{kPermissionDeployCancelled});
    }
    // After every file is written, the chain and each file's identity are checked once more, which
    // catches a file replaced after its own check.
    const bool unchanged = workspace.verify_directory_chain().has_value() &&
                           std::ranges::all_of(*written, [](const WrittenFile& file) {
                             return regular_file_identity(file.path) == file.identity;
                           });
    if (!unchanged) {
      return packaging_failure(kIllegalArgument);
    }
    // These are the deploy keys the gateway is asked to report on; the set drops duplicate keys.
    std::set<packaging::PermissionDeployKey> requested;
    for (const PermissionMetadataComponent& component : sorted) {
      requested.insert(packaging::permission_container_deploy_key(component.key));
    }
    return gateway_->deploy_with_cli(package_folder, workspace.project_root, target_alias,
                                     requested, probe);
  }

  static std::string_view answer_message(const PermissionBatchOutcome& answer) {
    // Returns an alternative's message member when it has one, else its text member.
    return std::visit(
        [](const auto& variant) -> std::string_view {
          if constexpr (requires { variant.message; }) {
            return variant.message;
          } else {
            return variant.text;
          }
        },
        answer.value);
  }

  static PermissionBatchOutcome finish(PermissionBatchOutcome answer, bool cleaned) {
    // A clean-up that succeeded leaves the answer as it is. A success whose clean-up failed
    // becomes the bare clean-up failure.
    if (cleaned) {
      return answer;
    }
    if (std::holds_alternative<PermissionBatchOutcome::Succeeded>(answer.value)) {
      return failed(std::string{kCleanupFailed});
    }
    static const regex::Pattern kLineBreaks{R"([\r\n\t]+)"};
    // A failure message is collapsed to one line, trimmed, and cut so that the appended space and
    // clean-up text keep it within kMaxFailureCharacters. For example, "Deploy\n\tfailed" becomes
    // "Deploy failed Temporary permission deployment workspace cleanup failed."
    const std::string one_line = regex::replace_all(answer_message(answer), kLineBreaks, " ");
    constexpr std::size_t kKept = kMaxFailureCharacters - kCleanupFailed.size() - 1;
    std::string message{text::take_scalar_values(text::trim_white_space(one_line), kKept)};
    message += ' ';
    message += kCleanupFailed;
    // The final trim removes the leading space left when the kept part is empty.
    return failed(std::string{text::trim_white_space(message)});
  }

  std::shared_ptr<const PermissionDeployGateway> gateway_;
  PermissionBatchWorkspaceFactory factory_;
};

} // namespace

std::shared_ptr<PermissionBatchDeployer>
make_permission_batch_deployer(std::shared_ptr<const PermissionDeployGateway> gateway,
                               PermissionBatchWorkspaceFactory workspace_factory) {
  return std::make_shared<CliPermissionBatchDeployer>(std::move(gateway),
                                                      std::move(workspace_factory));
}

} // namespace quillmark::permission_sync
