/*
 * Turns a packet's patches into before-and-after diffs, each a single hunk spanning the whole file
 * rather than a computed line difference. packet_file_diffs walks the patch set, and for each
 * patch the old text is read from the managed tree while the new text comes from the patch. A
 * patch with an invalid path, or whose groups are all applied, yields no diff, so the result can
 * be shorter than the patch set.
 */
#include "review_packet/file_diffs.hpp"

#include <algorithm>
#include <system_error>

#include "review_packet/apply_readiness.hpp"
#include "review_packet/conversions.hpp"
#include "review_packet/packet_paths.hpp"
#include "tavrins/platform/path_below.hpp"
#include "tavrins/platform/text.hpp"

namespace tavrins::app::review_packet {

namespace {

// Enough bytes to complete the last character before the 64 KiB cut.
constexpr std::size_t kReadLimit = tavrins::versioning::kReviewTextBytes + 4;

std::optional<ReviewPacketFileDiffDto> file_diff_for_patch(
    const PersistedFilePatch& patch, const std::map<std::string, std::vector<std::string>>& targets,
    const store::WorkspaceRecord* workspace, bool at_base, const std::set<std::string>& applied,
    bool& invalid_review_path) {
    // The flag is shared by all patches and only ever set, so one bad path stays reported while
    // the other patches still get their diffs.
    if (!tavrins::versioning::validate_review_path(patch.path)) {
        invalid_review_path = true;
        return std::nullopt;
    }
    std::vector<std::string> group_ids;
    if (const auto owners = targets.find(patch.path); owners != targets.end()) group_ids = owners->second;
    // With groups g1 and g2 and g1 applied, the diff stays under g2; with both applied it is
    // dropped. A path no group targets is shown only while `applied` is empty.
    if (!applied.empty()) {
        std::erase_if(group_ids, [&](const std::string& id) { return applied.contains(id); });
        if (group_ids.empty()) return std::nullopt;
    }
    std::optional<std::string> old_text;
    if (workspace && at_base) old_text = read_workspace_text_lossy(workspace->managed_path, patch.path);
    // No workspace, a tree not at base and a failed read all end alike: an empty old side marked
    // as not existing.
    const bool old_exists = old_text.has_value();
    return single_hunk_file_diff(patch.path, std::move(group_ids), {std::move(old_text).value_or(""), old_exists},
                                 {patch.new_text, true});
}

}  // namespace

ReviewPacketFileDiffDto single_hunk_file_diff(std::string path, std::vector<std::string> group_ids,
                                              FileDiffSide old_side, FileDiffSide new_side) {
    // Members are initialised in the order written, so the lines are counted before the texts are
    // moved out. Counting after the move could see an empty string.
    ReviewPacketHunkDto hunk{
        .old_start = 1,
        .old_len = tavrins::versioning::count_text_lines(old_side.text),
        .new_start = 1,
        .new_len = tavrins::versioning::count_text_lines(new_side.text),
        .old_exists = old_side.exists,
        .new_exists = new_side.exists,
        .old_text = tavrins::versioning::truncate_text_64k(std::move(old_side.text)),
        .new_text = tavrins::versioning::truncate_text_64k(std::move(new_side.text)),
    };
    // Moved in: a list written in braces would copy both texts.
    ReviewPacketFileDiffDto diff{std::move(path), std::move(group_ids), {}};
    diff.hunks.push_back(std::move(hunk));
    return diff;
}

std::optional<std::string> read_workspace_text_lossy(const std::filesystem::path& managed_path,
                                                     std::string_view relative) {
    std::error_code ec;
    const auto root = std::filesystem::canonical(managed_path, ec);
    if (ec) return std::nullopt;
    // Normalising resolves ".." in the text alone: under /w, "a/../b" becomes /w/b and passes,
    // while "../x" becomes /x and is refused. An absolute `relative` replaces the root and is
    // refused unless it lies below it.
    const auto joined = (root / std::string(relative)).lexically_normal();
    if (!platform::lies_at_or_below(joined, root)) return std::nullopt;
    const auto entry = inspect_managed_entry(root, relative);
    if (entry.kind != EntryKind::File) return std::nullopt;
    // The check above cannot see symbolic links. Resolving them and testing again refuses a path
    // that leads out of the root through one.
    const auto target = std::filesystem::canonical(entry.absolute, ec);
    if (ec || !platform::lies_at_or_below(target, root)) return std::nullopt;
    auto bytes = read_regular_file(target, kReadLimit);
    if (!bytes) return std::nullopt;
    // The cut comes after the conversion, which can change the length, so the limit holds for the
    // text returned.
    return tavrins::versioning::truncate_text_64k(platform::into_lossy_utf8(std::move(*bytes)));
}

PacketFileDiffs packet_file_diffs(const PersistedReviewPacketPayload& payload, const store::WorkspaceRecord* workspace,
                                  bool at_base, const std::set<std::string>& applied_groups) {
    PacketFileDiffs out;
    const auto* patch_set = payload.proposal.patch_set();
    // A proposal without a patch set is no error: the result is empty and the flag keeps its
    // initial value.
    if (patch_set == nullptr) return out;
    const auto targets = change_group_targets(payload.grouped_changes);
    for (const auto& patch : patch_set->patches) {
        auto diff = file_diff_for_patch(patch, targets, workspace, at_base, applied_groups, out.invalid_review_path);
        if (diff) out.diffs.push_back(std::move(*diff));
    }
    return out;
}

}  // namespace tavrins::app::review_packet
