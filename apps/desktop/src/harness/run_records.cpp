#include "harness/run_records.hpp"

#include <system_error>

#include <fmt/format.h>

#include "harness/run_events.hpp"
#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/platform/random.hpp"
#include "tavrins/platform/text.hpp"
#include "tavrins/platform/whole_file.hpp"
#include "tavrins/store/shown_path.hpp"
#include "tavrins/store/workspace_layout.hpp"

namespace tavrins::app::harness {
namespace {

namespace fs = std::filesystem;

bool kept_as_is(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

// A run's record, by its name: "<run>.json", the run's name not empty.
bool is_run_record_name(const std::string& name) {
    return name.size() > store::kRecordSuffix.size() && name.ends_with(store::kRecordSuffix);
}

void normalise_restored(WorkerRunDto& record) {
    if (record.active || is_active_state(record.state)) record.state = RunStateDto::Interrupted;
    record.active = false;
    record.events = keep_run_events(std::move(record.events));
}

void load_workspace_folder(const fs::path& folder, std::vector<WorkerRunDto>& out) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return;
        const auto& path = it->path();
        if (!is_run_record_name(path.filename().string())) continue;
        std::error_code kind;
        if (!fs::is_regular_file(path, kind)) continue;
        const auto text = platform::read_whole_file(path);
        if (!text || !platform::is_valid_utf8(*text)) continue;
        auto record = wire::from_json<WorkerRunDto>(*text);
        if (!record) continue;
        normalise_restored(*record);
        out.push_back(std::move(*record));
    }
}

}  // namespace

std::string sanitize_path_component(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (kept_as_is(b)) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        out.push_back('_');
        i += platform::decode_utf8(text, i).length;
    }
    if (out.empty() || out == "." || out == "..") return "_";
    return out;
}

fs::path run_record_path(const fs::path& store_root, const WorkerRunDto& record) {
    return store::harness_runs_of(store_root) / sanitize_path_component(record.workspace_id) /
           fmt::format("{}{}", sanitize_path_component(record.run_id), store::kRecordSuffix);
}

std::string RunStoreError::text() const {
    switch (step) {
        case Step::CreateFolder:
            return fmt::format("create run record folder: {}", detail);
        case Step::WriteTemporary:
            return fmt::format("write run record: {}", detail);
        case Step::Rename:
            return fmt::format("replace run record: {}", detail);
    }
    return detail;
}

std::expected<void, RunStoreError> save_run_record(const fs::path& store_root, const WorkerRunDto& record) {
    const fs::path target = run_record_path(store_root, record);
    const fs::path folder = target.parent_path();
    // A new workspace's folder (and the runs' folder, on the first run) goes
    // to the disk in the record's step: a record is kept only with the
    // folders that name it. Both are noted even when found, since another
    // save may have made them a moment ago and not have flushed them yet.
    platform::DurableChanges changes;
    auto made = changes.make_folders(store_root);
    for (const fs::path& each : {store::harness_runs_of(store_root), folder}) {
        if (made) made = changes.make_folder(each, 0755, true);
    }
    if (!made)
        return std::unexpected(RunStoreError{RunStoreError::Step::CreateFolder, store::shown_disk_error(made.error())});

    // Each write has a temporary name of its own, so two runs whose ids
    // sanitise to one file name can never move each other's half-written text
    // into place. The temporary's suffix keeps leftovers out of the loader.
    auto name = platform::random_name(
        sanitize_path_component(record.run_id) + std::string(store::kRunRecordTemporaryInfix), store::kTemporarySuffix);
    if (!name) return std::unexpected(RunStoreError{RunStoreError::Step::WriteTemporary, name.error().text()});
    const fs::path temporary = folder / *name;
    auto written = changes.write_file(target, temporary, wire::to_json_pretty(record));
    if (written) written = changes.flush();
    if (!written) {
        const auto step = written.error().action == platform::DiskError::Action::Rename
                              ? RunStoreError::Step::Rename
                              : RunStoreError::Step::WriteTemporary;
        return std::unexpected(RunStoreError{step, store::shown_disk_error(written.error())});
    }
    return {};
}

std::vector<WorkerRunDto> load_run_records(const fs::path& store_root) {
    std::vector<WorkerRunDto> out;
    std::error_code ec;
    fs::directory_iterator it(store::harness_runs_of(store_root), ec);
    if (ec) return out;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code kind;
        if (!it->is_directory(kind)) continue;
        load_workspace_folder(it->path(), out);
    }
    return out;
}

void remove_unfinished_run_saves(const fs::path& store_root) {
    platform::DurableChanges scratch(platform::Flushing::None);
    std::error_code ec;
    for (fs::directory_iterator runs(store::harness_runs_of(store_root), ec), end; !ec && runs != end;
         runs.increment(ec)) {
        std::error_code inner;
        if (runs->is_symlink(inner) || !runs->is_directory(inner)) continue;
        for (fs::directory_iterator it(runs->path(), inner), none; !inner && it != none; it.increment(inner)) {
            const auto entry = store::named_entry(store::LayoutPlace::HarnessRunFolder, it->path().filename().native());
            std::error_code kind;
            if (!entry || entry->finisher != store::Finisher::RunRecordTemporaries || !it->is_regular_file(kind) ||
                it->is_symlink(kind))
                continue;
            // An unfinished save's temporary: nothing waits for it to go.
            (void)scratch.remove(it->path());
        }
    }
}

}  // namespace tavrins::app::harness
