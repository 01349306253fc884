// Why a program the launcher runs could not be started, or its run not
// followed to its end. Any program: the CLI's runs and its version probe
// alike.
//
// Only a program that is not there, or that is not one the system can run,
// is `NotFound`. A start the system refused for want of descriptors,
// processes, threads or memory, or for its working folder, is `StartFailed`
// and says so: a full process table is never reported as a missing program.
#pragma once

#include <cstdint>
#include <string>

namespace tavrins::adapters {

struct ChildProcessError {
    enum class Kind : std::uint8_t { NotFound, StartFailed, WaitFailed };
    Kind kind = Kind::StartFailed;
    // One line that names the program and, where the system refused, the
    // system's reason: "start claude: Too many open files".
    std::string text;

    bool operator==(const ChildProcessError&) const = default;
};

}  // namespace tavrins::adapters
