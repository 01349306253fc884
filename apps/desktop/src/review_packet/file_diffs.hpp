// The file diffs a reviewer sees for a packet: each file a patch set would
// write, as one hunk spanning the current text and the proposed text. The
// current text is read only while the workspace stands at the packet's base.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "review_packet/file_diff_records.hpp"
#include "review_packet/payload.hpp"
#include "tavrins/store/workspace_rows.hpp"

namespace tavrins::app::review_packet {

struct PacketFileDiffs {
    std::vector<ReviewPacketFileDiffDto> diffs;
    bool invalid_review_path = false;  // some patch path failed the review-path check
};

// Nothing but an empty list for proposals other than a patch set. A path
// owned only by applied groups is hidden; so is a path of no group once
// some group is applied. `workspace` is null when the packet's workspace row
// is gone. Never fails: what cannot be read has no old text.
[[nodiscard]] PacketFileDiffs packet_file_diffs(const PersistedReviewPacketPayload& payload,
                                                const store::WorkspaceRecord* workspace, bool at_base,
                                                const std::set<std::string>& applied_groups);

// One side of a file diff: its text, and whether the file is there at all
// (an empty text may stand for either).
struct FileDiffSide {
    std::string text;
    bool exists = false;
};

// A file as checkpoint diffs and review packets show it: one hunk from line
// 1 over the whole text of both sides. The line counts are those of the
// texts as given; the texts are then cut to 64 KiB.
[[nodiscard]] ReviewPacketFileDiffDto single_hunk_file_diff(std::string path, std::vector<std::string> group_ids,
                                                            FileDiffSide old_side, FileDiffSide new_side);

// The current text of a workspace file for display: read without following
// links anywhere under the managed folder, invalid UTF-8 replaced, cut to
// 64 KiB; none when anything stands in the way.
[[nodiscard]] std::optional<std::string> read_workspace_text_lossy(const std::filesystem::path& managed_path,
                                                                   std::string_view relative);

}  // namespace tavrins::app::review_packet
