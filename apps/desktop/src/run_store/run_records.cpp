/*
 * Keeps run records on disk as one JSON file per run, in a folder per workspace below the store
 * root. A save writes the text to a temporary file, flushes it, renames it over the target and
 * then flushes the folder, so a reader finds either the old record or the new one. Loading walks
 * the same two levels, skips what cannot be read or parsed, and turns runs saved as active into
 * interrupted ones. Ids pass through the sanitiser before they become path parts.
 */
#include "run_store/run_records.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "tavrins/adapters/text.hpp"
#include "tavrins/platform/random.hpp"

namespace tavrins::run_store {
namespace {

namespace fs = std::filesystem;

bool kept_as_is(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

// The text after the last "."; none when the only "." starts the name.
bool has_json_extension(const std::string& name) {
    // `r1.json` matches; `.json`, `r1.JSON` and a leftover ending in `.tmp` do not.
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    return name.compare(dot + 1, std::string::npos, "json") == 0;
}

std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// Writes all of `text` to a new file at `path` and flushes it to the disk.
std::expected<void, std::string> write_durably(const fs::path& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(system_text(errno));
    std::size_t written = 0;
    while (written < text.size()) {
        // A write may take fewer bytes than asked, so the loop goes on from what is already
        // written; an interrupted call wrote nothing and is tried again.
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first because close may overwrite errno.
            const int e = errno;
            ::close(fd);
            return std::unexpected(system_text(e));
        }
        written += static_cast<std::size_t>(n);
    }
    // The flush comes before the caller's rename; otherwise a power loss could leave the final
    // name on text that never reached the disk.
    if (::fsync(fd) != 0) {
        const int e = errno;
        ::close(fd);
        return std::unexpected(system_text(e));
    }
    if (::close(fd) != 0) return std::unexpected(system_text(errno));
    return {};
}

void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // The rename has happened; a folder that cannot be flushed only weakens
    // durability across a power loss, so it is not reported as a failed save.
    (void)::fsync(fd);
    ::close(fd);
}

std::optional<std::string> read_whole_file(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

// Either sign of activity is enough: a record with `active` set becomes Interrupted even if its
// state reads as finished. Records with neither keep their state.
void normalise_restored(ipc::WorkerRunDto& record) {
    if (record.active || ipc::is_active_state(record.state)) record.state = ipc::RunStateDto::Interrupted;
    record.active = false;
}

// A file that fails one of the steps is passed over alone, so one damaged record does not hide the
// others; an error of the listing itself ends the walk but keeps what was gathered.
void load_workspace_folder(const fs::path& folder, std::vector<ipc::WorkerRunDto>& out) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return;
        const auto& path = it->path();
        if (!has_json_extension(path.filename().string())) continue;
        const auto text = read_whole_file(path);
        if (!text || !adapters::is_valid_utf8(*text)) continue;
        auto record = wire::from_json<ipc::WorkerRunDto>(*text);
        if (!record) continue;
        normalise_restored(*record);
        out.push_back(std::move(*record));
    }
}

}  // namespace

// Turns each character outside ASCII letters, digits, `-`, `.` and `_` into one `_`, so `run 1/ä`
// becomes `run_1__`. Distinct ids can meet: `a/b` and `a_b` both give `a_b`.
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
        const std::size_t n = adapters::utf8_sequence_length(text, i);
        out.push_back('_');
        // A length of 0 still moves on by one byte, so the loop always ends.
        i += n == 0 ? 1 : n;
    }
    // Used as a folder name, these would mean the parent folder itself or a place above it.
    if (out.empty() || out == "." || out == "..") return "_";
    return out;
}

fs::path run_record_path(const fs::path& store_root, const ipc::WorkerRunDto& record) {
    return store_root / runs_folder_name / sanitize_path_component(record.workspace_id) /
           fmt::format("{}.json", sanitize_path_component(record.run_id));
}

std::string RunStoreError::text() const {
    switch (step) {
        case Step::CreateFolder: return fmt::format("create run record folder: {}", detail);
        case Step::WriteTemporary: return fmt::format("write run record: {}", detail);
        case Step::Rename: return fmt::format("replace run record: {}", detail);
    }
    return detail;
}

std::expected<void, RunStoreError> save_run_record(const fs::path& store_root, const ipc::WorkerRunDto& record) {
    const fs::path target = run_record_path(store_root, record);
    const fs::path folder = target.parent_path();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(RunStoreError{RunStoreError::Step::CreateFolder, ec.message()});

    // Each write has a temporary name of its own, so two runs whose ids
    // sanitise to one file name can never move each other's half-written text
    // into place. The "tmp" extension keeps leftovers out of the loader.
    const fs::path temporary = folder / fmt::format("{}.{}.tmp", target.filename().string(), platform::random_hex(8));
    if (auto written = write_durably(temporary, wire::to_json_pretty(record)); !written)
        return std::unexpected(RunStoreError{RunStoreError::Step::WriteTemporary, written.error()});
    // Both names lie in one folder, so the rename replaces an existing record in a single step.
    fs::rename(temporary, target, ec);
    if (ec) return std::unexpected(RunStoreError{RunStoreError::Step::Rename, ec.message()});
    sync_folder(folder);
    return {};
}

// A missing runs folder, as before the first save, gives an empty list and no error. Records come
// in the order of the directory listing, which is unspecified.
std::vector<ipc::WorkerRunDto> load_run_records(const fs::path& store_root) {
    std::vector<ipc::WorkerRunDto> out;
    std::error_code ec;
    fs::directory_iterator it(store_root / runs_folder_name, ec);
    if (ec) return out;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code kind;
        if (!it->is_directory(kind)) continue;
        load_workspace_folder(it->path(), out);
    }
    return out;
}

}  // namespace tavrins::run_store
