// The program's log: lines on standard error that tell whoever started the
// program (or the journal of the session that did) what it left undone or
// found amiss. A log line is no part of any answer. A call answers the same
// whether or not its line could be written, and nothing that stands behind
// standard error (a full disk, a pipe whose reader has gone, no standard
// error at all) can throw, fail the call or end the program.
//
// What the program writes on standard output is its answer, not its log:
// the one "tavrins: serving …" line of a start that serves, the line that
// points at an instance already running, and the texts of --help and
// --version. Those are not written here.
#pragma once

#include <fmt/format.h>

namespace tavrins::platform {

namespace detail {

void write_log_line(fmt::string_view format, fmt::format_args args) noexcept;

}  // namespace detail

// Writes `format` filled in with `args` on standard error as one line: made
// safe for a terminal (escape_for_terminal, so a line break inside a path or
// another program's text becomes a blank and no control sequence reaches
// the terminal), then a line feed. The line is written whole, however many
// threads log at once. A line that cannot be put together (no memory for
// it) is written as `format` itself, its blanks unfilled; one that cannot be
// written is dropped.
template <class... Args>
void log_line(fmt::format_string<Args...> format, Args&&... args) noexcept {
    detail::write_log_line(format, fmt::make_format_args(args...));
}

}  // namespace tavrins::platform
