// Whether the ways to some folders stayed as they were, as the kernel
// reports it.
//
// A way is watched folder by folder from "/": each folder on it for a
// change of the one entry the way passes through, and of its own attributes
// (a lost search permission changes what opens beneath it); the mount table
// is watched too. The first report of such a change, or a report the kernel
// could not queue, drops every watch at once and moves the epoch on: what a
// caller built on the ways of one epoch holds exactly while the epoch stays.
// Ways are watched only on local file systems, where every change is made
// by this machine's kernel and so reported; a network or user-space file
// system may change unseen, and a way through one is refused.
//
// One user at a time: a caller shared by threads guards it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "tavrins/platform/fd.hpp"

namespace tavrins::platform {

class PathWatch {
public:
    // Where the kernel offers no notifications, nothing is ever watched.
    PathWatch();
    PathWatch(const PathWatch&) = delete;
    PathWatch& operator=(const PathWatch&) = delete;

    // Watches the way to `folder` (absolute), from "/" down to and on the
    // file system of `folder` itself. False when any of it cannot be
    // watched; what was watched stays.
    bool watch_way(const std::filesystem::path& folder);
    // Watches `folder`, which lies on a watched way, for a change of its
    // entry `name`. False when it cannot be watched.
    bool watch_entry(const std::filesystem::path& folder, const std::string& name);

    // The epoch now, after taking in every report since the last reading.
    [[nodiscard]] std::uint64_t epoch();

private:
    void take_in_reports();
    void drop_all();

    Fd mounts_;  // the mount table, which polls as changed after a mount or unmount
    Fd notes_;   // the inotify instance
    std::uint64_t epoch_ = 1;
    // For each watched folder, the entries in it that some way goes through.
    std::unordered_map<int, std::unordered_set<std::string>> ways_;
};

}  // namespace tavrins::platform
