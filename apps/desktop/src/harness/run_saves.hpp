// The saves of a run's record that no listing asks for. A listing saves
// each run it finds changed; beside it, a run is saved when it ends, on the
// thread that saw it end, and every run of this process once more at the
// stop. So the record on disk says what the program knew of a run whether
// or not anything listed it: a run that finished is never found
// interrupted after a clean stop.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "tavrins/adapters/claude_code.hpp"

namespace tavrins::app::harness {

struct HarnessRuntime;

class RunSaves : public std::enable_shared_from_this<RunSaves> {
public:
    // Saves the records of `runtime`'s runs under `store_root`; without one
    // (a runtime built for a test of something else) nothing is saved here.
    // The runtime owns this and outlives every save it makes.
    RunSaves(HarnessRuntime& runtime, std::optional<std::filesystem::path> store_root)
        : runtime_(runtime), store_root_(std::move(store_root)) {}

    RunSaves(const RunSaves&) = delete;
    RunSaves& operator=(const RunSaves&) = delete;

    // What a controller tells when one of its runs ended (`live`: which of
    // the two it is): the run is refreshed, which saves its record. It holds
    // this unit, since a run's monitor may tell after the runtime has gone;
    // it is then told nothing. Only for a unit made with `make_shared`.
    [[nodiscard]] adapters::RunEnded on_run_ended(bool live);

    // At the stop: ends that come from here on are not saved here, those
    // being saved are waited for, and then every run of this process is
    // refreshed once more, so that whatever changed since is saved.
    void close();

private:
    void run_ended(bool live, const adapters::RunId& controller_run);

    HarnessRuntime& runtime_;
    const std::optional<std::filesystem::path> store_root_;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::size_t saving_ = 0;
    bool closed_ = false;
};

}  // namespace tavrins::app::harness
