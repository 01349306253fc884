// Putting a verified package in place of the program and starting it.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "self_update/error.hpp"
#include "tavrins/platform/durable_changes.hpp"

namespace tavrins::app::self_update {

struct InstallTarget {
    std::filesystem::path executable;
    // Starts the installed program in place of this process. Returns only
    // when that failed, with the reason.
    std::function<std::string()> relaunch;
};

// The running executable, relaunched by execv with this process's own argv.
// The path is taken now: once the file is replaced, the kernel's link to it
// no longer names it.
[[nodiscard]] InstallTarget running_program();

// The package as it arrives: a temporary file `.<program>.update-<hex>`
// beside the target, so that the final rename stays on one file system.
// Removed unless committed; locked (flock) from its creation until it is
// renamed, so that a stage whose lock is free is one a killed process left.
class StagedPackage {
public:
    [[nodiscard]] static std::expected<StagedPackage, UpdateError> create_beside(const std::filesystem::path& target);
    StagedPackage(StagedPackage&& o) noexcept;
    StagedPackage& operator=(StagedPackage&&) = delete;
    StagedPackage(const StagedPackage&) = delete;
    StagedPackage& operator=(const StagedPackage&) = delete;
    ~StagedPackage();

    [[nodiscard]] std::expected<void, UpdateError> write(std::span<const char> chunk);
    // Gives the file the target's permission bits, flushes it to disk,
    // renames it over the target and flushes the folder.
    [[nodiscard]] std::expected<void, UpdateError> commit();

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    StagedPackage(std::filesystem::path target, std::filesystem::path path, platform::WritableFile file)
        : target_(std::move(target)), path_(std::move(path)), file_(std::move(file)) {}

    std::filesystem::path target_;
    std::filesystem::path path_;
    platform::WritableFile file_;
    bool committed_ = false;
};

// Removes every stage beside `target` whose lock is free: what an install
// killed before its rename left. Another program's install in progress
// holds its lock and stays.
void sweep_dead_update_stages(const std::filesystem::path& target);

}  // namespace tavrins::app::self_update
