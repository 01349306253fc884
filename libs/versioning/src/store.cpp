#include "tavrins/versioning/store.hpp"

#include <git2.h>
#include <sys/stat.h>

#include <array>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "durable_writes.hpp"
#include "tavrins/platform/random.hpp"
#include "tavrins/store/shown_path.hpp"
#include "tavrins/store/workspace_layout.hpp"
#include "tavrins/versioning/git_library.hpp"
#include "tree_copy.hpp"

namespace tavrins::versioning {
namespace fs = std::filesystem;

namespace {

struct RepositoryCloser {
    void operator()(git_repository* repo) const { git_repository_free(repo); }
};
using Repository = std::unique_ptr<git_repository, RepositoryCloser>;

std::string last_git_error_text() {
    const git_error* e = git_error_last();
    return e != nullptr && e->message != nullptr ? e->message : "unknown error";
}

std::expected<Repository, VersioningError> open_repository(const fs::path& git);

// A repository whose creation was cut off would be found at `git` on every
// later opening and never open again, so it is made aside and renamed into
// place only once it is whole.
std::expected<Repository, VersioningError> init_bare_repository(const fs::path& git) {
    auto name = platform::random_name(store::kGitInitPrefix);
    if (!name) return std::unexpected(VersioningError::io(name.error().code, git));
    const fs::path staging = git.parent_path() / *name;
    // What is given up needs no flush to be gone: a later opening makes
    // its repository under a name of its own.
    const auto discard_staging = [&] {
        platform::DurableChanges scratch(platform::Flushing::None);
        (void)scratch.remove_tree(staging);
    };
    const auto given_up = [&](VersioningError error) {
        discard_staging();
        return std::unexpected(std::move(error));
    };
    {
        git_repository_init_options options = GIT_REPOSITORY_INIT_OPTIONS_INIT;
        options.flags = GIT_REPOSITORY_INIT_BARE | GIT_REPOSITORY_INIT_MKPATH | GIT_REPOSITORY_INIT_NO_REINIT;
        options.initial_head = "main";
        git_repository* repo = nullptr;
        if (git_repository_init_ext(&repo, staging.c_str(), &options) != 0) {
            // The library's text names no file; the folder it was making is.
            return given_up(
                VersioningError::repository_init(fmt::format("{}: {}", last_git_error_text(), store::shown_path(git))));
        }
        git_repository_free(repo);
    }
    // Whole on the disk before it takes its name, and the name before the
    // opening answers: a cut never leaves a repository of empty files that
    // every later opening would take as it stands.
    platform::DurableChanges changes;
    auto made = detail::as_versioning_error(changes.adopt_tree(staging));
    if (made) made = detail::end_step(changes);
    if (!made) return given_up(made.error());
    if (auto renamed = changes.rename(staging, git); !renamed) {
        discard_staging();
        // Another opener may have put its repository in place first.
        std::error_code ignored;
        if (!fs::exists(git, ignored)) return std::unexpected(detail::disk_error(renamed.error()));
        return open_repository(git);
    }
    if (auto flushed = detail::end_step(changes); !flushed) return std::unexpected(flushed.error());
    return open_repository(git);
}

std::expected<Repository, VersioningError> open_repository(const fs::path& git) {
    git_repository* repo = nullptr;
    // Without NO_SEARCH libgit2 would walk up and happily open a repository
    // that encloses the workspace, which is never ours.
    if (git_repository_open_ext(&repo, git.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0) {
        // The library's text names no file; the repository it was opening is.
        return std::unexpected(
            VersioningError::repository_open(fmt::format("{}: {}", last_git_error_text(), store::shown_path(git))));
    }
    return Repository(repo);
}

}  // namespace

VersioningStore versioning_store_at(const fs::path& root) { return {root, store::versioning_folder_of(root)}; }

VersioningLayout layout_of(const VersioningStore& store) {
    const fs::path& v = store.versioning_root;
    return VersioningLayout{
        .root = store.root,
        .versioning_root = v,
        .git = v / store::kGitFolderName,
        .lanes = v / store::kLanesFolderName,
        .checkpoints = v / store::kCheckpointsFolderName,
        .save_points = v / store::kSavePointsFolderName,
        .workspace_archives = v / store::kWorkspaceArchivesFolderName,
        .file_trees = v / store::kObjectsFolderName / store::kFileTreesFolderName,
        .conflicts = v / store::kConflictsFolderName,
        .oplog = v / store::kOplogFileName,
    };
}

std::expected<VersioningStore, VersioningError> open_versioning_store(const fs::path& root) {
    VersioningStore store = versioning_store_at(root);
    const VersioningLayout layout = layout_of(store);

    const std::array<fs::path, 6> folders = {
        layout.lanes / store::kMainLaneName, layout.checkpoints, layout.save_points,
        layout.workspace_archives,           layout.file_trees,  layout.conflicts};
    // Made on the disk before anything is kept in them: the first record of
    // a new store is never lost with its folder.
    platform::DurableChanges changes;
    for (const fs::path& folder : folders) {
        if (auto made = detail::as_versioning_error(changes.make_folders(folder)); !made)
            return std::unexpected(made.error());
    }
    if (auto flushed = detail::end_step(changes); !flushed) return std::unexpected(flushed.error());

    const GitLibrary library;
    struct stat st {};
    const bool git_present = ::stat(layout.git.c_str(), &st) == 0;
    auto repo = git_present ? open_repository(layout.git) : init_bare_repository(layout.git);
    if (!repo) return std::unexpected(repo.error());

    const fs::path git_dir = git_repository_path(repo->get());
    std::error_code ec;
    if (!fs::is_directory(git_dir, ec)) {
        return std::unexpected(VersioningError::invalid_layout(
            fmt::format("{} store is not a directory: {}", kRepositoryLibraryName, git_dir.string())));
    }
    return store;
}

std::string record_file_name(std::string_view name) {
    std::string out;
    out.reserve(name.size() * 2 + 5);
    for (const char c : name) fmt::format_to(std::back_inserter(out), "{:02x}", static_cast<unsigned char>(c));
    out += store::kRecordSuffix;
    return out;
}

fs::path temporary_record_path(const fs::path& record_path) {
    fs::path tmp = record_path;
    tmp.replace_extension(store::kTemporarySuffix);
    return tmp;
}

}  // namespace tavrins::versioning
