// What the payload checks against one store root may keep from one list of
// rows to the next, so that a list of unchanged rows costs neither a parse
// nor a trip to the disk per row.
//
// - A parsed payload is kept by its exact stored text: the same text always
//   parses the same, so a rewritten row is simply another text.
// - A managed folder once shown to open inside the root is kept only while
//   the kernel reports no change on the way to it: every folder from "/"
//   down to the managed folder's parent is watched (inotify) for a change
//   of the entry the way passes through, and of its own attributes, and the
//   mount table is watched too. The first such report, or a report the
//   kernel could not queue, forgets every kept folder and the root with
//   them; they are then checked afresh. Folders are kept only where the
//   root is given in canonical form, the way has no link, and every folder
//   on it lies on a local file system that reports each change.
//
// Shared by every thread that lists rows; each step holds its mutex briefly
// and never touches the database.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "tavrins/platform/fd.hpp"
#include "tavrins/store/workspace_payload.hpp"

namespace tavrins::store {

class PayloadMemory {
public:
    // Where the kernel offers no notifications, folders are never kept.
    explicit PayloadMemory(std::filesystem::path store_root);
    PayloadMemory(const PayloadMemory&) = delete;
    PayloadMemory& operator=(const PayloadMemory&) = delete;
    ~PayloadMemory();

    [[nodiscard]] const std::filesystem::path& store_root() const { return given_; }

    // The stored text read by the payload rules, or the reader's message.
    [[nodiscard]] std::expected<ReadPayload, std::string> parse(std::string_view payload_json);

    // The root as one list sees it: first every change reported since the
    // last look is taken in.
    struct RootView {
        std::expected<std::filesystem::path, std::string> canonical;
        std::shared_ptr<const platform::Fd> folder;  // open on the canonical root; may be closed
        std::uint64_t generation = 0;                // what was kept when the view was taken
    };
    [[nodiscard]] RootView look();

    // Whether the managed path `managed`, as stored, was kept as a folder
    // inside the root, and nothing has been forgotten since the view of
    // `generation` was taken.
    [[nodiscard]] bool knows_folder(std::uint64_t generation, std::string_view managed);
    // Keeps `managed`, whose steps under the root (joined by "/") are
    // `below` and which just opened beneath the root of that view, once its
    // way is watched and it still opens there without a link; otherwise
    // keeps nothing. Whether it is kept now.
    bool keep_folder(std::uint64_t generation, std::string_view managed, std::string_view below);

    // What is kept now, after taking in every change reported since the
    // last look: the same number while nothing was forgotten, so an answer
    // built only on kept folders of one view holds while this stays that
    // view's generation.
    [[nodiscard]] std::uint64_t epoch();
    // The same, or nothing while another thread holds the memory: for a
    // caller that must never wait.
    [[nodiscard]] std::optional<std::uint64_t> epoch_if_free();

private:
    void take_in_reports();
    void forget_all();
    bool watch_way(const std::filesystem::path& folder);
    bool watch(const std::filesystem::path& folder, std::string name);

    std::filesystem::path given_;
    std::mutex mutex_;
    platform::Fd mounts_;  // the mount table, which polls as changed after a mount or unmount
    platform::Fd notes_;   // the inotify instance
    std::uint64_t generation_ = 1;
    // The root once resolved; only a root whose way is watched stays.
    std::optional<RootView> root_;
    bool root_watched_ = false;
    std::uint64_t root_device_ = 0;
    // For each watched folder, the entries in it that some way goes through.
    std::unordered_map<int, std::unordered_set<std::string>> ways_;
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_set<std::string, TextHash, std::equal_to<>> folders_;

    std::mutex parsed_mutex_;
    std::unordered_map<std::string, ReadPayload, TextHash, std::equal_to<>> parsed_;
};

}  // namespace tavrins::store
