// The supervisor a CLI run is started under, so that no process the run
// starts outlives it.
//
// The launcher re-executes the running program (/proc/self/exe) with
// `kRunSupervisorFlag`; the supervisor becomes a child subreaper, starts the
// CLI, and ends every descendant of its own (those that called setsid or
// were orphaned by a double fork are reparented to it) when the CLI ends,
// when its lifeline pipe closes (a cancel, or the application ended for any
// reason, SIGKILL included), or when it is asked to end by a signal.
//
// The CLI starts in a session of its own and with the supervisor's death as
// its own (PR_SET_PDEATHSIG): a supervisor killed from outside, or by the
// CLI, takes the CLI with it, and the application ends what is left of the
// run by its marks (run_mark.hpp).
//
// Its entry runs before `main` in every program that links the launcher, so
// the desktop program and the test programs alike can act as one without
// their `main` knowing of it.
#pragma once

#include <cstdint>

namespace tavrins::adapters {

// argv[1] of a supervisor; then the lifeline's read end, the report pipe's
// write end, the CLI's working directory, its program (an absolute path: it
// is never searched for, least of all in that directory) and its arguments.
// The supervisor writes the CLI's start result to the report pipe and closes
// it: 0 and the CLI's pid when it started, an errno and the `StartStep` that
// failed when not (native 32-bit integers); it exits with the CLI's exit
// code, 128 + the signal number when the CLI was killed, 1 when the run was
// ended from outside, and 127 when the CLI could not be started.
extern const char* const kRunSupervisorFlag;

// The step of a start that failed: the supervisor's own set-up and its fork,
// the change into the working folder, or the program's exec. Only an exec
// can say that the program is not there.
enum class StartStep : std::int32_t { Supervisor = 1, WorkingFolder = 2, Program = 3 };

}  // namespace tavrins::adapters
