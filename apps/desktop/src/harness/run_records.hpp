// Harness run records on disk: one pretty-printed `WorkerRunDto` per run in
// <store root>/harness-runs/<workspace>/<run>.json, so that runs outlive the
// process. Saves replace the file atomically; loading never fails.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "harness/records.hpp"

namespace tavrins::app::harness {

// Keeps ASCII letters, digits, "-" and "_"; every other character (one per
// code point, whatever its byte length) becomes "_". "." and ".." as whole
// components also become "_", so an id can never name the folder itself or its
// parent; an empty text becomes "_".
[[nodiscard]] std::string sanitize_path_component(std::string_view text);

// <store root>/harness-runs/<sanitised workspace id>/<sanitised run id>.json
[[nodiscard]] std::filesystem::path run_record_path(const std::filesystem::path& store_root,
                                                    const WorkerRunDto& record);

struct RunStoreError {
    enum class Step : std::uint8_t { CreateFolder, WriteTemporary, Rename };
    Step step = Step::CreateFolder;
    std::string detail;  // the system's text and the path it failed on

    [[nodiscard]] std::string text() const;
};

// Writes the record to a fresh temporary sibling, flushes it to disk and
// renames it over the record file, so a reader sees the old record or the new
// one, never a mix. A failed save leaves the previous record in place.
[[nodiscard]] std::expected<void, RunStoreError> save_run_record(const std::filesystem::path& store_root,
                                                                 const WorkerRunDto& record);

// Every record that can be read, in the order the file system lists them. A
// run that was still going when it was saved comes back interrupted; every
// record comes back inactive. Unreadable folders, files with another
// extension, files that are not UTF-8 or not a record are skipped; nothing is
// written back.
[[nodiscard]] std::vector<WorkerRunDto> load_run_records(const std::filesystem::path& store_root);

// Removes the temporaries of saves a killed process never renamed into
// place, in every workspace folder of the run records. Only at a start,
// before any run is saved.
void remove_unfinished_run_saves(const std::filesystem::path& store_root);

}  // namespace tavrins::app::harness
