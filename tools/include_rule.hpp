// The include direction of the program and its libraries, checked from the
// `#include` lines of the sources.
//
// The program (apps/desktop/src) goes main.cpp → app (the composition root,
// which names every area's commands) → shell → ipc → the areas (every other
// folder: workspace, review_packet, harness, self_update, …) → the command
// interface (ipc's command.hpp, events and catalogue, through which each
// area binds its own commands) → runtime → libs. ipc itself includes no
// area: the registry is handed the list of commands from app. The libraries
// go in three tiers, written once in libs/library-order.txt: the bottom
// libraries, the middle ones and the subsystem libraries on top. No library
// includes the program.
//
// A folder may include its own files and anything in a lower layer. Two
// libraries of one tier may include one another's headers as long as no loop
// forms between them. An area includes another area only when that one is an
// area others build on (workspace, review_packet) or the rule lists the pair
// with its reason, and no loop may form between areas either; a loop is reported at every include that takes part
// in it. There are no exceptions. Only a library's tests may include the
// shared test support (tavrins/testing/…).
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tavrins::tools {

struct IncludeViolation {
    std::string file;  // relative to the checked root, "/" between components
    std::size_t line = 0;
    std::string include;  // the path as written, without its quotes or brackets
    std::string reason;

    // `file:line: #include "x": reason`
    [[nodiscard]] std::string text() const;
    bool operator==(const IncludeViolation&) const = default;
};

struct IncludeReport {
    std::size_t files_checked = 0;
    std::vector<IncludeViolation> violations;  // ordered by file and line
};

// The libraries of the library order (libs/library-order.txt), lowest tier first.
[[nodiscard]] std::vector<std::string_view> ordered_libraries();

// The library order as one line, tiers lowest first:
// "platform, wire → store, versioning, … → drafting, …".
[[nodiscard]] std::string library_order_text();

// The whole include direction, program and libraries, as one line.
[[nodiscard]] std::string include_direction_text();

// Reads every C++ source and header in apps/desktop/src and in
// libs/*/{include,src,tests} under `root`. Fails, rather than passing on
// nothing, when either folder is missing or cannot be read.
[[nodiscard]] std::expected<IncludeReport, std::string> check_include_direction(const std::filesystem::path& root);

}  // namespace tavrins::tools
