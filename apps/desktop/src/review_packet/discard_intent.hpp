// A discard's durable record that it is under way. The discard of an applied
// packet restores the tree first and moves the workspace and packet rows
// after; a crash in between would leave a tree that no row describes. So the
// intent is written, and flushed, before the restore touches the tree, and
// removed only once the rows have moved (or the tree is back as the rows
// say). Whoever next holds the workspace's apply lock, the start-up or the
// next discard, finds it and finishes what the crash cut off.
//
// It is kept beside the apply's own notes, in the workspace's
// writeback-token folder, as "discard-<hash of the packet id>.json".
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tavrins/wire/codec.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::review_packet {

struct StoredDiscardIntent {
    std::string packet_id;
    std::string pre_checkpoint_id;   // the checkpoint the discard restores
    std::string post_checkpoint_id;  // where the workspace row stood when it began

    friend constexpr auto wire_description(wire::Tag<StoredDiscardIntent>) {
        using T = StoredDiscardIntent;
        return wire::record<T>("StoredDiscardIntent", wire::field("packet_id", &T::packet_id),
                               wire::field("pre_checkpoint_id", &T::pre_checkpoint_id),
                               wire::field("post_checkpoint_id", &T::post_checkpoint_id));
    }
    bool operator==(const StoredDiscardIntent&) const = default;
};

// An intent on disk.
struct DiscardIntent {
    std::filesystem::path path;
    StoredDiscardIntent stored;
};

// Writes the intent for the workspace whose managed source is
// `managed_path`, durably, in place of any earlier one of the same packet.
[[nodiscard]] wire::CommandResult<DiscardIntent> record_discard_intent(const std::filesystem::path& managed_path,
                                                                       StoredDiscardIntent stored);

// Removes it; one already gone is fine.
[[nodiscard]] wire::CommandResult<void> end_discard_intent(const DiscardIntent& intent);

// Every intent left in the workspace, in no particular order; none when the
// workspace never had a writeback-token folder. An intent that cannot be
// read (it is only ever written whole, so this is damage) is named on
// standard error and removed: a retried discard needs no intent to complete.
// The temporary of an intent that was never written whole goes too.
[[nodiscard]] wire::CommandResult<std::vector<DiscardIntent>> discard_intents(
    const std::filesystem::path& managed_path);

}  // namespace tavrins::app::review_packet
