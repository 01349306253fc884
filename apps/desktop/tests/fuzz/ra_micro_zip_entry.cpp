// Feeds each input to the import's ZIP reader as a whole export, into a fresh
// staging folder, and stops the run when the reader answers anything but
// success or one of its refusals, writes anything outside the staging folder
// or anything but folders and plain files, or writes more than its budgets
// allow.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <unistd.h>

#include "ra_micro_import/zip_reader.hpp"

namespace {

namespace fs = std::filesystem;
namespace imp = tavrins::app::ra_micro_import;
using Kind = tavrins::wire::IpcErrorDto::Kind;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "ra_micro_zip_entry: %s\n", what);
    std::abort();
}

// A folder of this run's own, removed when the run ends.
struct WorkRoot {
    fs::path path = fs::temp_directory_path() / ("tavrins-zip-fuzz-" + std::to_string(::getpid()));
    WorkRoot() { fs::create_directories(path); }
    ~WorkRoot() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

const fs::path& work_root() {
    static const WorkRoot root;
    return root.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view archive(reinterpret_cast<const char*>(data), size);
    const fs::path staging = work_root() / "staging";
    fs::remove_all(staging);
    fs::create_directory(staging);

    imp::ImportReport report;
    const auto read = imp::read_import_zip(archive, "", staging, report);
    if (!read && read.error().kind != Kind::GateBlocked && read.error().kind != Kind::Forbidden &&
        read.error().kind != Kind::Conflict)
        fail("an answer the reader must never give");

    for (const auto& entry : fs::directory_iterator(work_root())) {
        if (entry.path() != staging) fail("a write beside the staging folder");
    }
    std::uintmax_t written = 0;
    for (const auto& entry : fs::recursive_directory_iterator(staging)) {
        const auto status = entry.symlink_status();
        if (fs::is_regular_file(status)) {
            written += fs::file_size(entry.path());
        } else if (!fs::is_directory(status)) {
            fail("something in staging that is neither a folder nor a plain file");
        }
    }
    // Every written byte is a stored member of some level, and each level's
    // members add up to no more than that level, which lies in the input.
    if (written > imp::kMaxNestedZipBytes || written > static_cast<std::uintmax_t>(size) * imp::kMaxNestedZipLevels)
        fail("more bytes written than the budgets allow");
    if (report.entries.size() > imp::kMaxNestedZipEntries) fail("more entries than the budget allows");
    return 0;
}
