// Reading what a platform::WriteRecorder saw: whether a flush covers a path,
// the first write a call left unflushed, and the events as text for a
// failure's message. Every test target can include it as
// "tavrins/testing/write_order.hpp".
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tavrins/platform/write_recorder.hpp"

namespace tavrins::testing {

// Whether `flush` puts `path` (a file, a tree, or the entry naming it) on the disk.
inline bool covers(const platform::WriteRecorder::Event& flush, const std::filesystem::path& path) {
    return flush.kind == platform::WriteRecorder::Event::Kind::Flushed &&
           (flush.path == path || flush.path == path.parent_path());
}

// Empty when every write the call made was flushed before it answered;
// otherwise the first that was not.
inline std::string unflushed(const std::vector<platform::WriteRecorder::Event>& events) {
    using Kind = platform::WriteRecorder::Event::Kind;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].kind != Kind::Wrote) continue;
        bool flushed = false;
        for (std::size_t k = i + 1; k < events.size() && !flushed; ++k) flushed = covers(events[k], events[i].path);
        if (!flushed) return fmt::format("{} is not flushed before the call answers", events[i].path.string());
    }
    return {};
}

// The events one per line, for a failure's message.
inline std::string shown(const std::vector<platform::WriteRecorder::Event>& events) {
    std::string out;
    for (const auto& e : events) {
        out += fmt::format("  {} {}\n", e.kind == platform::WriteRecorder::Event::Kind::Wrote ? "wrote" : "flush",
                           e.path.string());
    }
    return out;
}

}  // namespace tavrins::testing
