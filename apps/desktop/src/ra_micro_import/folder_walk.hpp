// The folder-level work of the import: walking an export folder depth first
// in a fixed order, handing each file to the entry operations or, for a ZIP
// file, to the ZIP reader; and the fingerprint of the whole export that
// shows whether it changed while it was read.
//
// Every folder and file is opened from its parent's descriptor without
// following links and then looked at through the open descriptor, so an
// entry swapped for a link while the walk runs is never followed. Named
// pipes, sockets and devices are never opened (opening one could block or
// act). Both passes keep their own stack instead of recursing, so a deep
// tree cannot exhaust the program's.
#pragma once

#include <cstdint>
#include <ctime>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "ra_micro_import/entries.hpp"
#include "tavrins/platform/fd.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::ra_micro_import {

// A test's stand-in for a file the system refuses to open: given the
// relative path (or a ZIP export's file name), an error number to fail with,
// or 0 to open the file. Tests run as root, where permissions refuse nothing.
using SourceReadFault = std::function<int(std::string_view path)>;

struct ImportFileFingerprint {
    std::string content_hash;
    std::uint64_t byte_length = 0;
    std::timespec modified{};  // compared to the nanosecond

    bool operator==(const ImportFileFingerprint& other) const {
        return content_hash == other.content_hash && byte_length == other.byte_length &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
};

// Relative path (or a ZIP export's file name) to its fingerprint.
using ImportSourceFingerprint = std::map<std::string, ImportFileFingerprint>;

// Walks the export folder `root` into the staging folder.
[[nodiscard]] wire::CommandResult<void> walk_import_folder(const std::filesystem::path& root,
                                                           const std::filesystem::path& staging, ImportReport& report,
                                                           const SourceReadFault& fault = {});

// For a folder, every plain file below it by relative path (links, folders
// and special files have none); for a ZIP file, the file under its name.
[[nodiscard]] wire::CommandResult<ImportSourceFingerprint> fingerprint_import_source(
    const std::filesystem::path& source, bool is_zip, const SourceReadFault& fault = {});

// A ZIP export, open for reading.
struct OpenZipFile {
    platform::Fd file;
    std::uint64_t size = 0;
    std::filesystem::path name;  // the export as messages name it: its file name
};

// Opens a ZIP export without reading it. Over 4 GiB: `gateBlocked`; a
// failure: "read RA-Micro ZIP: …".
[[nodiscard]] wire::CommandResult<OpenZipFile> open_import_zip_file(const std::filesystem::path& source,
                                                                    const SourceReadFault& fault = {});

// A path below the export root, from its raw bytes joined by "/": lossy
// UTF-8, "\" made "/", then checked with validate_archive_path.
[[nodiscard]] wire::CommandResult<std::string> import_relative_path(std::string_view raw);

}  // namespace tavrins::app::ra_micro_import
