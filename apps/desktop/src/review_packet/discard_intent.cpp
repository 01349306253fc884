/*
 * Keeps one JSON file for each packet whose discard is under way, in the workspace's
 * writeback-token folder. record_discard_intent writes it before the tree changes,
 * end_discard_intent removes it once rows and tree agree, and discard_intents lists what a dead
 * discard left behind. The listing knows the files by prefix and suffix alone and takes the packet
 * id from their content. It also deletes temporaries, so it must not run while a discard is
 * writing one; the apply lock sees to that.
 */
#include "review_packet/discard_intent.hpp"

#include <system_error>

#include <fmt/format.h>

#include "runtime/ipc_error/contracts.hpp"
#include "runtime/ipc_error/os.hpp"
#include "runtime/ipc_error/platform.hpp"
#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/platform/fnv1a.hpp"
#include "tavrins/platform/log_line.hpp"
#include "tavrins/platform/whole_file.hpp"
#include "tavrins/store/workspace_layout.hpp"
#include "tavrins/writeback/writeback.hpp"

namespace tavrins::app::review_packet {
namespace {

namespace fs = std::filesystem;
using wire::IpcErrorDto;

constexpr std::string_view kPrefix = store::kDiscardIntentPrefix;
constexpr std::string_view kExtension = store::kRecordSuffix;

// Removes the file, and puts its removal on the disk.
wire::CommandResult<void> remove_intent_file(const fs::path& path) {
    // The flush runs only after a successful removal, and the first failure of the two is
    // returned. Without the flush a power loss could bring the file back, and a later opening
    // would have to judge a finished discard again.
    platform::DurableChanges changes;
    auto removed = changes.remove(path);
    if (removed) removed = changes.flush();
    if (!removed) return std::unexpected(runtime::into_ipc_error("remove discard intent", removed.error()));
    return {};
}

bool is_intent_name(const std::string& name) {
    // The size test asks for at least one character between the two ends: "discard-.json" has 13,
    // no more than the 8 and 5 of its ends, and is refused.
    return name.starts_with(kPrefix) && name.ends_with(kExtension) && name.size() > kPrefix.size() + kExtension.size();
}

// The temporary of an intent whose writing the crash cut short.
bool is_intent_temporary(const std::string& name) {
    return name.starts_with(kPrefix) && name.ends_with(store::kRecordTemporarySuffix);
}

}  // namespace

wire::CommandResult<DiscardIntent> record_discard_intent(const fs::path& managed_path, StoredDiscardIntent stored) {
    auto dir = writeback::writeback_token_dir(managed_path);
    if (!dir) return std::unexpected(runtime::into_ipc_error(dir.error()));
    // The same packet id gives the same name, so a retried discard replaces its earlier file. The
    // id must be hashed here, before `stored` is moved from below.
    const std::string stem = fmt::format("{}{}", kPrefix, platform::fnv1a64_hex(stored.packet_id));
    DiscardIntent intent{*dir / fmt::format("{}{}", stem, kExtension), std::move(stored)};
    const fs::path temporary = *dir / fmt::format("{}{}", stem, store::kRecordTemporarySuffix);
    if (auto written = platform::write_file_durably(intent.path, temporary, wire::to_json(intent.stored)); !written) {
        return std::unexpected(runtime::into_ipc_error("record discard intent", written.error()));
    }
    return intent;
}

wire::CommandResult<void> end_discard_intent(const DiscardIntent& intent) { return remove_intent_file(intent.path); }

wire::CommandResult<std::vector<DiscardIntent>> discard_intents(const fs::path& managed_path) {
    std::vector<DiscardIntent> found;
    if (!writeback::has_writeback_token_dir(managed_path)) return found;
    auto dir = writeback::writeback_token_dir(managed_path);
    if (!dir) return std::unexpected(runtime::into_ipc_error(dir.error()));
    std::error_code ec;
    // A failure to open or advance ends the loop through `ec`; only the check after the loop tells
    // that from a finished listing.
    for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The restore starts only after the intent is written whole, so a temporary holds nothing
        // to finish.
        if (is_intent_temporary(name)) {
            if (auto removed = remove_intent_file(it->path()); !removed) return std::unexpected(removed.error());
            continue;
        }
        if (!is_intent_name(name)) continue;
        // A failed read keeps the file and fails the listing, since the intent may still be good;
        // only content that does not parse is removed.
        auto content = platform::read_whole_file(it->path());
        if (!content)
            return std::unexpected(runtime::into_ipc_error("read discard intent", content.error(), it->path()));
        auto stored = wire::from_json<StoredDiscardIntent>(*content);
        if (!stored) {
            platform::log_line("tavrins: removing the unreadable discard intent {}: {}", it->path().string(),
                               stored.error());
            if (auto removed = remove_intent_file(it->path()); !removed) return std::unexpected(removed.error());
            continue;
        }
        found.push_back({it->path(), std::move(*stored)});
    }
    if (ec) return std::unexpected(runtime::into_ipc_error("list discard intents", ec, *dir));
    return found;
}

}  // namespace tavrins::app::review_packet
