// The mark of a quick start that has made, or is about to make, its folder
// and has no workspace row yet (recovery row R14).
//
// A quick start writes into a folder of the person's choosing before the
// workspace it is for exists. A process that dies in between would leave a
// finished project folder that no workspace names, and the same request
// again would be refused because that folder is there. So before it makes
// the folder the quick start writes, and flushes, a mark
// `.tavrins-quick-start-<hex>.json` in the store's `workspaces` folder that
// names the folder, whether the call makes it, and the starter it writes
// there; the mark goes once the row is written, or once a failure has
// removed the folder again. Its removal needs no flush: a mark found beside
// its row, or beside no folder, only goes.
//
// A mark found at start belongs to a quick start that died (one process per
// data folder). With a row under its workspace id, the quick start finished
// and only the mark goes. Without one, the starter's files that still hold
// what the starter wrote are removed, then the starter's folders left
// empty, then the folder itself when the quick start made it and it is
// empty; a file someone changed meanwhile stays, and the folder with it.
// Then the mark goes.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "runtime/app_runtime.hpp"
#include "tavrins/wire/codec.hpp"
#include "tavrins/wire/ipc_types.hpp"
#include "workspace/records.hpp"

namespace tavrins::app::workspace {

struct StoredQuickStartMark {
    std::string workspace_id;
    std::string folder;  // absolute
    bool made_folder = false;
    WorkspaceQuickStartTemplateDto starter = WorkspaceQuickStartTemplateDto::Empty;
    std::string display_name;  // as requested, which the starter's texts are made from

    friend constexpr auto wire_description(wire::Tag<StoredQuickStartMark>) {
        using T = StoredQuickStartMark;
        return wire::record<T>("StoredQuickStartMark", wire::field("workspace_id", &T::workspace_id),
                               wire::field("folder", &T::folder), wire::field("made_folder", &T::made_folder),
                               wire::field("starter", &T::starter), wire::field("display_name", &T::display_name));
    }
    bool operator==(const StoredQuickStartMark&) const = default;
};

// A mark on the disk, removed when it is dropped.
class QuickStartMark {
public:
    // Writes the mark in the `workspaces` folder of `store_root` (made when
    // missing) and puts it on the disk.
    [[nodiscard]] static wire::CommandResult<QuickStartMark> record(const std::filesystem::path& store_root,
                                                                    const StoredQuickStartMark& stored);

    QuickStartMark(QuickStartMark&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    QuickStartMark& operator=(QuickStartMark&&) = delete;
    QuickStartMark(const QuickStartMark&) = delete;
    QuickStartMark& operator=(const QuickStartMark&) = delete;
    ~QuickStartMark();

private:
    explicit QuickStartMark(std::filesystem::path path) : path_(std::move(path)) {}

    std::filesystem::path path_;
};

// At start-up: finishes every mark in the store's `workspaces` folder as
// above. A mark that does not read was cut off before it was whole, before
// any folder was made, and only goes. One whose row cannot be read, or whose
// leftovers cannot all be removed, stays for the next start.
void sweep_cut_quick_starts(const runtime::AppRuntime& runtime);

}  // namespace tavrins::app::workspace
