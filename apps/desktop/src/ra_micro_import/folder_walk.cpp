/*
 * Goes through an RA-Micro export in two kinds of pass: one copies its files into the staging
 * folder and fills the report, the other hashes them into a map of fingerprints. For a folder both
 * run on the same traversal, which lists and opens entries through folder descriptors kept on a
 * stack and passes each non-folder entry to a callback. The importer takes a fingerprint before
 * and after the copy and compares the two maps, so both have to derive their keys alike. The first
 * error ends a pass; what was staged by then stays for the caller to remove.
 */
#include "ra_micro_import/folder_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ra_micro_import/zip_reader.hpp"
#include "runtime/ipc_error/os.hpp"
#include "runtime/ipc_error/platform.hpp"
#include "tavrins/platform/error.hpp"
#include "tavrins/platform/fd.hpp"
#include "tavrins/platform/read_open.hpp"
#include "tavrins/platform/text.hpp"

namespace tavrins::app::ra_micro_import {

namespace fs = std::filesystem;
using wire::IpcErrorDto;

namespace {

// A path below the export as a message names it: its bytes, shown lossily.
fs::path import_shown(std::string_view raw_path) { return fs::path(platform::lossy_utf8(raw_path)); }

// closedir also closes the descriptor that fdopendir took over, so once the stream exists nothing
// else may close it.
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The names in the folder `dir`, sorted by their bytes. The listing reads
// through a descriptor of its own, so `dir` keeps its position. A failure
// names `shown`, the folder as the export holds it.
wire::CommandResult<std::vector<std::string>> list_import_dir(int dir, const fs::path& shown) {
    // Opening "." gives a new open file description with an offset of its own; a dup would share
    // the offset with `dir`. The raw descriptor is released because fdopendir is to own it.
    const int fresh = platform::open_to_read_at(dir, ".", platform::Reading::Folder).release();
    if (fresh < 0) return std::unexpected(runtime::into_ipc_error("read source", platform::last_error_code(), shown));
    std::unique_ptr<DIR, DirCloser> stream(::fdopendir(fresh));
    if (!stream) {
        // On failure fdopendir leaves the descriptor with the caller, hence the close below; errno
        // is saved first because close may overwrite it.
        const int error_number = errno;
        ::close(fresh);
        return std::unexpected(
            runtime::into_ipc_error("read source", std::error_code(error_number, std::generic_category()), shown));
    }
    std::vector<std::string> names;
    while (true) {
        // readdir returns null both at the end and on failure. Only errno tells them apart, and it
        // is not reset on success, so it is cleared before every call.
        errno = 0;
        const dirent* entry = ::readdir(stream.get());
        if (entry == nullptr) {
            if (errno != 0)
                return std::unexpected(
                    runtime::into_ipc_error("read source entry", platform::last_error_code(), shown));
            break;
        }
        // The view points into the stream's buffer, which the next readdir may overwrite;
        // emplace_back below makes the copy that lasts.
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
    // readdir promises no order. Sorting by byte value, so "B" (0x42) before "a" (0x61), makes the
    // order of the report independent of file system and locale.
    std::ranges::stable_sort(names);
    return names;
}

// One non-folder entry met by the traversal.
struct MetEntry {
    // Borrowed from the traversal's stack, so it is good only during the visit.
    int dir = -1;  // the folder holding it
    std::string name;
    std::string raw_path;  // its raw bytes below the root, joined by "/"
    struct stat info {};   // its own metadata, links not followed
};

using Visit = std::function<wire::CommandResult<void>(const MetEntry&)>;

// Depth first, folders in byte order of their names, each folder's entries
// at its place; `visit` sees every entry that is not a folder.
wire::CommandResult<void> traverse(const fs::path& root, const Visit& visit) {
    // One folder on the way from the root to the current entry. Its descriptor stays open until
    // its names are used up, so as many descriptors are held as the tree is deep at that point.
    // `prefix` is empty for the root and otherwise ends in "/".
    struct Level {
        platform::Fd dir;
        std::string prefix;
        std::vector<std::string> names;
        std::size_t next = 0;
    };
    platform::Fd top = platform::open_to_read(root, platform::Reading::Folder | platform::Reading::NoLinks);
    if (!top) return std::unexpected(runtime::into_ipc_error("read source", platform::last_error_code(), root));
    auto names = list_import_dir(top.get(), root);
    if (!names) return std::unexpected(std::move(names.error()));
    std::vector<Level> stack;
    stack.push_back(Level{std::move(top), "", std::move(*names)});
    while (!stack.empty()) {
        // This reference dies with any push or pop on the stack, so neither branch may touch
        // `level` after one.
        Level& level = stack.back();
        // Popping closes the folder's descriptor; the next round resumes the parent at its own
        // `next`.
        if (level.next == level.names.size()) {
            stack.pop_back();
            continue;
        }
        // `next` moves on before the entry is handled, so a parent does not meet a subfolder again
        // after it is popped. With a folder "a" holding "x" beside a file "b", the visits are
        // "a/x", then "b".
        MetEntry met{level.dir.get(), level.names[level.next++], {}, {}};
        met.raw_path = level.prefix + met.name;
        // Without following links, a link to a folder shows up as a link: it goes to `visit` and
        // is not descended into, which also keeps link cycles out.
        if (::fstatat(met.dir, met.name.c_str(), &met.info, AT_SYMLINK_NOFOLLOW) != 0)
            return std::unexpected(
                runtime::into_ipc_error("inspect source", platform::last_error_code(), import_shown(met.raw_path)));
        if (!S_ISDIR(met.info.st_mode)) {
            if (auto visited = visit(met); !visited) return visited;
            continue;
        }
        // The entry was a folder a moment ago; if it has since been swapped for a link or a file,
        // this open fails and the traversal ends with that error.
        platform::Fd sub = platform::open_to_read_at(met.dir, met.name.c_str(),
                                                     platform::Reading::Folder | platform::Reading::NoLinks);
        if (!sub) {
            return std::unexpected(
                runtime::into_ipc_error("read source", platform::last_error_code(), import_shown(met.raw_path)));
        }
        auto sub_names = list_import_dir(sub.get(), import_shown(met.raw_path));
        if (!sub_names) return std::unexpected(std::move(sub_names.error()));
        // The push may move the vector's storage, so it comes last in the round.
        stack.push_back(Level{std::move(sub), met.raw_path + "/", std::move(*sub_names)});
    }
    return {};
}

// Opens a plain file met by the walk for reading, without following a link
// and without blocking should it have become a pipe; one that is no longer a
// plain file once open means the export changed under the walk.
wire::CommandResult<platform::Fd> open_source_file(int dir, const std::string& name, std::string_view path,
                                                   const SourceReadFault& fault, struct stat& info,
                                                   std::string_view what) {
    // Asked before the open, so an injected error number takes the same shape as a real refusal by
    // the system.
    if (fault) {
        if (const int error_number = fault(path); error_number != 0)
            return std::unexpected(
                runtime::into_ipc_error(what, std::error_code(error_number, std::generic_category()), path));
    }
    platform::Fd file =
        platform::open_to_read_at(dir, name.c_str(), platform::Reading::NoLinks | platform::Reading::NoWait);
    if (!file) return std::unexpected(runtime::into_ipc_error(what, platform::last_error_code(), path));
    // Fills the caller's `info` from the open descriptor: the callers' size checks then concern
    // the file they read, not whatever the name pointed to earlier.
    if (::fstat(file.get(), &info) != 0)
        return std::unexpected(runtime::into_ipc_error(what, platform::last_error_code(), path));
    if (!S_ISREG(info.st_mode)) return std::unexpected(IpcErrorDto::internal(std::string(kSourceChanged)));
    return file;
}

// Reads a file to its end, each block handed to `take`.
template <class Take>
std::expected<void, std::error_code> read_through(int file, Take&& take) {
    // The block is left uninitialised to save clearing a megabyte per file; `take` sees only the
    // bytes just read, and its view lasts until the next read.
    const auto block = std::make_unique_for_overwrite<char[]>(kCopyBlockBytes);
    while (true) {
        auto got = read_some(file, {block.get(), kCopyBlockBytes});
        if (!got) return std::unexpected(got.error());
        if (*got == 0) return {};
        take(std::string_view(block.get(), *got));
    }
}

// Expects a file just opened, since hashing starts at the current position. Size and modification
// time come from `info`, taken before the read, while the hash text carries the length actually
// read.
std::expected<ImportFileFingerprint, std::error_code> fingerprint_open_file(int file, const struct stat& info) {
    ContentHash hash;
    if (auto read = read_through(file, [&](std::string_view bytes) { hash.update(bytes); }); !read)
        return std::unexpected(read.error());
    return ImportFileFingerprint{hash.text(), static_cast<std::uint64_t>(info.st_size), info.st_mtim};
}

// Whether the open file at `path` is a Mac's metadata; only a file named
// like an AppleDouble one has its first bytes read, in place, so the copy
// still starts at the beginning.
wire::CommandResult<bool> mac_metadata(int file, std::string_view path) {
    std::array<char, kAppleDoubleMagic.size()> head{};
    std::size_t filled = 0;
    // pread may return fewer bytes than asked, so it repeats from offset `filled`. For any other
    // name the loop is not entered, and the empty `head` leaves only the path to decide.
    while (names_apple_double(path) && filled < head.size()) {
        const ssize_t got = ::pread(file, head.data() + filled, head.size() - filled, static_cast<off_t>(filled));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            return std::unexpected(runtime::into_ipc_error("read source file", platform::last_error_code(), path));
        }
        // A file shorter than the magic ends here; a two-byte file hands on a view of two bytes,
        // not the zero padding behind them.
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    return is_mac_metadata(path, std::string_view(head.data(), filled));
}

}  // namespace

// The check comes after the replacement, so a file named "..\x" turns into "../x" and is refused.
// Distinct raw names can end up as one path: "a\b" in the root and "b" in folder "a" both give
// "a/b".
wire::CommandResult<std::string> import_relative_path(std::string_view raw) {
    std::string text = platform::lossy_utf8(raw);
    std::ranges::replace(text, '\\', '/');
    if (auto valid = validate_archive_path(text); !valid) return std::unexpected(valid.error());
    return text;
}

wire::CommandResult<void> walk_import_folder(const fs::path& root, const fs::path& staging, ImportReport& report,
                                             const SourceReadFault& fault) {
    return traverse(root, [&](const MetEntry& met) -> wire::CommandResult<void> {
        // The path is checked before the kind of entry, so even a link or pipe with a forbidden
        // name fails the import instead of being skipped.
        auto path = import_relative_path(met.raw_path);
        if (!path) return std::unexpected(std::move(path.error()));
        // Recorded with length 0, since the size of a link is that of its target's text, not of a
        // document.
        if (S_ISLNK(met.info.st_mode)) {
            skip_import_entry(report, std::move(*path), kReasonSymlinkOmitted, 0);
            return {};
        }
        // Folders don't reach the callback, so what is left here is a pipe, socket or device; it
        // is skipped before the open below.
        if (!S_ISREG(met.info.st_mode)) {
            skip_import_entry(report, std::move(*path), kReasonUnrecognizedFile, 0);
            return {};
        }
        struct stat info {};
        auto file = open_source_file(met.dir, met.name, *path, fault, info, "read source file");
        if (!file) return std::unexpected(std::move(file.error()));
        // Read through all the same: a file that cannot be read fails the
        // import whatever its type.
        const auto skip_read = [&](std::string_view reason) -> wire::CommandResult<void> {
            // The skip moves `*path` away, so it follows the error message that still needs it,
            // and both callers return at once.
            if (auto read = read_through(file->get(), [](std::string_view) {}); !read)
                return std::unexpected(runtime::into_ipc_error("read source file", read.error(), *path));
            skip_import_entry(report, std::move(*path), reason, static_cast<std::uint64_t>(met.info.st_size));
            return {};
        };
        // Before the archive test: the Mac writes "._anlagen.zip" beside
        // "anlagen.zip", and it is no archive.
        const auto metadata = mac_metadata(file->get(), *path);
        if (!metadata) return std::unexpected(metadata.error());
        if (*metadata) return skip_read(kReasonUnsupportedSidecar);
        if (is_zip_name(*path)) {
            // An oversized archive refuses the whole import rather than being skipped; one of
            // exactly kMaxZipFileBytes still passes.
            if (static_cast<std::uint64_t>(info.st_size) > kMaxZipFileBytes)
                return std::unexpected(IpcErrorDto::gate_blocked());
            // The archive reader gets the bare descriptor, while `file` keeps ownership and closes
            // it when this visit ends.
            return read_import_zip(
                ArchiveBytes(file->get(), static_cast<std::uint64_t>(info.st_size), "read source file", *path), *path,
                staging, report);
        }
        if (auto reason = classify_import_file(*path)) return skip_read(*reason);
        return import_accepted_file(report, std::move(*path), file->get(), staging);
    });
}

wire::CommandResult<ImportSourceFingerprint> fingerprint_import_source(const fs::path& source, bool is_zip,
                                                                       const SourceReadFault& fault) {
    ImportSourceFingerprint out;
    if (is_zip) {
        struct stat info {};
        // Turns away a missing or oversized archive before any hashing. `info` is filled again
        // from the open file further down.
        if (::stat(source.c_str(), &info) != 0) return std::unexpected(IpcErrorDto::not_found());
        if (static_cast<std::uint64_t>(info.st_size) > kMaxZipFileBytes)
            return std::unexpected(IpcErrorDto::gate_blocked());
        const std::string file_name = source.filename().native();
        // The key must be valid UTF-8, so a name that is not goes under "source.zip"; the open
        // still uses the real bytes in `file_name`.
        std::string key = platform::is_valid_utf8(file_name) ? file_name : std::string("source.zip");
        // open_source_file takes a folder descriptor and a name, so the archive's folder is opened
        // to stand in for the traversal's.
        platform::Fd parent = platform::open_to_read(source.parent_path(), platform::Reading::Folder);
        if (!parent) {
            return std::unexpected(runtime::into_ipc_error("read source ZIP", platform::last_error_code(), key));
        }
        auto file = open_source_file(parent.get(), file_name, key, fault, info, "read source ZIP");
        if (!file) return std::unexpected(std::move(file.error()));
        auto print = fingerprint_open_file(file->get(), info);
        if (!print) return std::unexpected(runtime::into_ipc_error("read source ZIP", print.error(), key));
        out.emplace(std::move(key), std::move(*print));
        return out;
    }
    auto walked = traverse(source, [&](const MetEntry& met) -> wire::CommandResult<void> {
        // Here the kind is tested before the path, the reverse of the copying walk: a link with a
        // forbidden name passes this stage and is refused there.
        if (!S_ISREG(met.info.st_mode)) return {};
        auto path = import_relative_path(met.raw_path);
        if (!path) return std::unexpected(std::move(path.error()));
        // The walk refuses such an archive unread; reading it here first
        // would only spend the time.
        if (is_zip_name(*path) && static_cast<std::uint64_t>(met.info.st_size) > kMaxZipFileBytes)
            return std::unexpected(IpcErrorDto::gate_blocked());
        struct stat info {};
        auto file = open_source_file(met.dir, met.name, *path, fault, info, "read source file");
        if (!file) return std::unexpected(std::move(file.error()));
        auto print = fingerprint_open_file(file->get(), info);
        if (!print) return std::unexpected(runtime::into_ipc_error("read source file", print.error(), *path));
        // Should two raw names yield the same path, the one met later stays in the map.
        out.insert_or_assign(std::move(*path), std::move(*print));
        return {};
    });
    if (!walked) return std::unexpected(std::move(walked.error()));
    return out;
}

// Returns the descriptor together with its owner; the result has to outlive any ArchiveBytes built
// on it.
wire::CommandResult<OpenZipFile> open_import_zip_file(const fs::path& source, const SourceReadFault& fault) {
    const std::string file_name = source.filename().native();
    const std::string key = platform::is_valid_utf8(file_name) ? file_name : std::string("source.zip");
    if (fault) {
        if (const int error_number = fault(key); error_number != 0)
            return std::unexpected(runtime::into_ipc_error(
                "read RA-Micro ZIP", std::error_code(error_number, std::generic_category()), key));
    }
    platform::Fd file = platform::open_to_read(source, platform::Reading::NoLinks | platform::Reading::NoWait);
    if (!file) return std::unexpected(runtime::into_ipc_error("read RA-Micro ZIP", platform::last_error_code(), key));
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return std::unexpected(runtime::into_ipc_error("read RA-Micro ZIP", platform::last_error_code(), key));
    // The caller has already found a plain file at this path, so anything else now means the
    // export was changed in between.
    if (!S_ISREG(info.st_mode)) return std::unexpected(IpcErrorDto::internal(std::string(kSourceChanged)));
    // Tested again on the open file, because the archive may have grown since it was
    // fingerprinted.
    if (static_cast<std::uint64_t>(info.st_size) > kMaxZipFileBytes)
        return std::unexpected(IpcErrorDto::gate_blocked());
    return OpenZipFile{std::move(file), static_cast<std::uint64_t>(info.st_size), key};
}

}  // namespace tavrins::app::ra_micro_import
