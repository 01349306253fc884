#include "workspace/file_preview.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "runtime/ipc_error/os.hpp"
#include "runtime/ipc_error/platform.hpp"
#include "tavrins/platform/error.hpp"
#include "tavrins/platform/fd.hpp"
#include "tavrins/platform/read_open.hpp"
#include "tavrins/platform/relative_path.hpp"
#include "tavrins/platform/text.hpp"
#include "workspace/file_tree.hpp"

namespace tavrins::app::workspace {
namespace {

namespace fs = std::filesystem;
using wire::IpcErrorDto;

// How many bytes at the end of `bytes` start a character that the cut split:
// a lead byte whose sequence is longer than what follows it, all of them
// continuation bytes. 0 when the end is whole.
std::size_t split_character_tail(std::string_view bytes) {
    const auto is_continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    for (std::size_t k = 1; k <= 3 && k <= bytes.size(); ++k) {
        const auto c = static_cast<unsigned char>(bytes[bytes.size() - k]);
        if (is_continuation(c)) continue;
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 1;
        return length > k && c <= 0xF4 ? k : 0;
    }
    return 0;
}

}  // namespace

std::string normalized_request_path(std::string_view requested) {
    std::string out(platform::trim_white_space(requested));
    std::ranges::replace(out, '\\', '/');
    return out;
}

namespace {

// The path with "\" read as a separator, as "/" is.
std::string with_forward_separators(std::string_view requested) {
    std::string out(requested);
    std::ranges::replace(out, '\\', '/');
    return out;
}

// The canonical entry that `relative` (already checked to stay inside) names
// below the canonical `base`.
wire::CommandResult<fs::path> entry_below(const fs::path& base, const std::string& relative) {
    // The page names entries by the paths the tree lists, which name can
    // share; the path as written on disk serves what the tree does not list
    // (links, "." components, "node_modules").
    const std::vector<fs::path> listed = find_listed_entries(base, relative, 2);
    if (listed.size() > 1) {
        return std::unexpected(IpcErrorDto::internal(fmt::format(
            "more than one file is shown as {}: their names differ only in characters that cannot be shown; "
            "rename them to tell them apart",
            relative)));
    }
    if (listed.size() == 1) return listed.front();
    fs::path below;
    for (const fs::path& part : fs::path(relative)) {
        if (!part.empty() && part != ".") below /= part;
    }
    std::error_code ec;
    const fs::path target = fs::canonical(below.empty() ? base : base / below, ec);
    if (ec) return std::unexpected(IpcErrorDto::not_found());
    const auto [b, t] = std::ranges::mismatch(base, target);
    if (b != base.end()) return std::unexpected(IpcErrorDto::forbidden());
    return target;
}

}  // namespace

wire::CommandResult<ResolvedWorkspacePath> resolve_requested_path(const fs::path& managed_path,
                                                                  std::string_view requested) {
    // A name may begin or end in a blank ("Ende mit Leerzeichen "), so the
    // path as sent is tried first; trimming serves a path typed with blanks
    // around it. Each is first read with its "\" as the character of a name
    // it is on this system (the tree shows "a\b.txt" so, beside "a/b.txt"),
    // then with "\" as a separator, as a path typed on Windows means it. The
    // first reading that names an entry wins.
    const std::string trimmed(platform::trim_white_space(requested));
    std::vector<std::string> readings;
    for (std::string reading :
         {std::string(requested), with_forward_separators(requested), trimmed, normalized_request_path(requested)}) {
        if (platform::stays_inside(reading) && std::ranges::find(readings, reading) == readings.end()) {
            readings.push_back(std::move(reading));
        }
    }
    if (readings.empty()) return std::unexpected(IpcErrorDto::forbidden());
    std::error_code ec;
    const fs::path base = fs::canonical(managed_path, ec);
    if (ec) {
        return std::unexpected(runtime::into_ipc_error("canonicalize managed workspace for reveal", ec, managed_path));
    }
    for (std::string& reading : readings) {
        auto entry = entry_below(base, reading);
        if (entry) return ResolvedWorkspacePath{std::move(*entry), std::move(reading)};
        if (entry.error().kind != IpcErrorDto::Kind::NotFound) return std::unexpected(std::move(entry.error()));
    }
    // Where no name holds it, a path that leaves the copy as typed is refused.
    if (!platform::stays_inside(normalized_request_path(requested))) return std::unexpected(IpcErrorDto::forbidden());
    return std::unexpected(IpcErrorDto::not_found());
}

wire::CommandResult<fs::path> resolve_workspace_path(const fs::path& managed_path, std::string_view requested) {
    auto resolved = resolve_requested_path(managed_path, requested);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    return std::move(resolved->entry);
}

wire::CommandResult<WorkspaceReadFileResp> read_workspace_file_preview(const fs::path& managed_path,
                                                                       std::string_view requested) {
    auto requested_entry = resolve_requested_path(managed_path, requested);
    if (!requested_entry) return std::unexpected(std::move(requested_entry.error()));
    const fs::path* resolved = &requested_entry->entry;
    struct stat info {};
    if (::stat(resolved->c_str(), &info) != 0)
        return std::unexpected(
            runtime::into_ipc_error("inspect workspace file", platform::last_error_code(), *resolved));
    // A folder, a pipe or a device has no preview; a pipe would block the read.
    if (!S_ISREG(info.st_mode)) return std::unexpected(IpcErrorDto::not_found());

    // Non-blocking, so that an entry swapped for a pipe since the check cannot hang the open.
    const platform::Fd fd =
        platform::open_to_read(*resolved, platform::Reading::NoWait | platform::Reading::NoTerminal);
    if (!fd)
        return std::unexpected(runtime::into_ipc_error("open workspace file", platform::last_error_code(), *resolved));
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return std::unexpected(IpcErrorDto::not_found());

    std::string bytes(kPreviewReadBytes, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            return std::unexpected(
                runtime::into_ipc_error("read workspace file", platform::last_error_code(), *resolved));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    const bool over_long = got > kPreviewKeptBytes;
    std::string_view kept(bytes.data(), std::min(got, kPreviewKeptBytes));

    WorkspaceReadFileResp out;
    const std::string own = resolved->filename().native();
    out.name = !own.empty() && platform::is_valid_utf8(own) ? own : std::string(requested);
    out.path = std::move(requested_entry->relative);
    out.size_bytes = static_cast<double>(info.st_size);
    if (kept.find('\0') != std::string_view::npos) return out;
    if (over_long && !platform::is_valid_utf8(kept)) {
        // The character the cut split continues in the byte read past the cut.
        const auto next = static_cast<unsigned char>(bytes[kPreviewKeptBytes]);
        const std::size_t tail = split_character_tail(kept);
        if (tail > 0 && (next & 0xC0) == 0x80) kept.remove_suffix(tail);
    }
    if (!platform::is_valid_utf8(kept)) return out;
    out.kind = WorkspaceReadFileKindDto::Text;
    out.text = std::string(kept);
    out.truncated = over_long;
    return out;
}

}  // namespace tavrins::app::workspace
